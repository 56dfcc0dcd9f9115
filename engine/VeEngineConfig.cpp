/*
 * Holds the start-up defaults and overwrites them from the command line. ParseCommandLine walks
 * the tokens once, and options with a value pull the following token through a local helper that
 * moves the same iterator. Values are checked before they are stored, so a bad one leaves its
 * field as it was. Conflicts between modes are tested after the loop, which makes the order of the
 * options irrelevant.
 */
#include "engine/VeEngineConfig.h"

#include "foundation/VeLogManager.h"

#include <cmath>

namespace {

void LogError(const VeString& message)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
}

} // namespace

// A numFrames of -1 and a fixedUpdateInterval of 0 both mean that the feature is off. The demoName
// given here lasts until the engine's LoadConfigFiles replaces it.
VeEngineConfig::VeEngineConfig()
    : iniFileName("Velko.ini"),
      effectPath("Effects/"),
      demoName("Velko Demo"),
      shaderCachePath("ShaderCache/"),
      benchmark(false),
      once(false),
      numFrames(-1),
      fixedUpdateInterval(0.0f),
      dumpFrames(false),
      errorLog(true),
      forceRefRast(false),
      fileAccessLog(false),
      debug(false),
      launch(false)
{
}

bool VeEngineConfig::ParseCommandLine(const VeStringList& arguments)
{
    // With the program path alone, or an empty list, there is nothing to parse, and the iterator
    // below can step past token 0.
    if (arguments.GetCount() < 2)
        return true;
    VeStringList::ConstIterator token = arguments.Begin();
    for (++token; token != arguments.End(); ++token)
    {
        const VeString& option = *token;
        auto is = [&option](const char* name) { return option.Compare(name, false) == 0; };
        // The value of an option: the next token, whatever it looks like.
        auto next = [&token, &arguments](const char* missing) -> const VeString* {
            // A copy is advanced first, so token stays in place when the list ends. With "-config
            // -debug", the file name becomes "-debug" and debug mode is not switched on.
            VeStringList::ConstIterator value = token;
            if (++value == arguments.End())
            {
                LogError(missing);
                return nullptr;
            }
            // Moving the loop's own iterator keeps the value from being read as an option in the
            // next round.
            token = value;
            return &*value;
        };
        const VeString* value = nullptr;
        if (is("-config"))
        {
            if (!(value = next("Missing file name after -config option")))
                return false;
            iniFileName = *value;
        }
        else if (is("-benchmark"))
            benchmark = true;
        else if (is("-once"))
            once = true;
        else if (is("-numFrames"))
        {
            if (!(value = next("Missing integer after -numFrames option")))
                return false;
            int frames;
            if (!value->ToInt(&frames, 10))
            {
                LogError("-numFrames expects an integer argument");
                return false;
            }
            // Any negative number means no limit, as OnRender tests for 0 or above.
            numFrames = frames;
        }
        else if (is("-fixedUpdateInterval"))
        {
            if (!(value = next("Missing number after -fixedUpdateInterval option")))
                return false;
            // Infinities and NaN are no interval; 0 and below mean real time.
            float seconds;
            if (!value->ToFloat(&seconds) || !std::isfinite(seconds))
            {
                LogError("-fixedUpdateInterval expects a float argument");
                return false;
            }
            fixedUpdateInterval = seconds;
        }
        else if (is("-fixedUpdateRate"))
        {
            if (!(value = next("Missing number after -fixedUpdateRate option")))
                return false;
            // A rate gives a frame interval only when it is above 0 and its
            // inverse is finite.
            float rate;
            // The form !(rate > 0) rejects 0 and negative rates. The last test catches tiny rates:
            // 1e-39 would give 1e39, which is beyond the range of a float.
            if (!value->ToFloat(&rate) || !std::isfinite(rate) || !(rate > 0.0f) ||
                !std::isfinite(1.0f / rate))
            {
                LogError("-fixedUpdateRate expects a float argument");
                return false;
            }
            // A rate of 50 becomes an interval of 0.02 seconds. This is the field that
            // -fixedUpdateInterval sets as well, so the later of the two options wins.
            fixedUpdateInterval = 1.0f / rate;
        }
        else if (is("-dumpFrames"))
            dumpFrames = true;
        else if (is("-noErrorLog"))
            errorLog = false;
        else if (is("-fileAccessLog"))
            fileAccessLog = true;
        else if (is("-effectPath"))
        {
            if (!(value = next("Missing path name -effectPath option")))
                return false;
            effectPath = *value;
            // The path ends up with forward slashes and a closing one: Data\Fx becomes Data/Fx/.
            // An empty path stays empty, and the length test keeps the index from being -1.
            effectPath.Replace("\\", "/");
            int length = effectPath.GetLength();
            if (length > 0 && effectPath[length - 1] != '/')
                effectPath += '/';
        }
        else if (is("-forceRefRast"))
            forceRefRast = true;
        else if (is("-debug"))
            debug = true;
        else if (is("-launch"))
            launch = true;
        else
            LogError(VeString().Format("Unknown command line argument: %s", option.GetText()));
    }
    if (debug && launch)
    {
        LogError("Cannot specify both -launch and -debug.  Pick one!!!");
        return false;
    }
    // Benchmark conflicts with launch mode alone; it may be combined with -debug.
    if (launch && benchmark)
    {
        LogError("Cannot specify both -launch and -benchmark.  Pick one!!!");
        return false;
    }
    return true;
}
