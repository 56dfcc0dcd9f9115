// The audio manager and its clips, started as on a machine without a sound
// device (the first init fails and the manager falls back to the silent
// output), with the layer's manual clock.
#include "overlays/FMOD/VeFMODAudioManager.h"
#include "overlays/VeAudioClip.h"
#include "overlays/VeAudioManager.h"

#include <fmod_errors.h>
#include <fmod_hooks.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "OrreryScene.h"
#include "tests/fixtures/WavWriter.h"
#include "tests/fixtures/ZipBuilder.h"
#include "tests/foundation/file_test_support.h"
#include "tests/graphics/log_capture.h"

namespace
{

using velko_test::MakeWav;
using velko_test::WavSpec;

// A 20-second mono ramp at 8,000 Hz.
std::string LongWav()
{
    WavSpec spec;
    spec.rate = 8000;
    spec.frames = 20 * 8000;
    return MakeWav(spec);
}

// The members are public because the case table in ClipOperations calls Step through an AudioTest
// reference, which protected access would not allow.
class AudioTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A manager left by another test would make GetRef below return it instead of starting one
        // under the hooks set here.
        VeAudioManager::ShutDown();
        VeFMODHooks::ClearForcedResults();
        VeFMODHooks::ResetCounts();
        // With a step of 0 the sound clock stands still until a test calls Step, so positions can
        // be compared exactly.
        VeFMODHooks::SetManualClock(true, 0.0);
        velko_test::WriteBytes(dir / "long.wav", LongWav());
        // Has to be armed before GetRef, since starting the manager is what calls init.
        VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
        manager = VeAudioManager::GetRef();
    }
    void TearDown() override
    {
        VeAudioManager::ShutDown();
        VeFMODHooks::ClearForcedResults();
        VeFMODHooks::SetManualClock(false);
    }
    // The caller owns the clip; the pointer is null when loading failed.
    std::unique_ptr<VeAudioClip> Load(const char* name, int mode = VeAudioClip::PM_EXCLUSIVE)
    {
        return std::unique_ptr<VeAudioClip>(manager->LoadTrack(name, mode));
    }
    // Sets the clock's step and runs one Update, which moves time on by that much. The step stays
    // set afterwards, so a further Update would move time again.
    void Step(double milliseconds)
    {
        VeFMODHooks::SetManualClock(true, milliseconds);
        EXPECT_TRUE(manager->Update());
    }

    velko_test::TempDir dir{true};
    VeAudioManager* manager = nullptr;
};

// The line as logged, with its time stamp cut off.
std::string WithoutStamp(const std::string& line)
{
    // "[12:00:00] Using dummy audio output device" followed by a line break becomes "Using dummy
    // audio output device". A line without "] " is kept from its start.
    size_t at = line.find("] ");
    std::string text = at == std::string::npos ? line : line.substr(at + 2);
    return text.substr(0, text.find('\n'));
}

// The first block fails only the normal init, so the silent output takes over. The second fails
// that one too and checks what still works.
TEST(AudioStartUp, FallsBackToTheSilentOutput)
{
    velko_test::TempDir dir(true);
    const std::string failed = FMOD_ErrorString(FMOD_ERR_OUTPUT_INIT);
    {
        LogCapture log;
        VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
        VeAudioManager::GetRef();
        // One line for the failed init and one for the fallback.
        ASSERT_EQ(log.lines.size(), 2u);
        // Plain lines: a time stamp, no tag and no source location.
        EXPECT_EQ(log.lines[0].first.rfind("[", 0), 0u) << log.lines[0].first;
        EXPECT_EQ(WithoutStamp(log.lines[0].first), "Unable to init FMOD: " + failed);
        EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
        EXPECT_EQ(log.lines[1].first.rfind("[", 0), 0u);
        EXPECT_EQ(WithoutStamp(log.lines[1].first), "Using dummy audio output device");
        EXPECT_TRUE(VeAudioManager::GetRef()->Update());
        VeAudioManager::ShutDown();
    }
    {
        LogCapture log;
        VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
        // The forced results are used up in order: the first init gets the output error, the
        // silent retry gets the memory error. That adds a third log line.
        VeFMODHooks::FailNextCall("System::init", FMOD_ERR_MEMORY);
        VeAudioManager* manager = VeAudioManager::GetRef();
        ASSERT_EQ(log.lines.size(), 3u);
        EXPECT_EQ(log.lines[2].second, VE_LOG_ERROR);
        // rfind with position 0 can match only at the start, so this is a prefix test: the error
        // line, unlike the two plain ones, begins with its source location.
        EXPECT_EQ(log.lines[2].first.rfind("overlays/FMOD/VeFMODAudioManager.cpp(", 0), 0u) << log.lines[2].first;
        EXPECT_NE(log.lines[2].first.find(std::string("ERROR: Unable to init FMOD dummy audio device: ") +
                                          FMOD_ErrorString(FMOD_ERR_MEMORY)),
                  std::string::npos);
        // Running silently on an uninitialised system: loads fail cleanly.
        velko_test::WriteBytes(dir / "a.wav", MakeWav(WavSpec()));
        EXPECT_EQ(manager->LoadTrack("a.wav", 0), nullptr);
        EXPECT_TRUE(log.Has("Unable to load sound file a.wav", VE_LOG_ERROR));
        EXPECT_FALSE(manager->Update());
        VeAudioManager::ShutDown();
    }
}

// Here even the system object is missing. GetRef must still return a manager whose calls fail with
// a logged reason.
TEST(AudioStartUp, NoSoundSystemNoCrash)
{
    velko_test::TempDir dir(true);
    velko_test::WriteBytes(dir / "a.wav", MakeWav(WavSpec()));
    LogCapture log;
    VeFMODHooks::FailNextCall("FMOD_System_Create", FMOD_ERR_MEMORY);
    VeAudioManager* manager = VeAudioManager::GetRef();
    EXPECT_TRUE(log.Has(std::string("Unable to create FMOD system object: ") + FMOD_ErrorString(FMOD_ERR_MEMORY),
                        VE_LOG_ERROR));
    // Drops the creation error, so the next check concerns the load alone.
    log.Clear();
    EXPECT_EQ(manager->LoadTrack("a.wav", 0), nullptr);
    EXPECT_TRUE(log.Has(std::string("Unable to load sound file a.wav (") +
                            FMOD_ErrorString(FMOD_ERR_UNINITIALIZED) + ")",
                        VE_LOG_ERROR));
    EXPECT_FALSE(manager->Update());
    VeAudioManager::ShutDown();
}

TEST_F(AudioTest, OneSoundPerNameAndIndependentClips)
{
    std::unique_ptr<VeAudioClip> a = Load("long.wav");
    std::unique_ptr<VeAudioClip> b = Load("long.wav");
    ASSERT_TRUE(a && b);
    // Both clips share the sound loaded for the first one.
    EXPECT_EQ(VeFMODHooks::GetSoundsCreated(), 1);
    EXPECT_TRUE(a->Play());
    Step(3000);
    EXPECT_TRUE(b->Play(1.0f));
    Step(500);
    // Clip a has played 3 s + 0.5 s from the start. Clip b started at 1 s after the first step, so
    // it has moved on by 0.5 s only.
    EXPECT_FLOAT_EQ(a->GetCurrentPosition(), 3.5f);
    EXPECT_FLOAT_EQ(b->GetCurrentPosition(), 1.5f);
    EXPECT_TRUE(a->Stop());
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_FLOAT_EQ(a->GetLength(), 20.0f);

    // Written differently, the same file loads again.
    std::unique_ptr<VeAudioClip> c = Load("./long.wav");
    ASSERT_TRUE(c);
    // Sounds are shared by the name as written, so "./long.wav" does not match "long.wav" and a
    // second sound is created.
    EXPECT_EQ(VeFMODHooks::GetSoundsCreated(), 2);
}

TEST_F(AudioTest, LoadFailuresAndArchives)
{
    // Begins with a RIFF tag but holds no playable sound, so the load gets past the file search
    // and fails on the format, unlike missing.wav.
    velko_test::WriteBytes(dir / "bad.wav", "RIFF\x10\0\0\0WAVEjunkjunk");
    {
        LogCapture log;
        EXPECT_EQ(Load("missing.wav"), nullptr);
        log.ExpectOnlyRefusal("Can't find audio file missing.wav");
    }
    {
        LogCapture log;
        EXPECT_EQ(Load("bad.wav"), nullptr);
        log.ExpectOnlyRefusal((std::string("Unable to load sound file bad.wav (") +
                               FMOD_ErrorString(FMOD_ERR_FORMAT) + ")")
                                  .c_str());
    }
    EXPECT_EQ(VeFMODHooks::GetSoundsCreated(), 0);

    WavSpec half;
    // 22,050 frames last the 0.5 s expected below at a rate of 44,100 Hz.
    half.frames = 22050;
    velko_test::ZipBuilder zip;
    zip.Add("music/inzip.wav", MakeWav(half));
    ASSERT_TRUE(zip.Write(dir / "sounds.zip"));
    // The archive acts as a search directory: the clip is then named by its path inside the zip.
    manager->AddSearchPath("sounds.zip");
    std::unique_ptr<VeAudioClip> clip = Load("music/inzip.wav");
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->GetLength(), 0.5f);
}

TEST_F(AudioTest, ClipOperations)
{
    struct Case
    {
        const char* name;
        int mode;
        // Receives the fixture as well, since the lambdas capture nothing and some need Step.
        std::function<void(VeAudioClip&, AudioTest&)> run;
    };
    const Case cases[] = {
        {"exclusive play restarts", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest& t) {
             EXPECT_TRUE(clip.Play());
             t.Step(3000);
             EXPECT_TRUE(clip.Play(12.5f));
             EXPECT_FLOAT_EQ(clip.GetCurrentPosition(), 12.5f);
             // The second Play replaced the first voice instead of adding one.
             EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 1);
         }},
        {"multiple plays a second voice", VeAudioClip::PM_MULTIPLE,
         [](VeAudioClip& clip, AudioTest& t) {
             EXPECT_TRUE(clip.Play());
             t.Step(1000);
             EXPECT_TRUE(clip.Play(12.5f));
             EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 2);
             // With several voices the clip has no single position: seeking is refused and the
             // position reads 0, although IsPlaying still reports the voices.
             EXPECT_FALSE(clip.Seek(1.0f, true));
             EXPECT_EQ(clip.GetCurrentPosition(), 0.0f);
             EXPECT_TRUE(clip.IsPlaying());
         }},
        {"seek", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest& t) {
             EXPECT_TRUE(clip.Play(5.0f));
             // True means an absolute time, and a negative one is clamped to the start.
             EXPECT_TRUE(clip.Seek(-3.0f, true));
             EXPECT_EQ(clip.GetCurrentPosition(), 0.0f);
             t.Step(1250);
             EXPECT_TRUE(clip.Seek(2.0f, false));
             // 1.25 s played since the seek to 0, plus the relative 2 s. The 25 s below lies past
             // the 20 s end and is refused.
             EXPECT_FLOAT_EQ(clip.GetCurrentPosition(), 3.25f);
             EXPECT_FALSE(clip.Seek(25.0f, true));
         }},
        {"second value starts silent", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest&) {
             EXPECT_TRUE(clip.Play(0.0f, 1.0f));
             // Any second value above zero is not checked here, only 1.0: the clip begins at
             // volume 0, while a plain Play() later brings it back to full volume.
             EXPECT_EQ(clip.GetVolume(), 0.0f);
             EXPECT_TRUE(clip.SetVolume(0.75f));
             EXPECT_EQ(clip.GetVolume(), 0.75f);
             EXPECT_TRUE(clip.Play());
             EXPECT_EQ(clip.GetVolume(), 1.0f);
         }},
        {"never played", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest&) {
             EXPECT_EQ(clip.GetVolume(), 0.0f);
             EXPECT_EQ(clip.GetCurrentPosition(), 0.0f);
             EXPECT_FALSE(clip.IsPlaying());
             // Without a voice, the calls that act on one return false and the getters give zero.
             // The length comes from the loaded sound, so it is known already.
             EXPECT_FALSE(clip.Stop());
             EXPECT_FALSE(clip.Seek(1.0f));
             EXPECT_FALSE(clip.SetVolume(0.5f));
             EXPECT_FLOAT_EQ(clip.GetLength(), 20.0f);
             EXPECT_FALSE(clip.IsLooping());
         }},
        {"stop then play restarts", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest& t) {
             EXPECT_TRUE(clip.Play());
             t.Step(5000);
             EXPECT_TRUE(clip.Stop());
             EXPECT_FALSE(clip.IsPlaying());
             EXPECT_TRUE(clip.Play());
             EXPECT_TRUE(clip.IsPlaying());
             // Stop does not pause: playback begins at 0 again, not at the 5 s reached before.
             EXPECT_EQ(clip.GetCurrentPosition(), 0.0f);
         }},
        {"looping wraps", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest& t) {
             clip.SetLoop(true);
             EXPECT_TRUE(clip.Play(19.0f));
             t.Step(1500);
             EXPECT_TRUE(clip.IsPlaying());
             // 19 s + 1.5 s = 20.5 s, which wraps past the 20 s end to 0.5 s.
             EXPECT_FLOAT_EQ(clip.GetCurrentPosition(), 0.5f);
         }},
        {"loop mode refused", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest&) {
             LogCapture log;
             VeFMODHooks::FailNextCall("Channel::setLoopCount", FMOD_ERR_INVALID_HANDLE);
             EXPECT_FALSE(clip.Play());
             log.ExpectOnlyRefusal((std::string("Unable to set loop mode: ") +
                                    FMOD_ErrorString(FMOD_ERR_INVALID_HANDLE))
                                       .c_str());
             // Play reports failure, yet the channel it obtained stays in use until the clip is
             // deleted, which the loop below checks.
             EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 1);
         }},
        {"times out of range", VeAudioClip::PM_EXCLUSIVE,
         [](VeAudioClip& clip, AudioTest&) {
             EXPECT_TRUE(clip.Play(-1.0f));
             EXPECT_EQ(clip.GetCurrentPosition(), 0.0f);
             // NaN is treated like a negative time and starts at 0, whereas a time far past the
             // end makes Play and Seek fail.
             EXPECT_TRUE(clip.Play(std::nanf("")));
             EXPECT_EQ(clip.GetCurrentPosition(), 0.0f);
             EXPECT_FALSE(clip.Play(1e12f));
             EXPECT_FALSE(clip.Seek(1e12f));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VeAudioClip> clip = Load("long.wav", c.mode);
        ASSERT_TRUE(clip);
        c.run(*clip, *this);
        // Deleted while the manager still runs, so the channel count below shows the effect of the
        // clip's own destructor.
        clip.reset();
        // A deleted exclusive clip stops its channel.
        if (c.mode == VeAudioClip::PM_EXCLUSIVE)
        {
            EXPECT_EQ(VeFMODHooks::GetChannelsInUse(), 0);
        }
        // Each case gets a new manager, so voices left by a PM_MULTIPLE clip do not carry over.
        // The init failure is armed again because the previous start used it up.
        VeAudioManager::ShutDown();
        VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
        manager = VeAudioManager::GetRef();
    }
}

// Clips hold on to a sound system that ends before them. Their calls must then fail quietly, and
// deleting them must still work.
TEST_F(AudioTest, ClipsOutliveTheManager)
{
    std::unique_ptr<VeAudioClip> playing = Load("long.wav");
    std::unique_ptr<VeAudioClip> idle = Load("long.wav", VeAudioClip::PM_MULTIPLE);
    ASSERT_TRUE(playing && idle);
    EXPECT_TRUE(playing->Play());
    std::unique_ptr<VeAudioClip> gone = Load("long.wav");
    // One clip is deleted before the manager, so ShutDown also runs with a clip that is already
    // gone.
    gone.reset();
    VeAudioManager::ShutDown();
    EXPECT_EQ(VeFMODHooks::GetSoundsAlive(), 0);

    // Capture begins after ShutDown, so the final check for an empty log covers only the calls on
    // the orphaned clips and their deletion.
    LogCapture log;
    for (VeAudioClip* clip : {playing.get(), idle.get()})
    {
        EXPECT_FALSE(clip->Play());
        EXPECT_FALSE(clip->IsPlaying());
        EXPECT_FALSE(clip->Seek(1.0f));
        EXPECT_FALSE(clip->Stop());
        EXPECT_FALSE(clip->SetVolume(1.0f));
        EXPECT_EQ(clip->GetVolume(), 0.0f);
        EXPECT_EQ(clip->GetCurrentPosition(), 0.0f);
        // Unlike the other getters, the length reports a missing sound as -1 rather than 0.
        EXPECT_EQ(clip->GetLength(), -1.0f);
    }
    playing.reset();
    idle.reset();
    EXPECT_TRUE(log.lines.empty());
    // The fixture's pointer still named the manager that was shut down.
    manager = VeAudioManager::GetRef();
}

TEST_F(AudioTest, TheDemosSoundTrackIsAsLongAsTheFlyPath)
{
    // Runs the sound track program with the output path as its argument. The quotes keep paths
    // with spaces whole, and its standard output is discarded.
    const std::string command = std::string("'") + VELKO_ORRERY_SOUND + "' '" + (dir / "track.ogg") + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::unique_ptr<VeAudioClip> track = Load("track.ogg");
    ASSERT_TRUE(track);
    // The two lengths may differ by up to 0.05 s.
    EXPECT_NEAR(track->GetLength(), orrery::kDemoLength, 0.05);
}

} // namespace
