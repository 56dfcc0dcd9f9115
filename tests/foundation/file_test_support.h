// Helpers of the file and log tests: private temporary directories, whole-file
// reads and writes, and a stand-in global archive held in memory.
#pragma once
#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velko_test
{

// A fresh directory under /tmp, removed with its contents at the end; with
// enter, it is the working directory meanwhile.
class TempDir
{
public:
    explicit TempDir(bool enter = false)
    {
        char pattern[] = "/tmp/velko_test_XXXXXX";
        m_path = mkdtemp(pattern);
        if (enter)
        {
            char cwd[4096];
            m_previous = getcwd(cwd, sizeof(cwd)) ? cwd : "/tmp";
            if (chdir(m_path.c_str()) != 0)
                m_previous.clear();
        }
    }
    ~TempDir()
    {
        if (!m_previous.empty() && chdir(m_previous.c_str()) != 0)
            perror("chdir");
        std::string command = "rm -rf '" + m_path + "'";
        if (system(command.c_str()) != 0)
            perror("rm");
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_previous;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The names in a directory, without "." entries, sorted; none when it is missing.
inline std::vector<std::string> ListDirectory(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file, or "<missing>".
inline std::string ReadBytes(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// Sets or unsets an environment variable for a scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = getenv(name);
        m_hadValue = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_hadValue)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_hadValue;
};

// A file over bytes in memory; what is written is kept by the archive.
class MemoryFile : public VeFile
{
public:
    MemoryFile(const VeString& name, const std::string& bytes, std::string* sink)
        : VeFile(name), m_bytes(bytes), m_sink(sink)
    {
        m_open = true;
    }
    ~MemoryFile() override { Close(); }

    using VeFile::Write;
    // From now on a write that would take the bytes written past limit fails
    // and writes nothing.
    void FailWritesAfter(size_t limit) { m_writeLimit = limit; }
    void Close() override { m_open = false; }
    int Read(void* buffer, int count) override
    {
        if (!m_open)
            return 0;
        if (count < 0)
            return -1;
        size_t n = std::min((size_t)count, m_bytes.size() - m_position);
        memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return (int)n;
    }
    bool Write(const void* data, int count) override
    {
        if (!m_open || !m_sink || count < 0 || m_written + (size_t)count > m_writeLimit)
            return false;
        m_sink->append((const char*)data, (size_t)count);
        m_written += (size_t)count;
        return true;
    }
    bool Seek(int offset, int origin) override
    {
        long base = origin == 0 ? 0 : origin == 1 ? (long)m_position : (long)m_bytes.size();
        if (!m_open || base + offset < 0 || base + offset > (long)m_bytes.size())
            return false;
        m_position = (size_t)(base + offset);
        return true;
    }
    int GetSize() override { return m_open ? (int)m_bytes.size() : 0; }
    bool Flush() override { return m_open; }

private:
    std::string m_bytes;
    size_t m_position = 0;
    std::string* m_sink;
    size_t m_written = 0;
    size_t m_writeLimit = SIZE_MAX;
};

// A stand-in global archive: named files in memory, a record of every request
// and a count of deletions.
class FakeArchive : public VeArchive
{
public:
    explicit FakeArchive(int* deletions = nullptr) : m_name("fake.karvo"), m_deletions(deletions) {}
    ~FakeArchive() override
    {
        if (m_deletions)
            ++*m_deletions;
    }

    void Add(const std::string& name, const std::string& bytes, int64_t time = 0)
    {
        files[name] = bytes;
        times[name] = time;
    }

    bool FileExists(const VeString& name, VeString* fullPath) override
    {
        calls.push_back(std::string("exists ") + name.GetText());
        bool found = files.count(name.GetText()) != 0;
        if (found && fullPath)
            *fullPath = VeString("fake.karvo/") + name;
        return found;
    }
    VeFile* OpenFile(const VeString& name, const VeString& mode) override
    {
        calls.push_back(std::string("open ") + mode.GetText() + " " + name.GetText());
        if (mode.GetText()[0] == 'w' || mode.GetText()[0] == 'a')
            return new MemoryFile(name, "", &written[name.GetText()]);
        auto it = files.find(name.GetText());
        return it == files.end() ? nullptr : new MemoryFile(name, it->second, nullptr);
    }
    bool GetTimeStamp(const VeString& name, int64_t& time) override
    {
        calls.push_back(std::string("time ") + name.GetText());
        auto it = times.find(name.GetText());
        if (it == times.end())
            return false;
        time = it->second;
        return true;
    }
    const VeString& GetName() const override { return m_name; }

    std::map<std::string, std::string> files;
    std::map<std::string, int64_t> times;
    std::map<std::string, std::string> written;
    std::vector<std::string> calls;

private:
    VeString m_name;
    int* m_deletions;
};

// Collects log lines.
class RecordingListener : public VeLogListener
{
public:
    void LogMessage(const VeString& text, VeLogMessageType level) override
    {
        lines.push_back(text.GetText());
        levels.push_back(level);
    }
    std::vector<std::string> lines;
    std::vector<VeLogMessageType> levels;
};

// A file that says it is longer than the bytes it delivers.
class ShortFile : public MemoryFile
{
public:
    ShortFile(const VeString& name, const std::string& bytes)
        : MemoryFile(name, bytes, nullptr), m_size((int)bytes.size() + 7)
    {
    }
    int GetSize() override { return m_size; }

private:
    int m_size;
};

// An archive whose files are all short.
class ShortArchive : public FakeArchive
{
public:
    VeFile* OpenFile(const VeString& name, const VeString&) override
    {
        auto it = files.find(name.GetText());
        return it == files.end() ? nullptr : new ShortFile(name, it->second);
    }
};

} // namespace velko_test
