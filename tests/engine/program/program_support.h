// Runs a program in a directory of its own and keeps what it wrote: the
// helpers of the tests that run the engine's programs end to end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velko_test
{

struct ProgramRun
{
    int exitCode = -1;
    std::string out;  // standard output: every log line, the last one too
    std::string err;

    size_t Count(const std::string& text) const
    {
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }
    bool Has(const std::string& text) const { return out.find(text) != std::string::npos; }
    // The lines logged as errors.
    std::string Errors() const
    {
        std::string errors;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("ERROR: ") != std::string::npos || line.find("CRITICAL: ") != std::string::npos)
                errors += line + "\n";
        return errors;
    }
    // What follows marker on each output line that holds it, in order.
    std::vector<std::string> After(const std::string& marker) const
    {
        std::vector<std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
        {
            const size_t at = line.find(marker);
            if (at != std::string::npos)
                found.push_back(line.substr(at + marker.size()));
        }
        return found;
    }
    // The position of text in the output (npos when missing).
    size_t At(const std::string& text) const { return out.find(text); }
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program in dir with the options; extraEnv is put into the
// environment of the child.
inline ProgramRun RunProgram(const std::string& program, const std::string& dir, const std::vector<std::string>& options,
               const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
{
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& entry : extraEnv)
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        // A hanging engine fails the case instead of the whole suite.
        alarm(120);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& option : options)
            argv.push_back(const_cast<char*>(option.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

} // namespace velko_test
