/*
 * Sets up and tears down the sound layer around a script, with the temporary directory held in
 * g_dir between AudioTestStart and AudioTestStop.
 */
#include "tests/overlays/AudioTestTypes.h"

#include <fmod.h>
#include <fmod_hooks.h>

#include <memory>

#include "overlays/VeAudioManager.h"
#include "tests/fixtures/WavWriter.h"
#include "tests/foundation/file_test_support.h"

namespace
{
std::unique_ptr<velko_test::TempDir> g_dir;
}  // namespace

VeString AudioTestStart()
{
    VeAudioManager::ShutDown();
    VeFMODHooks::ClearForcedResults();
    VeFMODHooks::ResetCounts();
    VeFMODHooks::SetManualClock(true, 0.0);
    g_dir.reset(new velko_test::TempDir(true));
    velko_test::WavSpec spec;
    spec.rate = 8000;
    spec.frames = 20 * 8000;
    velko_test::WriteBytes(*g_dir / "a.wav", velko_test::MakeWav(spec));
    // This only arms the failure: no manager is started here, so the next one to initialise its
    // system meets it.
    VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
    // The trailing slash lets the script append a file name directly.
    return (g_dir->Path() + "/").c_str();
}

void AudioTestSetStep(double milliseconds)
{
    VeFMODHooks::SetManualClock(true, milliseconds);
}

int32_t AudioTestSoundsAlive()
{
    return VeFMODHooks::GetSoundsAlive();
}

void AudioTestStop()
{
    // The manager ends before its sound files' directory is removed.
    VeAudioManager::ShutDown();
    VeFMODHooks::ClearForcedResults();
    VeFMODHooks::SetManualClock(false);
    g_dir.reset();
}
