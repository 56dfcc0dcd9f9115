// The mixer: every unpaused channel, resampled linearly from its sound's rate
// to the output's, scaled by its volume and summed into 16-bit stereo with
// clipping. Loops wrap and ends are handled inside the buffer. It allocates
// nothing, since the device's callback runs it on the audio thread.
#include <cmath>

#include "fmod_internal.h"

namespace VeFMOD
{

namespace
{

const int kChunkFrames = 256;

// Adds frames of the slot's sound into mix (stereo floats) from its position
// onward, and advances it; it stops early when the channel ends.
void MixSlot(SystemImpl& system, ChannelSlot& slot, float* mix, int frames, int rate)
{
    int done = 0;
    while (done < frames && slot.sound)
    {
        const SoundImpl& sound = *slot.sound;
        const double step = (double)sound.rate / (double)rate;
        const float volume = slot.volume;
        const int16_t* samples = sound.samples.data();
        const uint64_t length = sound.frames;
        const double start = slot.position;
        if (step == 1.0 && start == std::floor(start))
        {
            // Same rate at a whole frame: the samples as they are.
            const uint64_t first = (uint64_t)start;
            const uint64_t left = length > first ? length - first : 0;
            const int count = (uint64_t)(frames - done) < left ? frames - done : (int)left;
            float* out = mix + 2 * done;
            if (sound.channels == 2)
            {
                const int16_t* in = samples + 2 * first;
                for (int i = 0; i < 2 * count; ++i)
                    out[i] += (float)in[i] * volume;
            }
            else
            {
                const int16_t* in = samples + first;
                for (int i = 0; i < count; ++i)
                {
                    const float v = (float)in[i] * volume;
                    out[2 * i] += v;
                    out[2 * i + 1] += v;
                }
            }
            done += count;
            Advance(system, slot, (double)count);
            continue;
        }
        // Between two frames: the next one is the first again when the sound
        // loops, else the last one held.
        const bool loops = slot.loopsLeft != 0;
        double position = start;
        const int channels = sound.channels;
        while (done < frames && position < (double)length)
        {
            const uint64_t i0 = (uint64_t)position;
            uint64_t i1 = i0 + 1;
            if (i1 >= length)
                i1 = loops ? 0 : i0;
            const float t = (float)(position - (double)i0);
            const int16_t* a = samples + i0 * channels;
            const int16_t* b = samples + i1 * channels;
            const float left = ((float)a[0] + ((float)b[0] - (float)a[0]) * t) * volume;
            const float right = channels == 2 ? ((float)a[1] + ((float)b[1] - (float)a[1]) * t) * volume : left;
            mix[2 * done] += left;
            mix[2 * done + 1] += right;
            ++done;
            position += step;
        }
        Advance(system, slot, position - start);
    }
}

} // namespace

void MixChannels(SystemImpl& system, int16_t* out, int frames, int rate)
{
    float mix[2 * kChunkFrames];
    for (int start = 0; start < frames; start += kChunkFrames)
    {
        const int count = frames - start < kChunkFrames ? frames - start : kChunkFrames;
        for (int i = 0; i < 2 * count; ++i)
            mix[i] = 0.0f;
        for (int c = 0; c < system.channelCount; ++c)
        {
            ChannelSlot& slot = system.slots[c];
            if (slot.sound && !slot.paused)
                MixSlot(system, slot, mix, count, rate);
        }
        int16_t* target = out + 2 * start;
        for (int i = 0; i < 2 * count; ++i)
        {
            const float v = mix[i];
            target[i] = v >= 32767.0f ? (int16_t)32767 : v <= -32768.0f ? (int16_t)-32768 : (int16_t)std::lrint(v);
        }
    }
}

} // namespace VeFMOD
