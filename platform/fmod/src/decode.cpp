// Whole-block decoding through libsndfile's virtual input over memory: any
// format the installed libsndfile reads, to 16-bit PCM at the file's rate.
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "fmod_internal.h"

namespace VeFMOD
{

namespace
{

// Turns a block of encoded audio in memory into the samples, channel count, rate and frame count
// of a SoundImpl. Decode keeps a MemoryInput cursor on its stack and hands it to libsndfile with
// the callbacks below, which libsndfile calls back to find the size, seek and read. The caller's
// block is only read, and must stay valid until Decode returns. Integer data goes straight into
// the sample vector, while floating-point data passes through ReadFloatFrames first.
struct MemoryInput
{
    const unsigned char* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t Length(void* user) { return static_cast<MemoryInput*>(user)->size; }

sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    MemoryInput* in = static_cast<MemoryInput*>(user);
    sf_count_t base = whence == SEEK_CUR ? in->position : whence == SEEK_END ? in->size : 0;
    // Compares against the room left on either side of base, so the cursor stays within 0..size.
    // With size 100 and position 90, SEEK_CUR by 20 exceeds the 10 left: it returns -1 and the
    // cursor stays put.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > in->size - base))
        return -1;
    in->position = base + offset;
    return in->position;
}

sf_count_t Read(void* buffer, sf_count_t count, void* user)
{
    MemoryInput* in = static_cast<MemoryInput*>(user);
    sf_count_t left = in->size - in->position;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    std::memcpy(buffer, in->data + in->position, (size_t)count);
    in->position += count;
    return count;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<MemoryInput*>(user)->position; }

// Up to frames frames of floating-point data as 16-bit samples (full scale
// 1.0, clipped).
sf_count_t ReadFloatFrames(SNDFILE* file, int16_t* out, sf_count_t frames, int channels)
{
    float block[1024];
    // Whole frames per read: 512 for stereo, so a 4096-frame request takes up to eight reads.
    const sf_count_t perRead = (sf_count_t)(sizeof(block) / sizeof(block[0])) / channels;
    sf_count_t done = 0;
    while (done < frames)
    {
        const sf_count_t want = frames - done < perRead ? frames - done : perRead;
        const sf_count_t got = sf_readf_float(file, block, want);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got * channels; ++i)
        {
            const float v = block[i] * 32768.0f;
            // Clipping comes before the cast so the value fits 16 bits: 1.0 scales to 32768 and
            // becomes 32767, 0.5 becomes 16384. NaN fails v == v and becomes silence.
            out[done * channels + i] = v >= 32767.0f ? (int16_t)32767 : v <= -32768.0f ? (int16_t)-32768
                                       : v == v ? (int16_t)std::lrint(v) : (int16_t)0;
        }
        done += got;
    }
    return done;
}

} // namespace

FMOD_RESULT Decode(const void* data, unsigned int size, SoundImpl& sound)
{
    MemoryInput in = {static_cast<const unsigned char*>(data), (sf_count_t)size, 0};
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &in);
    if (!file)
        return FMOD_ERR_FORMAT;
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0)
    {
        sf_close(file);
        return FMOD_ERR_FORMAT;
    }
    // libsndfile reads floating-point data as 16-bit without scaling it:
    // those are read as floats and scaled here.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // The header's frame count comes from outside: read until the decoder
    // ends, growing the buffer as the frames arrive.
    const uint64_t limit = DecodeLimit();
    const int channels = info.channels;
    const sf_count_t blockFrames = 4096;
    std::vector<int16_t>& samples = sound.samples;
    uint64_t frames = 0;
    FMOD_RESULT result = FMOD_OK;
    for (;;)
    {
        const uint64_t used = frames * (uint64_t)channels;
        // Resizing may move the buffer, so the write address is taken from data() afresh on each
        // pass.
        samples.resize(used + (size_t)blockFrames * channels);
        sf_count_t got = floats ? ReadFloatFrames(file, samples.data() + used, blockFrames, channels)
                                : sf_readf_short(file, samples.data() + used, blockFrames);
        if (got <= 0)
            break;
        frames += (uint64_t)got;
        // An exact fit passes: 4096 stereo frames take 16384 bytes and are accepted at a limit of
        // 16384.
        if (frames * channels * sizeof(int16_t) > limit)
        {
            result = FMOD_ERR_MEMORY;
            break;
        }
    }
    sf_close(file);
    if (result != FMOD_OK)
    {
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<int16_t>().swap(samples);
        return result;
    }
    // Drops the unfilled tail of the last block.
    samples.resize((size_t)(frames * channels));
    samples.shrink_to_fit();
    sound.channels = channels;
    sound.rate = info.samplerate;
    sound.frames = frames;
    return FMOD_OK;
}

} // namespace VeFMOD
