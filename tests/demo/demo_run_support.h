// A scratch copy of the sample demo's run directory as the build leaves it,
// for the tests that play it with velko.
#pragma once
#include <filesystem>
#include <string>

namespace velko_test
{

// Copies the demo as built into dir, without what an earlier play left in
// it (frames, the log, the shader cache, benchmark results, captured output).
inline void CopyDemoRunDirectory(const std::string& demoDir, const std::string& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(demoDir))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Frame", 0) == 0 || name == "VelkoLog.txt" || name == "ShaderCache" ||
            name == "benchmark.csv" || name[0] == '.')
            continue;
        std::filesystem::copy(entry.path(), dir + "/" + name, std::filesystem::copy_options::recursive);
    }
}

} // namespace velko_test
