// libFuzzer target: a fuzzed file opened as a zip archive; every entry is
// looked up, read whole and in pieces, time-stamped; then an entry is added
// and the earlier entries are read again.
#include "foundation/VeZipArchive.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string g_path;

// The entry names, as minizip lists them (names the archive cannot hold are
// cut to what it accepts, so that they are still looked up).
std::vector<std::string> ListNames(const char* path)
{
    std::vector<std::string> names;
    unzFile handle = unzOpen(path);
    if (!handle)
        return names;
    char name[VeZipArchive::MAX_NAME_LENGTH + 1];
    unz_file_info info;
    for (int result = unzGoToFirstFile(handle); result == UNZ_OK && names.size() < 512;
         result = unzGoToNextFile(handle))
    {
        if (unzGetCurrentFileInfo(handle, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        name[sizeof(name) - 1] = 0;
        names.push_back(name);
    }
    unzClose(handle);
    return names;
}

void ReadEverything(VeZipArchive& archive, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
    {
        archive.FileExists(name.c_str(), nullptr);
        int64_t time = 0;
        archive.GetTimeStamp(name.c_str(), time);
        if (VeFile* file = archive.OpenFile(name.c_str(), "rb"))
        {
            int size = 0;
            delete[] VeFile::ReadFileToBuffer(file, &size);
            delete file;
        }
        if (VeFile* file = archive.OpenFile(name.c_str(), "r"))
        {
            char buffer[4096];
            for (int i = 0; i < 64 && file->Read(buffer, sizeof(buffer)) > 0; ++i)
            {
            }
            file->Read(buffer, -1);
            delete file;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The log echoes to standard output; the fuzzer reports on standard error.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    char dir[] = "/tmp/velko_fuzz_zip_XXXXXX";
    if (mkdtemp(dir))
        g_path = std::string(dir) + "/input.zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    const std::vector<std::string> names = ListNames(g_path.c_str());
    VeZipArchive archive(g_path.c_str());
    ReadEverything(archive, names);
    // Adding to a damaged archive, then reading what was scanned before.
    if (VeFile* file = archive.OpenFile("added.txt", "w"))
    {
        file->Write("added", 5);
        delete file;
    }
    ReadEverything(archive, names);
    return 0;
}
