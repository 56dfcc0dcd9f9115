// The Direct3D 10 effect builder: compile options, shaders compiled through
// the shader cache in a temporary directory (hits counted in the layer's call
// log), damaged and foreign cache files, names that must not reach the file
// system, compiler errors, and what the builder hands its passes.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "EffectManager/D3D10/VeD3D10EffectBuilder.h"
#include "EffectManager/D3D10/VeD3D10EffectPass.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectTechnique.h"
#include "foundation/file_test_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"

namespace {

// W is declared in neither source. It comes from the macro table that the fixture passes along, so
// changing that define changes the byte code while the source text stays the same.
const char* kVS = "float4 main(float3 p : POSITION) : SV_Position { return float4(p, W); }\n";
const char* kPS = "float4 main(float4 p : SV_Position) : SV_Target { return p * W; }\n";

// A builder whose current pass a test can open, as the grammar does.
class ProbeBuilder : public VeD3D10EffectBuilder
{
public:
    // The flag decides what Finalize() does: with false it finalizes the passes, with true it
    // leaves them open and they keep their byte code.
    explicit ProbeBuilder(bool isDefault = false) : VeD3D10EffectBuilder(isDefault) {}
    // The checks are EXPECTs because gtest's ASSERT macros return without a value and so need a
    // void function. The cast is unchecked and relies on this builder making D3D10 passes.
    VeD3D10EffectPass* OpenPass()
    {
        EXPECT_TRUE(StartTechnique("T", false));
        EXPECT_TRUE(StartPass("P"));
        return static_cast<VeD3D10EffectPass*>(currentPass);
    }
};

// Each raw value is put into a VeAnnotationValuePtr here, so pass a list in only once. The
// returned map is the caller's to delete; the tests hold it in a unique_ptr.
VeAnnotationMap* Options(const std::vector<std::pair<const char*, VeAnnotationValue*>>& values)
{
    VeAnnotationMap* map = new VeAnnotationMap;
    for (const auto& v : values)
        map->SetValue(v.first, VeAnnotationValuePtr(v.second));
    return map;
}

std::vector<std::string> List(const std::string& path)
{
    return velko_test::ListDirectory(path);
}

class D3D10Builder : public D3D10EffectTest
{
protected:
    // This only sets the path of the cache directory. A test that wants the cache calls
    // NewManager() with it first.
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        cacheDir = dir / "ShaderCache";
        macros.Set("VE_3D_API_D3D10", "1");
        macros.Set("W", "1.0");
    }

    // Compiles code for stage into a new pass of a new builder; the byte
    // code the pass got (empty on failure).
    std::string Compile(int32_t stage, const char* code, const VeAnnotationMap* options = nullptr,
                        const char* entry = "main", int32_t language = VE_SHADING_LANGUAGE_HLSL)
    {
        // A new builder and pass for each call leave nothing behind, so when a second call with
        // the same code does not compile, the byte code came from the manager's shader cache.
        ProbeBuilder builder;
        VeD3D10EffectPass* pass = builder.OpenPass();
        if (!builder.CompileShader(stage, code, entry, language, options, macros))
            return std::string();
        // The bytes are copied into the string before the builder goes out of scope. A pass
        // without a blob gives an empty string, just as a failed compile does.
        ID3D10Blob* blob = pass->GetByteCode(VeD3D10EffectPass::Stage(stage));
        return blob ? std::string((const char*)blob->GetBufferPointer(), blob->GetBufferSize()) : std::string();
    }
    // A fresh manager over the cache directory, as a later run has.
    void NewManager(const std::string& cachePath)
    {
        // Shutting down first drops what the old manager held in memory, so a hit right after this
        // has to come from a file. The new manager has no path until it is set here.
        VeEffectManager::ShutDown();
        VeEffectManager::GetRef()->SetShaderCachePath(cachePath.c_str());
    }
    // Counts since the last StartCallLog(), and includes calls that failed. Restart the log before
    // the step whose compiles are to be counted.
    static size_t Compiles() { return Calls("D3D10CompileShader").size(); }

    velko_test::TempDir dir;
    std::string cacheDir;
    VeHashMap<VeString, VeString> macros{8, 0.5f};
};

TEST_F(D3D10Builder, OptionsGiveFlagsProfilesAndCacheNames)
{
    // Each row gives the annotations and the flags, name suffix and profile expected from them. A
    // suffix brings its own underscores, so two keys join as "_Od_" + "_Gec_" = "_Od__Gec_", and
    // their flags are or-ed: 0x4 | 0x1000 = 0x1004.
    struct Case
    {
        std::vector<std::pair<const char*, VeAnnotationValue*>> options;
        uint32_t flags;
        const char* suffix;
        const char* profile;
        // True only for a "Profile" key whose value is no string; the stage's default profile is
        // then used. The lowercase "profile" key is simply not seen, so it gives no warning.
        bool warns;
    } cases[] = {
        {{}, 0, "", "vs_4_0", false},
        {{{"AvoidFlowControl", new VeAnnotationValue(true)}}, 0x200, "_Fa_", "vs_4_0", false},
        // Presence counts, whatever the value.
        {{{"PreferFlowControl", new VeAnnotationValue(false)}}, 0x400, "_Fp_", "vs_4_0", false},
        {{{"SkipOptimization", new VeAnnotationValue(1.0f)}, {"EnableD3D9Compatibility", new VeAnnotationValue(true)}},
         0x1004, "_Od__Gec_", "vs_4_0", false},
        // The keys are exact.
        {{{"avoidflowcontrol", new VeAnnotationValue(true)}, {"profile", new VeAnnotationValue(VeString("vs_4_1"))}},
         0, "", "vs_4_0", false},
        {{{"Profile", new VeAnnotationValue(VeString("vs_4_1"))}}, 0, "", "vs_4_1", false},
        {{{"Profile", new VeAnnotationValue(4.0f)}}, 0, "", "vs_4_0", true},
    };
    NewManager(cacheDir);
    for (Case& c : cases)
    {
        std::unique_ptr<VeAnnotationMap> options(Options(c.options));
        LogCapture log;
        EXPECT_EQ(VeD3D10EffectBuilder::GetCompileFlags(options.get()), c.flags);
        EXPECT_STREQ(VeD3D10EffectBuilder::GetShaderCacheFlagSuffix(c.flags).GetText(), c.suffix);
        std::vector<std::string> before = List(cacheDir);
        EXPECT_FALSE(Compile(0, kVS, options.get()).empty()) << c.suffix << c.profile;
        EXPECT_EQ(log.Count("Ignoring shader annotation \"profile\" because it is not of type STRING.", VE_LOG_WARNING),
                  c.warns ? 1u : 0u);
        // The new cache file, when the settings gave a new name.
        const std::string prefix = std::string("DX10_main_") + c.suffix + "_" + c.profile + "__";
        // For the row with two flags the prefix is "DX10_main__Od__Gec__vs_4_0__". Rows with equal
        // settings share one file, so the test looks for a matching name and does not expect a new
        // file per row.
        bool found = false;
        for (const std::string& name : List(cacheDir))
            found |= name.compare(0, prefix.size(), prefix) == 0 && name.size() == prefix.size() + 32;
        EXPECT_TRUE(found) << prefix;
        (void)before;
    }
    // Stages are numbered 0 vertex, 1 geometry and 2 pixel. Any annotation map may be missing, and
    // a stage outside the range gives an empty profile.
    EXPECT_STREQ(VeD3D10EffectBuilder::GetCompileProfile(1, nullptr).GetText(), "gs_4_0");
    EXPECT_STREQ(VeD3D10EffectBuilder::GetCompileProfile(2, nullptr).GetText(), "ps_4_0");
    EXPECT_STREQ(VeD3D10EffectBuilder::GetCompileProfile(3, nullptr).GetText(), "");

    // Both flow-control keys fail before anything is compiled.
    std::unique_ptr<VeAnnotationMap> both(Options({{"AvoidFlowControl", new VeAnnotationValue(true)},
                                                   {"PreferFlowControl", new VeAnnotationValue(true)}}));
    ProbeBuilder builder;
    int32_t language = 0;
    VeString entry, dump;
    LogCapture log;
    // Restarting the log keeps the compiles of the rows above out of the count.
    StartCallLog();
    EXPECT_FALSE(builder.ParseShaderOptions(0, both.get(), language, entry, dump));
    EXPECT_EQ(log.Count("AvoidFlowControl and PreferFlowControl are mutually exclusive.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(Compiles(), 0u);
}

TEST_F(D3D10Builder, ALaterRunReadsTheCacheAndADefineValueChangesTheName)
{
    NewManager(cacheDir);
    StartCallLog();
    const std::string first = Compile(0, kVS);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Compiles(), 1u);
    std::vector<std::string> files = List(cacheDir);
    ASSERT_EQ(files.size(), 1u);
    // The 17 characters are "DX10_main_", an empty flag suffix, "_" and "vs_4_0".
    EXPECT_EQ(files[0].compare(0, 17, "DX10_main__vs_4_0"), 0) << files[0];
    // The file holds the plain byte code with nothing around it, which lets the next test damage
    // it by cutting or changing bytes.
    EXPECT_EQ(velko_test::ReadBytes(dir / ("ShaderCache/" + files[0])), first);

    NewManager(cacheDir);
    StartCallLog();
    EXPECT_EQ(Compile(0, kVS), first);
    EXPECT_EQ(Compiles(), 0u);
    EXPECT_EQ(Calls("D3D10CreateBlob").size(), 1u);  // the engine's only blob: the cache hit

    // The source is unchanged, so only the define can cause the miss. The new value gets a file of
    // its own beside the first one.
    macros.Set("W", "0.5");
    EXPECT_FALSE(Compile(0, kVS).empty());
    EXPECT_EQ(Compiles(), 1u);
    EXPECT_EQ(List(cacheDir).size(), 2u);
}

TEST_F(D3D10Builder, DamagedOrForeignCacheFilesAreMissesAndAreReplaced)
{
    NewManager(cacheDir);
    const std::string sound = Compile(2, kPS);
    ASSERT_FALSE(sound.empty());
    // Index 0 is enough because the temporary directory is new for each test and only one shader
    // has been compiled.
    const std::string file = cacheDir + "/" + List(cacheDir)[0];
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", sound.substr(0, sound.size() / 2)},
        {"one byte changed", sound.substr(0, sound.size() - 1) + char(sound.back() ^ 0x55)},
        {"foreign", "DXBC this is not byte code of this layer"},
        {"empty", ""},
    };
    for (const Case& c : cases)
    {
        // The file is changed before the manager is replaced. With the old manager still in place,
        // the shader could be served from memory and the damaged bytes would go unread.
        velko_test::WriteBytes(file, c.bytes);
        NewManager(cacheDir);
        StartCallLog();
        EXPECT_EQ(Compile(2, kPS), sound) << c.what;
        EXPECT_EQ(Compiles(), 1u) << c.what;
        // The miss must also repair the file, and the repeated compile below must then be a hit in
        // the same manager.
        EXPECT_EQ(velko_test::ReadBytes(file), sound) << c.what;
        StartCallLog();
        EXPECT_EQ(Compile(2, kPS), sound) << c.what;
        EXPECT_EQ(Compiles(), 0u) << c.what;
    }

    // A hit whose blob cannot be made is reported and compiled instead.
    LogCapture log;
    StartCallLog();
    // The last row left a sound entry in this manager, so the next compile is a hit and its first
    // blob is the one that fails.
    VeD3D10Hooks::FailNextCall("D3D10CreateBlob", E_OUTOFMEMORY);
    EXPECT_EQ(Compile(2, kPS), sound);
    EXPECT_EQ(log.Count("Error creating D3D10 blob for cached shader.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(Compiles(), 1u);
}

TEST_F(D3D10Builder, NamesThatAreNoIdentifiersOrProfilesNeverReachTheFileSystem)
{
    NewManager(cacheDir + "/");
    // A null profile means no "Profile" annotation. The message ends with the rejected name
    // exactly as given, even when it is empty.
    struct Case
    {
        const char* entry;
        const char* profile;
        const char* message;
    } cases[] = {
        {"../x", nullptr, "Invalid shader entry point name: ../x"},
        {"9main", nullptr, "Invalid shader entry point name: 9main"},
        {"", nullptr, "Invalid shader entry point name: "},
        {"main", "../../x", "Invalid shader profile: ../../x"},
        {"main", "vs_4_0/", "Invalid shader profile: vs_4_0/"},
        {"main", "xs_4_0", "Invalid shader profile: xs_4_0"},
    };
    // Taken after the manager is set up, so anything the setup creates is in both listings and
    // only the rejected names could make a difference.
    const std::vector<std::string> outside = List(dir.Path());
    for (const Case& c : cases)
    {
        std::unique_ptr<VeAnnotationMap> options(
            c.profile ? Options({{"Profile", new VeAnnotationValue(VeString(c.profile))}}) : nullptr);
        LogCapture log;
        StartCallLog();
        EXPECT_TRUE(Compile(0, kVS, options.get(), c.entry).empty()) << c.message;
        EXPECT_EQ(log.Count(c.message, VE_LOG_ERROR), 1u) << c.message;
        EXPECT_EQ(Compiles(), 0u) << c.message;
    }
    EXPECT_EQ(List(dir.Path()), outside);
    EXPECT_TRUE(List(cacheDir).empty());

    // A well-formed profile the compiler does not know fails with its text,
    // logged as a plain line.
    std::unique_ptr<VeAnnotationMap> options(Options({{"Profile", new VeAnnotationValue(VeString("ps_5_0"))}}));
    LogCapture log;
    // "ps_5_0" has the form of a profile and passes the name check, so here the compiler is called
    // once, unlike in the rows above.
    StartCallLog();
    EXPECT_TRUE(Compile(2, kPS, options.get()).empty());
    EXPECT_EQ(Compiles(), 1u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
    EXPECT_NE(log.lines[0].first.find("ps_5_0"), std::string::npos);
    EXPECT_EQ(log.lines[0].first.find("VeD3D10EffectBuilder"), std::string::npos);
}

TEST_F(D3D10Builder, AnUnwritableCacheStillCompilesEveryShader)
{
    // A plain file stands where a parent directory is needed, so the cache path below it cannot be
    // created.
    velko_test::WriteBytes(dir / "file", "not a directory");
    NewManager(dir / "file/ShaderCache/");
    // Both runs use the same manager and both compile, so a shader that could not be stored is not
    // served from memory either.
    for (int run = 0; run < 2; ++run)
    {
        StartCallLog();
        EXPECT_FALSE(Compile(0, kVS).empty());
        EXPECT_EQ(Compiles(), 1u);
    }
    // Without a cache at all every shader compiles too.
    VeEffectManager::ShutDown();
    StartCallLog();
    EXPECT_FALSE(Compile(0, kVS).empty());
    EXPECT_FALSE(Compile(0, kVS).empty());
    EXPECT_EQ(Compiles(), 2u);
}

TEST_F(D3D10Builder, CompileFailures)
{
    NewManager(cacheDir);
    {
        // The compiler's text names the place, and is logged without a source.
        LogCapture log;
        // The #line directive makes the compiler report the error under the effect file's name,
        // which the log line must then contain.
        std::string code = std::string("#line 7 \"fx.vefx\"\n") + "float4 main() : SV_Position { return undefinedName; }\n";
        EXPECT_TRUE(Compile(0, code.c_str()).empty());
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
        EXPECT_NE(log.lines[0].first.find("fx.vefx"), std::string::npos) << log.lines[0].first;
        EXPECT_NE(log.lines[0].first.find("undefinedName"), std::string::npos) << log.lines[0].first;
        EXPECT_EQ(log.lines[0].first.find("VeD3D10EffectBuilder.cpp"), std::string::npos);
    }
    {
        LogCapture log;
        // The source is valid and not cached yet, so the compiler is really called. The forced
        // failure brings no error text, and the builder logs a message of its own.
        VeD3D10Hooks::FailNextCall("D3D10CompileShader", E_FAIL);
        EXPECT_TRUE(Compile(0, kVS).empty());
        EXPECT_EQ(log.Count("D3D10 shader compilation failed without generating error output", VE_LOG_ERROR), 1u);
    }
    {
        LogCapture log;
        EXPECT_TRUE(Compile(0, kVS, nullptr, "main", VE_SHADING_LANGUAGE_GLSL).empty());
        EXPECT_EQ(log.Count("Unsupported shading language", VE_LOG_ERROR), 1u);
    }
    EXPECT_TRUE(List(cacheDir).empty());  // failures store nothing
}

TEST_F(D3D10Builder, PassesGetTheirByteCodeAndNonDefaultEffectsFinalizeThem)
{
    for (bool isDefault : {false, true})
    {
        ProbeBuilder builder(isDefault);
        VeD3D10EffectPass* pass = builder.OpenPass();
        ASSERT_TRUE(builder.CompileShader(0, kVS, "main", 0, nullptr, macros));
        ASSERT_TRUE(builder.CompileShader(2, kPS, "main", 0, nullptr, macros));
        // There is no stage 3. The refusal leaves the shaders already compiled in place, as the
        // next check shows.
        EXPECT_FALSE(builder.CompileShader(3, kPS, "main", 0, nullptr, macros));
        EXPECT_NE(pass->GetByteCode(VeD3D10EffectPass::VERTEX), nullptr);
        // A vertex shader needs a stream map: this pass keeps only the pixel shader.
        EXPECT_TRUE(builder.ResetPassShader(0));
        EXPECT_EQ(pass->GetByteCode(VeD3D10EffectPass::VERTEX), nullptr);
        EXPECT_FALSE(builder.ResetPassShader(3));
        EXPECT_TRUE(builder.EndPass());
        EXPECT_TRUE(builder.EndTechnique());
        // The pixel shader object exists once the pass and technique have ended, before Finalize()
        // is called.
        EXPECT_NE(pass->GetPixelShader(), nullptr);
        ASSERT_TRUE(builder.Finalize());
        EXPECT_EQ(pass->IsFinal(), !isDefault);
        // Finalizing drops the byte code, so it must be read before that. A default effect's pass
        // stays open and keeps it.
        EXPECT_EQ(pass->GetByteCode(VeD3D10EffectPass::PIXEL) != nullptr, isDefault);
    }

    ProbeBuilder builder;
    LogCapture log;
    EXPECT_FALSE(builder.CreateBinaryShaderPair("x", 1));
    EXPECT_EQ(log.Count("Binary shader pairs not supported in D3D10.", VE_LOG_ERROR), 1u);
    // Without the debug layer, making an effect leaves the debug queue alone.
    StartCallLog();
    delete builder.CreateEffect();
    EXPECT_TRUE(VeD3D10Hooks::GetCallLog().empty());
}

}  // namespace
