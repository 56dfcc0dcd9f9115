// Writes a seed corpus of sound files into the directory given: the WAV
// writer's forms (8- and 16-bit PCM and float, mono and stereo, several
// rates and contents), Ogg Vorbis and FLAC files written by libsndfile, and
// truncated copies of some of them.
#include "fixtures/WavWriter.h"

#include <sndfile.h>

#include "fuzz_support.h"

#include <string>

using velko_test::MakeSndfile;
using velko_test::MakeWav;
using velko_test::WavContent;
using velko_test::WavForm;
using velko_test::WavSpec;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    bool ok = true;
    int n = 0;
    const WavForm forms[] = {WavForm::PCM8, WavForm::PCM16, WavForm::FLOAT32};
    const WavContent contents[] = {WavContent::SILENCE, WavContent::TONE, WavContent::RAMP};
    for (WavForm form : forms)
        for (int channels : {1, 2})
            for (int rate : {8000, 22050, 48000})
            {
                WavSpec spec;
                spec.form = form;
                spec.channels = channels;
                spec.rate = rate;
                spec.frames = (uint32_t)(rate / 10 + n);
                spec.content = contents[n % 3];
                const std::string wav = MakeWav(spec);
                ok &= velko_fuzz::SaveFile(dir + "/wav" + std::to_string(n) + ".wav", wav);
                if (n % 4 == 0)
                    ok &= velko_fuzz::SaveFile(dir + "/cut" + std::to_string(n) + ".wav", wav.substr(0, wav.size() / 2));
                ++n;
            }
    WavSpec longer;
    longer.frames = 2000;
    longer.claimedDataBytes = 1u << 30;
    ok &= velko_fuzz::SaveFile(dir + "/overlong.wav", MakeWav(longer));

    const struct
    {
        const char* name;
        int format;
    } others[] = {{"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}};
    for (const auto& other : others)
        for (int channels : {1, 2})
        {
            const std::string bytes = MakeSndfile(other.format, channels, 44100, 22050, WavContent::TONE);
            const std::string name = dir + "/" + std::to_string(channels) + other.name;
            ok &= !bytes.empty() && velko_fuzz::SaveFile(name, bytes);
            ok &= velko_fuzz::SaveFile(name + ".cut", bytes.substr(0, bytes.size() * 2 / 3));
        }
    return ok ? 0 : 1;
}
