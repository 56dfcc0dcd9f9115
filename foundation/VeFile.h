// Open files and the file utilities every module uses. A request that fails
// on disk is passed to the global archive (VeArchive), so data may lie loose
// beside the program or inside the data archive.
#pragma once
#include "foundation/VeList.h"
#include "foundation/VeString.h"

#include <cstdint>
#include <cstdio>

class VeFile
{
public:
    virtual ~VeFile();

    virtual void Close() = 0;
    // Bytes read; 0 when not open; -1 on a read error or a negative count.
    virtual int Read(void* buffer, int count) = 0;
    // True when all count bytes were written.
    virtual bool Write(const void* data, int count) = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual bool Seek(int offset, int origin) = 0;
    virtual int GetSize() = 0;
    virtual bool Flush() = 0;

    // The characters of text, without the NUL.
    bool Write(const VeString& text);
    bool IsValid() const { return m_open; }
    VeString GetFileName() const { return m_fileName; }

    // A new file owned by the caller, or null. Falls back to the global
    // archive for every mode.
    static VeFile* Open(const VeString& name, const VeString& mode);
    // On disk (directories count), else in the global archive.
    static bool Exists(const VeString& name);
    // Modification time in seconds since 1970 UTC; written only on success.
    static bool GetTimeStamp(const VeString& name, int64_t& time);

    // The whole file from its start in a new NUL-terminated block (release it
    // with delete[]); *size receives the bytes read. Null (size 0) when the
    // file is not open or cannot be read.
    static char* ReadFileToBuffer(VeFile* file, int* size);
    // Appends one string per line; CR, LF and CR LF each end a line.
    static bool ReadTextLines(VeFile* file, VeStringList& lines);
    // Every line followed by one LF; empty on failure.
    static VeString ReadFileToString(VeFile* file);

    // The file-access log: one line "<mode> <name>" per successful open.
    static void EnableFileAccessLogging(const VeString& path);
    static void CloseFileAccessLog();
    static void LogFileAccess(const VeString& name, const VeString& mode, bool success = true);

protected:
    explicit VeFile(const VeString& name) : m_open(false), m_fileName(name) {}

    bool m_open;
    VeString m_fileName;

private:
    VeFile(const VeFile&) = delete;
    VeFile& operator=(const VeFile&) = delete;
};

// A file on disk over the run-time library's buffered streams.
class VeStandardFile : public VeFile
{
public:
    VeStandardFile(const VeString& name, const VeString& mode);
    ~VeStandardFile() override;

    using VeFile::Write;
    void Close() override;
    int Read(void* buffer, int count) override;
    bool Write(const void* data, int count) override;
    bool Seek(int offset, int origin) override;
    int GetSize() override;
    bool Flush() override;

private:
    FILE* m_stream;
    // Opened for reading only ("r" without "+"): nothing is ever pending to
    // be written.
    bool m_readOnly;
};
