// Writes the sample demo's sound track: Ogg Vorbis, mono, 22,050 Hz, as long
// as the fly-path. One sine voice per planet, pitched by its orbit and
// swelling once per turn of its arm, so that what is heard follows what is
// seen; a low hum for the sun breathes with it.
//
//   orrery_sound <output.ogg>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "OrreryScene.h"

using namespace orrery;

namespace
{

const int kRate = 22050;

// Frame n of the track, in -1..1.
float Sample(int n)
{
    const double t = (double)n / kRate;
    double value = 0;
    for (int i = 0; i < kNumPlanets; ++i)
    {
        const Planet& p = kPlanets[i];
        // Inner planets higher; the swell peaks when the arm passes its
        // starting angle again.
        const double pitch = 660.0 / p.orbit;
        const double swell = 0.55 + 0.45 * std::cos(p.rate * t);
        value += 0.18 * swell * std::sin(2 * kPi * pitch * t + p.phase);
    }
    const double breath = 0.5 + 0.5 * std::sin(2 * kPi * t / kDemoLength);
    value += 0.12 * (0.6 + 0.4 * breath) * std::sin(2 * kPi * 110.0 * t);
    // Short fades at both ends: no click.
    const double total = (double)kDemoLength;
    const double edge = std::fmin(t, total - t);
    if (edge < 0.05)
        value *= edge > 0 ? edge / 0.05 : 0;
    return (float)value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output.ogg>\n", argv[0]);
        return 2;
    }
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file)
    {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const int frames = (int)std::lround(kDemoLength * kRate);
    std::vector<float> block(4096);
    for (int n = 0; n < frames;)
    {
        const int count = frames - n < (int)block.size() ? frames - n : (int)block.size();
        for (int k = 0; k < count; ++k)
            block[k] = Sample(n + k);
        if (sf_writef_float(file, block.data(), count) != count)
        {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sf_strerror(file));
            sf_close(file);
            return 1;
        }
        n += count;
    }
    sf_close(file);
    std::printf("%s: %d frames at %d Hz\n", argv[1], frames, kRate);
    return 0;
}
