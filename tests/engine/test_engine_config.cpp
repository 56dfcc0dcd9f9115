// The engine's settings: the command line and the configuration, object-list
// and shot-list files.
#include "engine/VeEngineConfig.h"
#include "foundation/VeArchive.h"
#include "tests/engine/engine_test_support.h"
#include "tests/fixtures/ZipBuilder.h"
#include "tests/foundation/file_test_support.h"

#include <cmath>
#include <functional>

namespace {

// Tests how settings reach VeEngineConfig, first from command-line tokens and then from script
// files run by the engine. The command-line tests need no engine: Tokens puts a program path in
// front, because the parser does not read the first token as an option, and each case compares the
// result, the logged lines and the resulting fields. The file tests write small scripts, let the
// engine run them in Lua tables, and look at both the C++ settings and the Lua side. The log is
// cleared between steps so that exact message lists can be compared.
VeStringList Tokens(const std::vector<std::string>& options)
{
    VeStringList list;
    list.PushBack("C:\\demo\\velko.exe");
    for (const std::string& option : options)
        list.PushBack(option.c_str());
    return list;
}

TEST(EngineCommandLine, OptionsValuesAndConflicts)
{
    typedef std::function<bool(const VeEngineConfig&)> Check;
    // One command line and its outcome. A null check means that only the result and the messages
    // matter for that row.
    struct Case
    {
        std::vector<std::string> options;
        bool result;
        std::vector<std::string> messages;  // every line logged, in order
        Check check;
    };
    const std::string rate = "-fixedUpdateRate expects a float argument";
    const std::string interval = "-fixedUpdateInterval expects a float argument";
    // Parsing goes left to right and stops at the first bad value, so "-debug" after "12x" is
    // never seen, while "-once" before a failure stays set. A repeated setting takes the last
    // value, and rate and interval share one field: "-fixedUpdateInterval 0.5" followed by
    // "-fixedUpdateRate 4" leaves 1 / 4 = 0.25. An integer too large is clamped to 2147483647, and
    // the suffixes in "12L" and "0.01f" are accepted. Unknown options are logged but do not fail
    // the parse.
    const Case cases[] = {
        {{}, true, {}, [](const VeEngineConfig& c) { return c.numFrames == -1 && c.iniFileName == "Velko.ini"; }},
        {{"-numFrames", "12L"}, true, {}, [](const VeEngineConfig& c) { return c.numFrames == 12; }},
        {{"-numFrames", "12x", "-debug"}, false, {"-numFrames expects an integer argument"},
         [](const VeEngineConfig& c) { return c.numFrames == -1 && !c.debug; }},
        {{"-once", "-numFrames"}, false, {"Missing integer after -numFrames option"},
         [](const VeEngineConfig& c) { return c.once && c.numFrames == -1; }},
        {{"-numFrames", "99999999999"}, true, {}, [](const VeEngineConfig& c) { return c.numFrames == 2147483647; }},
        {{"-numFrames", "3", "-numFrames", "0"}, true, {}, [](const VeEngineConfig& c) { return c.numFrames == 0; }},
        {{"-fixedUpdateRate", "50"}, true, {}, [](const VeEngineConfig& c) { return c.fixedUpdateInterval == 0.02f; }},
        {{"-fixedUpdateInterval", "0.5", "-fixedUpdateRate", "4"}, true, {},
         [](const VeEngineConfig& c) { return c.fixedUpdateInterval == 0.25f; }},
        {{"-fixedUpdateRate", "4", "-fixedUpdateInterval", "-1"}, true, {},
         [](const VeEngineConfig& c) { return c.fixedUpdateInterval == -1.0f; }},
        {{"-fixedUpdateInterval", "0.01f"}, true, {},
         [](const VeEngineConfig& c) { return c.fixedUpdateInterval == 0.01f; }},
        {{"-fixedUpdateRate"}, false, {"Missing number after -fixedUpdateRate option"}, nullptr},
        {{"-fixedUpdateInterval"}, false, {"Missing number after -fixedUpdateInterval option"}, nullptr},
        {{"-effectPath", "C:\\demo\\fx"}, true, {}, [](const VeEngineConfig& c) { return c.effectPath == "C:/demo/fx/"; }},
        {{"-effectPath", "fx/"}, true, {}, [](const VeEngineConfig& c) { return c.effectPath == "fx/"; }},
        {{"-effectPath", ""}, true, {}, [](const VeEngineConfig& c) { return c.effectPath.IsEmpty(); }},
        {{"-effectPath"}, false, {"Missing path name -effectPath option"}, nullptr},
        {{"-CONFIG", "my.ini"}, true, {}, [](const VeEngineConfig& c) { return c.iniFileName == "my.ini"; }},
        // A value is the next token, whatever it looks like.
        {{"-config", "-debug"}, true, {}, [](const VeEngineConfig& c) { return c.iniFileName == "-debug" && !c.debug; }},
        {{"-config"}, false, {"Missing file name after -config option"}, nullptr},
        {{"-bogus", "-Benchmark", "extra"}, true,
         {"Unknown command line argument: -bogus", "Unknown command line argument: extra"},
         [](const VeEngineConfig& c) { return c.benchmark; }},
        {{"-once", "-dumpFrames", "-noErrorLog", "-fileAccessLog", "-forceRefRast"}, true, {},
         [](const VeEngineConfig& c) {
             return c.once && c.dumpFrames && !c.errorLog && c.fileAccessLog && c.forceRefRast && !c.debug;
         }},
        {{"-launch", "-debug"}, false, {"Cannot specify both -launch and -debug.  Pick one!!!"},
         [](const VeEngineConfig& c) { return c.launch && c.debug; }},
        {{"-benchmark", "-launch"}, false, {"Cannot specify both -launch and -benchmark.  Pick one!!!"}, nullptr},
        {{"-debug", "-launch", "-benchmark"}, false, {"Cannot specify both -launch and -debug.  Pick one!!!"}, nullptr},
        {{"-debug", "-benchmark"}, true, {}, nullptr},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        // The options in brackets label a failing row, and keep an empty argument visible as "[]".
        std::string line;
        for (const std::string& option : c.options)
            line += " [" + option + "]";
        log.Clear();
        // A new object for each row, so that no flag set by an earlier command line carries over.
        VeEngineConfig config;
        EXPECT_EQ(config.ParseCommandLine(Tokens(c.options)), c.result) << line;
        std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(messages, c.messages) << line;
        for (const auto& logged : log.lines)
            EXPECT_EQ(logged.second, VE_LOG_ERROR) << line;
        if (c.check)
        {
            EXPECT_TRUE(c.check(config)) << line;
        }
    }

    // Rates and intervals that give no finite frame interval.
    const char* refusedRates[] = {"0", "-5", "nan", "inf", "1e-45", "1e39", "abc", "", "5x"};
    // The rate is inverted, so the result must be finite as well as the input: "1e-45" is a valid
    // tiny float, but 1 / 1e-45 overflows to infinity. "1e39" is already beyond the float range.
    for (const char* value : refusedRates)
    {
        log.Clear();
        VeEngineConfig config;
        EXPECT_FALSE(config.ParseCommandLine(Tokens({"-fixedUpdateRate", value, "-once"}))) << value;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{rate}) << value;
        EXPECT_EQ(config.fixedUpdateInterval, 0.0f) << value;
        // "-once" follows the refused value, so it stays unset if parsing stopped there.
        EXPECT_FALSE(config.once) << value;
    }
    // Negative values are missing from this list because a finite negative interval such as -1 is
    // accepted, unlike a negative rate.
    const char* refusedIntervals[] = {"nan", "inf", "-inf", "1e39", "", "0.5s"};
    for (const char* value : refusedIntervals)
    {
        log.Clear();
        VeEngineConfig config;
        EXPECT_FALSE(config.ParseCommandLine(Tokens({"-fixedUpdateInterval", value}))) << value;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{interval}) << value;
        EXPECT_EQ(config.fixedUpdateInterval, 0.0f) << value;
    }

    // Only the program path: nothing to parse.
    VeEngineConfig config;
    // This list is completely empty, so the parser must also cope with a missing first token.
    VeStringList program;
    EXPECT_TRUE(config.ParseCommandLine(program));
}

TEST(EngineCommandLine, Defaults)
{
    VeEngineConfig c;
    EXPECT_STREQ(c.iniFileName.GetText(), "Velko.ini");
    EXPECT_STREQ(c.effectPath.GetText(), "Effects/");
    EXPECT_STREQ(c.demoName.GetText(), "Velko Demo");
    EXPECT_STREQ(c.shaderCachePath.GetText(), "ShaderCache/");
    EXPECT_TRUE(c.objectListFileName.IsEmpty() && c.shotListFileName.IsEmpty());
    EXPECT_TRUE(c.errorLog);
    // Every switch starts off except the error log, which has an option to turn it off instead.
    EXPECT_FALSE(c.benchmark || c.once || c.dumpFrames || c.forceRefRast || c.fileAccessLog || c.debug || c.launch);
}

class EngineFilesTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Binds the engine's own settings object into the configuration table, so a script line
        // such as "display.windowWidth = 800" writes straight into the C++ structure with no
        // read-back step.
        ASSERT_TRUE(scripts->SetUserTypeVariable("Velko.Config.display", &engine->GetDisplaySettings(),
                                                 "VeDisplaySettings"));
        // LoadAssets is replaced by a counter, which lets the tests tell how often the engine
        // started asset loading. The counter is nil until the first call. The global is there to
        // test lookups from inside a configuration file.
        ASSERT_TRUE(scripts->ExecuteString(
            "globalValue = 'from _G' "
            "function Velko.Internal.LoadAssets() Velko.Internal.loads = (Velko.Internal.loads or 0) + 1 end"));
        log.Clear();
    }
    void TearDown() override
    {
        // The global archive is static state and would otherwise stay in place for later tests. It
        // goes before the base fixture takes the engine down.
        VeArchive::SetGlobalArchive(nullptr);
        EngineTest::TearDown();
    }
    velko_test::TempDir dir{true};
};

TEST_F(EngineFilesTest, ConfigurationFiles)
{
    // Besides assignments, this text exercises both C comment styles, which plain Lua does not
    // accept, and a number where a file name is expected, which comes back as the text "5".
    velko_test::WriteBytes("Velko.ini", "display.windowWidth = 800 // the engine's own settings\n"
                                        "demoName = 'Night' objectListFileName = 5 /* a number */\n"
                                        "shotListFileName = 'shots.ini' seen = globalValue");
    velko_test::WriteBytes("Velko3.ini", "third = true");
    velko_test::ZipBuilder().Add("Velko2.ini", "second = windowWidthSeen or display.windowWidth").Write("Velko.karvo");
    // Makes sure the second file can only come from the archive; a loose copy on disk would let
    // the test pass without it.
    ASSERT_FALSE(VeFile::Exists("Velko2.ini"));
    VeArchive::SetGlobalArchive(VeArchive::CreateArchive("Velko.karvo"));

    // One call runs the named file and then the optional Velko2.ini and Velko3.ini. The order
    // matters: windowWidthSeen is nil, so the second file falls back to the width of 800 that the
    // first one set.
    EXPECT_TRUE(engine->LoadConfigFiles("Velko.ini"));
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
    EXPECT_EQ(engine->GetDisplaySettings().windowWidth, 800u);
    const VeEngineConfig& config = engine->GetConfig();
    EXPECT_STREQ(config.demoName.GetText(), "Night");
    EXPECT_STREQ(config.objectListFileName.GetText(), "5");
    EXPECT_STREQ(config.shotListFileName.GetText(), "shots.ini");
    EXPECT_EQ(Eval("return Velko.Config.seen"), "from _G");
    EXPECT_EQ(Eval("return Velko.Config.second"), "800");
    EXPECT_EQ(Eval("return Velko.Config.third"), "true");
    // Reads fall through to the globals but writes stay in Velko.Config. The raw lookup proves
    // that the assignment did not leak into the global table.
    EXPECT_EQ(Eval("return rawget(_G, 'seen')"), "nil");
}

TEST_F(EngineFilesTest, ConfigurationFailures)
{
    velko_test::WriteBytes("bad.ini", "x = = 1");
    velko_test::WriteBytes("plain.ini", "objectListFileName = 'objects.ini'");
    // This file would log an error if it ran, so the exact message counts below also show that the
    // optional files are skipped once the main file has failed.
    velko_test::WriteBytes("Velko2.ini", "error('optional')");

    EXPECT_FALSE(engine->LoadConfigFiles("nope.ini"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error file \"nope.ini\""});
    log.Clear();
    EXPECT_FALSE(engine->LoadConfigFiles("bad.ini"));
    ASSERT_EQ(log.lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the remainder is the Lua parser's own wording.
    EXPECT_EQ(Messages()[0].rfind("Syntax error while executing command:\n[string \"ExecuteCode\"]:1:", 0), 0u);
    EXPECT_EQ(Messages()[1], "Error processing file \"bad.ini\"");
    // The settings are read back from Lua only after the main file succeeds, so the built-in
    // default is still in place here.
    EXPECT_STREQ(engine->GetConfig().demoName.GetText(), "Velko Demo");

    // An optional file that fails is logged and ignored; without a demo name
    // the read-back gives "Demo".
    log.Clear();
    // The optional file keeps its fixed name although the main file is called plain.ini.
    EXPECT_TRUE(engine->LoadConfigFiles("plain.ini"));
    EXPECT_EQ(Messages().back(), "Error processing file \"Velko2.ini\"");
    EXPECT_STREQ(engine->GetConfig().demoName.GetText(), "Demo");
    EXPECT_STREQ(engine->GetConfig().objectListFileName.GetText(), "objects.ini");
}

TEST_F(EngineFilesTest, ObjectAndShotLists)
{
    // Nothing named: nothing runs.
    EXPECT_TRUE(engine->LoadObjectList());
    EXPECT_TRUE(engine->LoadShotList());
    EXPECT_EQ(Eval("return Velko.Internal.loads"), "nil");

    velko_test::WriteBytes("objects.ini", "model = 'ship' // in its own table");
    // The C operator "!=" is accepted as Lua's inequality, so the value stored is true.
    velko_test::WriteBytes("shots.ini", "first = 1 != 2");
    engine->GetConfig().objectListFileName = "objects.ini";
    engine->GetConfig().shotListFileName = "shots.ini";
    EXPECT_TRUE(engine->LoadObjectList());
    EXPECT_TRUE(engine->LoadShotList());
    EXPECT_EQ(Eval("return Velko.ObjectIniEnv.model"), "ship");
    EXPECT_EQ(Eval("return Velko.Internal.ShotIniEnv.first"), "true");
    // One load after both calls: the object list starts asset loading and the shot list does not.
    EXPECT_EQ(Eval("return Velko.Internal.loads"), "1");
    EXPECT_TRUE(log.lines.empty());

    // A failing object list still starts the asset loading.
    velko_test::WriteBytes("objects.ini", "error('broken')");
    // The name is still set from before, so this call runs the rewritten file. The script error is
    // logged but not returned.
    EXPECT_TRUE(engine->LoadObjectList());
    EXPECT_EQ(Messages().back(), "Error reading ini file \"objects.ini\"");
    EXPECT_EQ(Eval("return Velko.Internal.loads"), "2");
    log.Clear();
    engine->GetConfig().shotListFileName = "missing.ini";
    // A shot list that was named but cannot be read does fail the call, unlike a broken object
    // list. The log gets one line about the file and one about the list.
    EXPECT_FALSE(engine->LoadShotList());
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Error file \"missing.ini\"", "Error processing shot list file \"missing.ini\""}));
}

} // namespace
