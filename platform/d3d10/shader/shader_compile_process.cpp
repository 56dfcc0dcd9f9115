// D3D10CompileShader: the compile runs in the layer's compiler program
// (velko_hlslc, placed beside the executable by the build), started on the
// first compile and kept for the next ones. Whatever the source does to the
// compiler (a crash, a hang), the engine gets an error and the next compile
// starts a fresh process. Nothing falls back to compiling in this process: a
// program that cannot be started is a compile error that says so.
//
// The process is spawned (posix_spawn, an exec of its own program), never a
// fork of the engine: the engine has a GL context and driver threads by then.
#include "shader_internal.h"
#include "hlsl_compile.h"
#include "hooks_impl.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VeShaderInternal {

namespace {

int g_timeoutMs = 60000;

std::string ProgramPath() {
    const char* named = getenv("VELKO_HLSL_COMPILER");
    if (named && *named) return named;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return kCompilerProgram;
    std::string dir(exe, size_t(n));
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "/" + kCompilerProgram;
}

std::string DescribeEnd(int status) {
    char text[160];
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        snprintf(text, sizeof text, "crashed (signal %d, %s)", sig, strsignal(sig));
    } else if (WIFEXITED(status)) {
        snprintf(text, sizeof text, "ended with exit code %d", WEXITSTATUS(status));
    } else {
        snprintf(text, sizeof text, "ended");
    }
    return text;
}

class CompilerProcess {
public:
    ~CompilerProcess() { Stop(); }

    // The result of compiling request, or an error text when the process
    // could not give one.
    bool Compile(const HlslRequest& request, HlslResult& result, std::string& error) {
        // A process that has gone since the last compile is replaced first, so
        // that this source is not blamed for it.
        if (m_pid > 0) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) Forget();
        }
        if (m_pid <= 0 && !Start(error)) return false;
        std::vector<uint8_t> reply;
        FrameStatus status = SendFrame(m_fd, EncodeRequest(request)) ? ReceiveFrame(m_fd, reply, g_timeoutMs)
                                                                       : FRAME_CLOSED;
        if (status == FRAME_OK && DecodeResult(reply.data(), reply.size(), result)) return true;
        if (status == FRAME_TIMEOUT) {
            kill(m_pid, SIGKILL);
            Stop();
            error = "the HLSL compiler did not finish within " + std::to_string(g_timeoutMs / 1000) +
                    " seconds and was stopped";
            return false;
        }
        if (status == FRAME_OK || status == FRAME_BAD) {
            Stop();
            error = "the HLSL compiler process gave an unreadable reply";
            return false;
        }
        error = "the HLSL compiler process " + Stop() + " on this source";
        return false;
    }

    pid_t Pid() const { return m_pid; }

    // Closes the connection and waits for the process; how it ended.
    std::string Stop() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        std::string how = "ended";
        if (m_pid > 0) {
            int status = 0;
            pid_t r;
            do r = waitpid(m_pid, &status, 0); while (r < 0 && errno == EINTR);
            if (r == m_pid) how = DescribeEnd(status);
        }
        m_pid = -1;
        return how;
    }

private:
    void Forget() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        m_pid = -1;
    }

    bool Start(std::string& error) {
        const std::string path = ProgramPath();
        if (access(path.c_str(), X_OK) != 0) {
            error = "the HLSL compiler program '" + path + "' cannot be started: " + strerror(errno);
            return false;
        }
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            error = std::string("no connection to the HLSL compiler: ") + strerror(errno);
            return false;
        }
        // The child's end becomes its descriptor 3 (dup2 clears close-on-exec);
        // its input is empty, its output and errors are the engine's.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        char arg0[] = "velko_hlslc", arg1[] = "--serve", arg2[] = "3";
        char* argv[] = {arg0, arg1, arg2, nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(sv[1]);
        if (rc != 0) {
            close(sv[0]);
            error = "the HLSL compiler program '" + path + "' cannot be started: " + strerror(rc);
            return false;
        }
        m_pid = pid;
        m_fd = sv[0];
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
};

CompilerProcess& Process() {
    static CompilerProcess process;
    return process;
}

}  // namespace

void StopCompilerProcess() { Process().Stop(); }

int CompilerProcessId() { return Process().Pid(); }

void SetCompileTimeout(int milliseconds) { g_timeoutMs = milliseconds; }

}  // namespace VeShaderInternal

HRESULT D3D10CompileShader(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                           const D3D10_SHADER_MACRO* pDefines, LPD3D10INCLUDE pInclude,
                           LPCSTR pFunctionName, LPCSTR pProfile, UINT Flags,
                           ID3D10Blob** ppShader, ID3D10Blob** ppErrorMsgs) {
    VE_CALL("D3D10CompileShader", "%s, %s, 0x%x", pFunctionName ? pFunctionName : "(null)",
            pProfile ? pProfile : "(null)", Flags);
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    // A forced failure gives no error text.
    VE_FORCED("D3D10CompileShader");
    if (!pSrcData || !ppShader || !pFunctionName) return E_INVALIDARG;
    auto fail = [&](const std::string& text) {
        if (ppErrorMsgs) *ppErrorMsgs = VeShaderInternal::MakeTextBlob(text);
        return E_FAIL;
    };
    if (SrcDataLen > SIZE_T(INT_MAX)) return fail("error: shader source too large\n");
    if (pInclude) return fail("error: include handlers are not supported\n");

    VeShaderInternal::HlslRequest request;
    request.source.assign(pSrcData, SrcDataLen);
    request.hasFileName = pFileName != nullptr;
    if (pFileName) request.fileName = pFileName;
    for (const D3D10_SHADER_MACRO* m = pDefines; m && m->Name; ++m)
        request.defines.emplace_back(m->Name, m->Definition ? m->Definition : "");
    request.entry = pFunctionName;
    request.profile = pProfile ? pProfile : "";
    request.flags = Flags;

    VeShaderInternal::HlslResult result;
    std::string error;
    if (!VeShaderInternal::Process().Compile(request, result, error))
        return fail("error: " + error + " (entry point '" + request.entry + "')\n");
    if (FAILED(result.hr) || result.code.empty())
        return fail(result.log.empty() ? std::string("error: compile failed\n") : result.log);
    *ppShader = VeShaderInternal::MakeBlob(result.code.data(), result.code.size());
    if (ppErrorMsgs && result.log.find_first_not_of(" \t\r\n") != std::string::npos)
        *ppErrorMsgs = VeShaderInternal::MakeTextBlob(result.log);
    return S_OK;
}
