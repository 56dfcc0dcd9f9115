// The compile runs in the layer's compiler program: whatever happens to that
// process becomes a failed compile with a message, and the next compile works.
#include "d3d10_shader_test_util.h"
#include "hlsl_compile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace VeShaderTest;

namespace {

const char* kPixelShader = "float4 main() : SV_Target { return float4(1, 0, 0, 1); }";

// Runs each case with VELKO_HLSL_COMPILER naming a stand-in program, then
// puts the real one back.
class CompilerProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("VELKO_HLSL_COMPILER");
        VeShaderInternal::SetCompileTimeout(60000);
        VeShaderInternal::StopCompilerProcess();
        for (const std::string& f : m_files) unlink(f.c_str());
    }
    void UseProgram(const std::string& path) {
        VeShaderInternal::StopCompilerProcess();
        setenv("VELKO_HLSL_COMPILER", path.c_str(), 1);
    }
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = ::testing::TempDir() + "velko_hlslc_" + name + "_" + std::to_string(getpid());
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        m_files.push_back(path);
        return path;
    }
    std::vector<std::string> m_files;
};

TEST_F(CompilerProcessTest, WhateverEndsTheCompilerIsAFailedCompile) {
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    } cases[] = {
        {"crash", "kill -SEGV $$", "the HLSL compiler process crashed (signal 11"},
        {"exit", "exit 3", "the HLSL compiler process ended with exit code 3 on this source"},
        {"garbage", "printf '\\010\\000\\000\\000garbage!' >&3; cat <&3 >/dev/null", "gave an unreadable reply"},
        {"hang", "exec sleep 30", "did not finish within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseProgram(Script(c.name, c.script));
        VeShaderInternal::SetCompileTimeout(std::string(c.name) == "hang" ? 300 : 20000);
        CompileResult r = Compile(kPixelShader, "ps_4_0");
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_TRUE(r.code.empty());
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("(entry point 'main')"), std::string::npos) << r.log;
    }
    // The real program is started again for the next compile, with the
    // default time limit: a busy machine may take longer than the hang case's.
    unsetenv("VELKO_HLSL_COMPILER");
    VeShaderInternal::SetCompileTimeout(60000);
    CompileResult ok = Compile(kPixelShader, "ps_4_0");
    EXPECT_EQ(ok.hr, S_OK) << ok.log;
}

TEST_F(CompilerProcessTest, AProgramThatCannotStartIsAClearErrorWithNoFallback) {
    UseProgram("/nonexistent/velko_hlslc");
    CompileResult r = Compile(kPixelShader, "ps_4_0");
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_TRUE(r.code.empty());
    EXPECT_NE(r.log.find("the HLSL compiler program '/nonexistent/velko_hlslc' cannot be started: No such file"),
              std::string::npos) << r.log;
    // Without an error blob the failure is still a failure.
    ID3D10Blob* code = nullptr;
    EXPECT_EQ(D3D10CompileShader(kPixelShader, strlen(kPixelShader), nullptr, nullptr, nullptr, "main", "ps_4_0", 0,
                                 &code, nullptr), E_FAIL);
    EXPECT_EQ(code, nullptr);
}

TEST_F(CompilerProcessTest, ACompilerKilledBetweenCompilesIsReplacedWithoutBlamingTheNextSource) {
    ASSERT_EQ(Compile(kPixelShader, "ps_4_0").hr, S_OK);
    const pid_t pid = VeShaderInternal::CompilerProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Until it has ended (a zombie waiting to be reaped).
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') break;
        usleep(10000);
    }
    CompileResult r = Compile(kPixelShader, "ps_4_0");
    EXPECT_EQ(r.hr, S_OK) << r.log;
}

// A geometry shader output carrying a clip distance once crashed glslang's
// front end; it must never take the caller down, whatever the answer.
TEST_F(CompilerProcessTest, SourcesThatCrashedTheFrontEndLeaveTheProcessStanding) {
    const char* gs =
        "struct V { float4 pos : SV_Position; float3 clip : SV_ClipDistance0; };\n"
        "[maxvertexcount(1)] void main(point V input[1], inout PointStream<V> s) { V o = input[0]; s.Append(o); }\n";
    CompileResult r = Compile(gs, "gs_4_0");
    EXPECT_TRUE(r.hr == S_OK || r.hr == E_FAIL) << r.log;
    EXPECT_EQ(Compile(kPixelShader, "ps_4_0").hr, S_OK);
}

}  // namespace
