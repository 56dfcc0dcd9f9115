// What the fuzz targets and their seed programs share: writing a seed file,
// cutting an input into pieces at a separator, and keeping the engine's log
// echo off the fuzzer's output.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace velko_fuzz
{

inline bool SaveFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// The pieces between separators; there is always at least one.
inline std::vector<std::string> SplitPieces(const std::string& input, const std::string& separator = "#EOF#")
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t at = input.find(separator, start);
        pieces.push_back(input.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + separator.size();
    }
}

// The log echoes to standard output; the fuzzer reports on standard error.
inline void SilenceStandardOutput()
{
    if (!freopen("/dev/null", "w", stdout))
        return;
}

} // namespace velko_fuzz
