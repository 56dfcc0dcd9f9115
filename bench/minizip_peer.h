// Members of a zip archive read whole with minizip, for the peers of the
// archive benchmarks.
#pragma once
#include <minizip/unzip.h>

#include <string>
#include <vector>

// The current member in one buffer of its size; empty on failure.
inline std::vector<char> PeerReadCurrent(unzFile handle)
{
    std::vector<char> buffer;
    unz_file_info info;
    if (unzGetCurrentFileInfo(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(handle) != UNZ_OK)
        return buffer;
    buffer.resize(info.uncompressed_size);
    const int n = unzReadCurrentFile(handle, buffer.data(), static_cast<unsigned>(buffer.size()));
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    unzCloseCurrentFile(handle);
    return buffer;
}

// The named member, found with unzLocateFile.
inline std::vector<char> PeerReadMember(unzFile handle, const std::string& name)
{
    if (unzLocateFile(handle, name.c_str(), 1) != UNZ_OK)
        return std::vector<char>();
    return PeerReadCurrent(handle);
}
