// The sound-system layer: decoding from memory, refusals, channels under the
// manual clock, handles, the mixer, the call log and forced results.
#include "tests/platform/fmod_test_util.h"

#include <fmod_errors.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/fixtures/WavWriter.h"

namespace
{

using velko_test::MakeSndfile;
using velko_test::MakeWav;
using velko_test::RampDecoded;
using velko_test::WavContent;
using velko_test::WavForm;
using velko_test::WavSpec;

// The decoded samples of a sound as the mixer gives them at the sound's own
// rate and full volume: stereo, a mono sound in both halves.
std::vector<int16_t> MixWhole(FMOD::System* system, FMOD::Channel* channel, int rate, int frames)
{
    std::vector<int16_t> out((size_t)frames * 2);
    // The channel has to arrive paused and at its start, so that the first mixed frame is frame 0
    // of the sound. Mixing at the sound's own rate then gives one output frame for one source
    // frame.
    EXPECT_EQ(channel->setPaused(false), FMOD_OK);
    VeFMODHooks::Mix(system, out.data(), frames, rate);
    return out;
}

// An alias is enough to list these tests under a suite name of their own while they use the shared
// fixture unchanged.
typedef FmodTest FmodDecodeTest;

TEST_F(FmodDecodeTest, EveryFormGivesItsLengthAndSamples)
{
    struct Case
    {
        std::string name;
        std::string bytes;
        int channels;
        int rate;
        uint32_t frames;
        WavForm form;  // of the ramp's expected values
        // The largest difference allowed for a single sample. A negative value selects the check
        // of the average error instead.
        int tolerance;
    };
    std::vector<Case> cases;
    const struct
    {
        WavForm form;
        const char* name;
    } forms[] = {{WavForm::PCM8, "pcm8"}, {WavForm::PCM16, "pcm16"}, {WavForm::FLOAT32, "float"}};
    for (const auto& form : forms)
        for (int channels : {1, 2})
            for (int rate : {22050, 44100, 48000})
            {
                WavSpec spec;
                spec.form = form.form;
                spec.channels = channels;
                spec.rate = rate;
                // Not a whole number of milliseconds: the length is cut.
                spec.frames = (uint32_t)rate / 2 + 7;
                // Integer forms must match exactly; the float form may be off by 1 for rounding to
                // 16 bits.
                cases.push_back({std::string(form.name) + "/" + std::to_string(channels) + "/" +
                                     std::to_string(rate),
                                 MakeWav(spec), channels, rate, spec.frames, form.form,
                                 form.form == WavForm::FLOAT32 ? 1 : 0});
            }
    // FLAC is lossless, so its 16-bit samples must come back unchanged.
    cases.push_back({"flac", MakeSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 30000, WavContent::RAMP), 2,
                     44100, 30000, WavForm::PCM16, 0});
    cases.push_back({"vorbis", MakeSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000, 24000, WavContent::RAMP),
                     1, 48000, 24000, WavForm::PCM16, -1});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(Create(c.bytes, &sound), FMOD_OK);
        unsigned int ms = 0, frames = 0;
        EXPECT_EQ(sound->getLength(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_EQ(sound->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
        EXPECT_EQ(frames, c.frames);
        // The division drops the fraction: 11,032 frames at 22,050 Hz last 500.3 ms and must read
        // as 500. The product is taken in 64 bits, as it would pass 32 bits from 4,294,968 frames
        // on.
        EXPECT_EQ(ms, (unsigned int)((uint64_t)c.frames * 1000 / c.rate));

        FMOD::Channel* channel = Play(sound, true);
        std::vector<int16_t> out = MixWhole(system, channel, c.rate, (int)c.frames);
        int worst = 0;
        double error = 0.0;
        for (uint32_t f = 0; f < c.frames; ++f)
            for (int side = 0; side < 2; ++side)
            {
                // A mono sound is expected to give its single channel on both sides, so the right
                // side is compared with channel 0 as well.
                int expected = RampDecoded(c.form, f, c.channels == 2 ? side : 0);
                int diff = std::abs(out[2 * f + side] - expected);
                worst = std::max(worst, diff);
                error += diff;
            }
        if (c.tolerance >= 0)
            EXPECT_LE(worst, c.tolerance);
        else
            // A lossy codec: close on average to a ramp of full scale.
            EXPECT_LT(error / (2.0 * c.frames), 200.0);
        EXPECT_EQ(sound->release(), FMOD_OK);
    }
    // Each case released its sound, so a count above 0 means that a release left one behind.
    EXPECT_EQ(VeFMODHooks::GetSoundsAlive(), 0);
}

TEST_F(FmodDecodeTest, RefusesWhatItCannotDecode)
{
    WavSpec plain;
    plain.frames = 4410;
    const std::string wav = MakeWav(plain);
    WavSpec six = plain;
    six.channels = 6;
    std::string random(3000, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    srand(7);
    for (char& c : random)
        c = (char)(rand() & 0xFF);
    const FMOD_MODE engineMode = FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME;
    struct Case
    {
        const char* name;
        std::string bytes;
        FMOD_MODE mode;
        bool withInfo;
        int cbsize;
        FMOD_RESULT result;
    };
    const int size = (int)sizeof(FMOD_CREATESOUNDEXINFO);
    const Case cases[] = {
        {"truncated header", wav.substr(0, 30), engineMode, true, size, FMOD_ERR_FORMAT},
        {"six channels", MakeWav(six), engineMode, true, size, FMOD_ERR_FORMAT},
        {"random bytes", random, engineMode, true, size, FMOD_ERR_FORMAT},
        {"not from memory", wav, FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME, true, size, FMOD_ERR_INVALID_PARAM},
        {"no extended info", wav, engineMode, false, size, FMOD_ERR_INVALID_PARAM},
        {"wrong record size", wav, engineMode, true, size - 4, FMOD_ERR_INVALID_PARAM},
        {"empty block", std::string(), engineMode, true, size, FMOD_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as a non-null pointer that is never followed. The null check below then proves
        // that a refused call wrote null, which a variable starting at null could not show.
        FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(&sound);
        EXPECT_EQ(Create(c.bytes, &sound, c.mode, c.withInfo, c.cbsize), c.result);
        EXPECT_EQ(sound, nullptr);
    }
    EXPECT_EQ(VeFMODHooks::GetSoundsAlive(), 0);

    // Larger than the decode limit: the memory error.
    VeFMODHooks::SetDecodeLimit(4410 * 2 - 2);
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(Create(wav, &sound), FMOD_ERR_MEMORY);
    EXPECT_EQ(sound, nullptr);
    // The 4,410-frame sound is refused at a limit of 8,818 and accepted at 8,820, so a decoded
    // size equal to the limit still passes.
    VeFMODHooks::SetDecodeLimit(4410 * 2);
    EXPECT_EQ(Create(wav, &sound), FMOD_OK);
    EXPECT_NE(sound, nullptr);
}

TEST_F(FmodDecodeTest, DataSizeClaimingMoreThanTheFileDecodesWhatIsThere)
{
    WavSpec spec;
    spec.frames = 4410;
    // The header promises 10,000,000 bytes while only 4,410 frames follow. The length must come
    // from the data present, not from the claim.
    spec.claimedDataBytes = 10000000;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(Create(MakeWav(spec), &sound), FMOD_OK);
    unsigned int frames = 0;
    EXPECT_EQ(sound->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(frames, 4410u);
}

TEST_F(FmodDecodeTest, CallsBeforeInitAnswerUninitialized)
{
    // A system of the test's own, because the calls have to be made before init. The test releases
    // it itself at the end.
    FMOD::System* fresh = nullptr;
    ASSERT_EQ(FMOD_System_Create(&fresh), FMOD_OK);
    FMOD::Sound* sound = nullptr;
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = 4;
    // Four bytes are not a whole sound file, yet the expected answer is not a format error: the
    // missing init is reported first.
    EXPECT_EQ(fresh->createSound("RIFF", FMOD_OPENMEMORY, &info, &sound), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(fresh->update(), FMOD_ERR_UNINITIALIZED);
    // One channel more than the 32 accepted below. The refusal must leave the system
    // uninitialized, or the setOutput and init that follow would fail.
    EXPECT_EQ(fresh->init(33, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(fresh->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
    EXPECT_EQ(fresh->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    // The output can be chosen only before init; afterwards it is refused, and so is a second
    // init.
    EXPECT_EQ(fresh->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(fresh->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(fresh->release(), FMOD_OK);
}

class FmodChannelTest : public FmodTest
{
protected:
    void SetUp() override
    {
        FmodTest::SetUp();
        WavSpec spec;  // one second at 44,100 Hz
        ASSERT_EQ(Create(MakeWav(spec), &second), FMOD_OK);
    }
    // Shared by the tests of this fixture, which play it on as many channels as they need.
    // Releasing the system frees it too, as ReleaseWhilePlaying checks.
    FMOD::Sound* second = nullptr;
};

TEST_F(FmodChannelTest, PlaysOnceOrLoopsUnderTheClock)
{
    FMOD::Channel* once = Play(second);
    Step(250);
    EXPECT_EQ(Position(once), 250u);
    EXPECT_TRUE(Playing(once));
    // 250 + 749 = 999 ms is still inside the sound; one more millisecond reaches the end and stops
    // it. The position then stays at 1000 instead of going back to 0.
    Step(749);
    EXPECT_TRUE(Playing(once));
    Step(1);
    EXPECT_FALSE(Playing(once));
    EXPECT_EQ(Position(once), 1000u);

    FMOD::Channel* looping = Play(second);
    EXPECT_EQ(looping->setLoopCount(-1), FMOD_OK);
    // 1,200 ms into a sound of 1,000 ms is one full pass and 200 ms of the next.
    Step(1200);
    EXPECT_EQ(Position(looping), 200u);
    EXPECT_TRUE(Playing(looping));

    // A count of 1 plays twice.
    FMOD::Channel* twice = Play(second);
    EXPECT_EQ(twice->setLoopCount(1), FMOD_OK);
    // 1,500 ms is the middle of the second pass. The next 499 ms lead to 1,999, still playing, and
    // the last one to 2,000, where both passes are used up.
    Step(1500);
    EXPECT_EQ(Position(twice), 500u);
    Step(499);
    EXPECT_TRUE(Playing(twice));
    Step(1);
    EXPECT_FALSE(Playing(twice));
}

TEST_F(FmodChannelTest, PauseKeepsThePositionAndPositionsStayInTheSound)
{
    FMOD::Channel* channel = Play(second, true);
    Step(300);
    EXPECT_EQ(Position(channel), 0u);
    // A paused channel counts as playing although its position does not move; isPlaying turns
    // false only when the sound ends or is stopped.
    EXPECT_TRUE(Playing(channel));
    EXPECT_EQ(channel->setPosition(400, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(channel->setPaused(false), FMOD_OK);
    // From 400 ms, the unpaused step leads to 500 and the paused one after it adds nothing.
    Step(100);
    EXPECT_EQ(channel->setPaused(true), FMOD_OK);
    Step(100);
    EXPECT_EQ(Position(channel), 500u);
    // The end itself, 1000, is a valid position; the first one past it is refused.
    EXPECT_EQ(channel->setPosition(1001, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_POSITION);
    EXPECT_EQ(channel->setPosition(1000, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(Position(channel), 1000u);

    float volume = -1.0f;
    // Volumes are kept within 0 to 1: 2 becomes 1, and -1 and NaN become 0. The call still answers
    // FMOD_OK, so a caller is not told that its value was changed.
    for (const auto& c : {std::make_pair(0.25f, 0.25f), std::make_pair(2.0f, 1.0f), std::make_pair(-1.0f, 0.0f),
                          std::make_pair(std::nanf(""), 0.0f)})
    {
        EXPECT_EQ(channel->setVolume(c.first), FMOD_OK);
        EXPECT_EQ(channel->getVolume(&volume), FMOD_OK);
        EXPECT_EQ(volume, c.second);
    }
}

TEST_F(FmodChannelTest, HandlesGoStaleOnlyWhenTheirChannelIsReused)
{
    std::vector<FMOD::Channel*> channels;
    for (int i = 0; i < 32; ++i)
        channels.push_back(Play(second, true));
    EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 32);
    // Non-null at first, so the check below shows that the failed play wrote null.
    FMOD::Channel* extra = reinterpret_cast<FMOD::Channel*>(&extra);
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, second, true, &extra), FMOD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(extra, nullptr);

    // Two channels end: they stay readable, and their setters do nothing
    // audible, until a play takes the one freed first.
    EXPECT_EQ(channels[5]->stop(), FMOD_OK);
    EXPECT_EQ(channels[2]->setPaused(false), FMOD_OK);
    // Channel 5 was stopped at once and channel 2 ends only in this step, which makes 5 the one
    // freed first.
    Step(1000);
    EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 30);
    EXPECT_FALSE(Playing(channels[2]));
    EXPECT_EQ(Position(channels[2]), 1000u);
    EXPECT_EQ(channels[2]->setVolume(0.5f), FMOD_OK);
    // Unpausing a channel that has ended does not start it again, so the number in use stays at
    // 30.
    EXPECT_EQ(channels[2]->setPaused(false), FMOD_OK);
    EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 30);

    // This play takes over the place of channel 5, so the old handle must be refused by getters
    // and setters alike. Handle 2, whose place is still unused, keeps answering with the volume
    // set after its end.
    FMOD::Channel* next = Play(second);
    EXPECT_TRUE(Playing(next));
    bool playing = true;
    unsigned int position = 0;
    float volume = 0;
    EXPECT_EQ(channels[5]->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channels[5]->getPosition(&position, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channels[5]->setVolume(1.0f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channels[5]->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channels[2]->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, 0.5f);

    // Releasing the sound stops every channel that plays it; the system
    // is released in TearDown with nothing left to stop.
    EXPECT_EQ(second->release(), FMOD_OK);
    // Before the release 31 channels were in use: the 30 paused ones and the new one.
    EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 0);
    EXPECT_FALSE(Playing(next));
}

TEST_F(FmodChannelTest, ReleaseWhilePlaying)
{
    Play(second);
    Play(second, true);
    EXPECT_EQ(system->release(), FMOD_OK);
    // The system no longer exists, so the fixture must not keep a pointer to it.
    system = nullptr;
    EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 0);
    EXPECT_EQ(VeFMODHooks::GetSoundsAlive(), 0);
}

class FmodMixerTest : public FmodTest
{
protected:
    // The default of 1,000 frames is longer than the 600 that the test below mixes, so the sound
    // does not end inside the buffer.
    FMOD::Sound* Constant(int16_t value, int rate = 44100, uint32_t frames = 1000)
    {
        WavSpec spec;
        spec.content = WavContent::CONSTANT;
        spec.constant = value;
        spec.rate = rate;
        spec.frames = frames;
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(Create(MakeWav(spec), &sound), FMOD_OK);
        return sound;
    }
    std::vector<int16_t> Mix(int frames, int rate = 44100)
    {
        // Filled with a value that is neither silence nor an expected result, so frames that Mix
        // failed to write would show up.
        std::vector<int16_t> out((size_t)frames * 2, 12345);
        VeFMODHooks::Mix(system, out.data(), frames, rate);
        return out;
    }
};

TEST_F(FmodMixerTest, SumsAtTheirVolumesAndClips)
{
    struct Case
    {
        int16_t a, b;
        float volumeB;
        int16_t expected;
    };
    // The sum is a + b * volumeB, limited to 16 bits: 10000 + 8000 * 0.5 = 14000, while 30000 +
    // 30000 = 60000 is cut to 32767 and -30000 - 15000 = -45000 to -32768.
    const Case cases[] = {
        {10000, 8000, 0.5f, 14000},
        {-10000, 3000, 1.0f, -7000},
        {30000, 30000, 1.0f, 32767},
        {-30000, -30000, 0.5f, -32768},
        {1000, 31000, 0.0f, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        FMOD::Channel* a = Play(Constant(c.a));
        FMOD::Channel* b = Play(Constant(c.b));
        EXPECT_EQ(b->setVolume(c.volumeB), FMOD_OK);
        // A paused channel adds nothing.
        Play(Constant(20000), true);
        std::vector<int16_t> out = Mix(600);
        for (int16_t v : out)
            ASSERT_EQ(v, c.expected);
        EXPECT_EQ(a->stop(), FMOD_OK);
        EXPECT_EQ(b->stop(), FMOD_OK);
        // Mixing moves the position as the clock does, and a stopped channel keeps it: 600 frames
        // at 44,100 Hz are 13.6 ms, read as 13.
        EXPECT_EQ(Position(a), 600u * 1000 / 44100);
    }
}

TEST_F(FmodMixerTest, ResamplesLoopsAndEndsInsideTheBuffer)
{
    // 22,050 Hz into 44,100: each source frame lasts two output frames.
    WavSpec half;
    half.rate = 22050;
    half.frames = 22050;
    FMOD::Sound* slow = nullptr;
    ASSERT_EQ(Create(MakeWav(half), &slow), FMOD_OK);
    FMOD::Channel* channel = Play(slow);
    std::vector<int16_t> out = Mix(4410);
    // Output frame k lies at source frame k / 2, where the ramp has that same value. The margin of
    // 0.5 accepts both a repeated source frame and a value between two: for k = 3, either 1, 1.5
    // or 2.
    for (int k = 0; k < 4410; ++k)
        ASSERT_LE(std::fabs(out[2 * k] - k / 2.0), 0.5) << k;
    EXPECT_EQ(Position(channel), 100u);
    EXPECT_EQ(channel->stop(), FMOD_OK);

    // A 100-frame ramp looping wraps inside one buffer; played once, it ends
    // there and leaves silence behind it.
    WavSpec tiny;
    tiny.frames = 100;
    FMOD::Sound* shortSound = nullptr;
    ASSERT_EQ(Create(MakeWav(tiny), &shortSound), FMOD_OK);
    FMOD::Channel* loop = Play(shortSound);
    EXPECT_EQ(loop->setLoopCount(-1), FMOD_OK);
    out = Mix(1000);
    // The buffer holds ten passes of the 100 frames, so frame 250 must be value 50, with no gap or
    // repeated frame where a pass ends.
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ(out[2 * k], k % 100) << k;
    EXPECT_TRUE(Playing(loop));
    EXPECT_EQ(loop->stop(), FMOD_OK);

    FMOD::Channel* once = Play(shortSound);
    out = Mix(300);
    // The right side is checked this time. Frames 0 to 99 hold the ramp, and those after it must
    // be written as zeros.
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(out[2 * k + 1], k < 100 ? k : 0) << k;
    // No clock step was made: reaching the end while mixing is enough to end the channel.
    EXPECT_FALSE(Playing(once));
}

TEST_F(FmodTest, CallLogAndForcedResults)
{
    FMOD::System* other = nullptr;
    // Logging starts here, so calls made earlier by the fixture are not in the list compared
    // below.
    VeFMODHooks::SetCallLogging(true);
    // The forced result is used up by one call: the first creation fails and leaves the pointer
    // null, the second goes through.
    VeFMODHooks::FailNextCall("FMOD_System_Create", FMOD_ERR_MEMORY);
    EXPECT_EQ(FMOD_System_Create(&other), FMOD_ERR_MEMORY);
    EXPECT_EQ(other, nullptr);
    ASSERT_EQ(FMOD_System_Create(&other), FMOD_OK);
    VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
    EXPECT_EQ(other->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_OUTPUT_INIT);
    // setOutput is refused after a successful init, so its FMOD_OK here shows that the forced
    // failure left the system uninitialized.
    EXPECT_EQ(other->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
    EXPECT_EQ(other->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    // A method name alone matches too.
    VeFMODHooks::FailNextCall("update", FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(other->update(), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(other->update(), FMOD_OK);
    EXPECT_EQ(other->release(), FMOD_OK);
    // Calls that were made to fail are logged like the others, which is why creation, init and
    // update appear twice each.
    EXPECT_EQ(VeFMODHooks::GetCallNames(),
              (std::vector<std::string>{"FMOD_System_Create", "FMOD_System_Create", "System::init",
                                        "System::setOutput", "System::init", "System::update", "System::update",
                                        "System::release"}));
    // Index 4 is the second init. Its entry shows the arguments too, with the flags in hexadecimal
    // and the null pointer as a word.
    EXPECT_EQ(VeFMODHooks::GetCallLog()[4], "System::init(32, 0x0, null)");
    EXPECT_STREQ(FMOD_ErrorString(FMOD_OK), "No errors.");
    // Wrapping one side in std::string makes this compare the texts and not two pointers.
    EXPECT_NE(std::string(FMOD_ErrorString(FMOD_ERR_OUTPUT_INIT)), FMOD_ErrorString(FMOD_ERR_FORMAT));
}

} // namespace
