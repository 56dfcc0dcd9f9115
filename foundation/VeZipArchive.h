// An archive over one zip file, read and written through minizip. Entries are
// read through VeZippedInputFile and written through VeZippedOutputFile. An
// entry the archive cannot supply is asked of the global archive as
// <archive path>/<name>, so the data archive may hold nested archives
// unpacked as directories.
//
// The archive holds either a read handle or a write handle, never both; it
// switches on demand and refuses to while files of the other direction exist.
// Files of one archive share its handle: read (or write) one entry, delete
// its file, then open the next. The archive must outlive its files.
#pragma once
#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeHashMap.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdint>

class VeZipArchive : public VeArchive
{
public:
    // Opens nothing; writes the access-log line "r <path>".
    explicit VeZipArchive(const VeString& path);
    ~VeZipArchive() override;

    // Also finds an explicit directory entry (name + "/").
    bool FileExists(const VeString& name, VeString* fullPath) override;
    // mode holds 'r' or 'w' (either case), not both.
    VeFile* OpenFile(const VeString& name, const VeString& mode) override;
    bool GetTimeStamp(const VeString& name, int64_t& time) override;
    const VeString& GetName() const override { return m_path; }

    // An archive on a new, empty zip file at path (an existing file is
    // replaced), or null when the file cannot be created.
    static VeZipArchive* CreateNew(const VeString& path);

    // Called by the destructors of the archive's files.
    void OnInputFileClosed();
    void OnOutputFileClosed();

    // Names of 2048 bytes or more are beyond what the archive reads or writes.
    static const int MAX_NAME_LENGTH = 2047;

private:
    VeZipArchive(const VeZipArchive&) = delete;
    VeZipArchive& operator=(const VeZipArchive&) = delete;

    unzFile GetReadHandle();
    zipFile GetWriteHandle();
    void CloseHandles();
    void ScanDirectory();
    void FindScannedEntriesAgain();
    // False when the central directory breaks off before its last record.
    bool IsDirectoryWhole();
    VeFile* OpenInputFile(const VeString& name);
    VeFile* OpenOutputFile(const VeString& name);
    VeArchive* GetFallbackArchive() const;

    uint32_t m_inputCount;
    uint32_t m_outputCount;
    unzFile m_readHandle;
    zipFile m_writeHandle;
    bool m_scanned;
    VeHashMap<VeString, unz_file_pos> m_entries;
    VeString m_path;
    // Entries walked by the scan; the scanned entries' records move when the
    // file is written, so their positions are found again before the next read.
    uint32_t m_scannedCount;
    bool m_positionsStale;
    // The scan broke off before the end of the central directory.
    bool m_damaged;
    // Size of the zip file when the read handle was opened.
    int64_t m_fileSize;
};

// One entry of a zip archive, open for reading. Seeking is not supported.
class VeZippedInputFile : public VeFile
{
public:
    // maxStoredSize: the largest compressed size the archive file can hold.
    VeZippedInputFile(VeZipArchive* archive, unzFile handle, const unz_file_pos& position, const VeString& name,
                      int64_t maxStoredSize);
    ~VeZippedInputFile() override;

    using VeFile::Write;
    void Close() override;
    int Read(void* buffer, int count) override;
    bool Write(const void* data, int count) override;
    bool Seek(int offset, int origin) override;
    int GetSize() override;
    bool Flush() override;

    // The entry's stored date as local time, in seconds since 1970 UTC; 0 when not open.
    int64_t GetEntryTime() const;

private:
    unzFile m_handle;
    unz_file_info m_info;
    VeZipArchive* m_archive;
};

// A new entry of a zip archive, deflated and dated now, open for writing.
class VeZippedOutputFile : public VeFile
{
public:
    VeZippedOutputFile(VeZipArchive* archive, zipFile handle, const VeString& name);
    ~VeZippedOutputFile() override;

    using VeFile::Write;
    void Close() override;
    int Read(void* buffer, int count) override;
    bool Write(const void* data, int count) override;
    bool Seek(int offset, int origin) override;
    int GetSize() override;
    bool Flush() override;

private:
    zipFile m_handle;
    VeZipArchive* m_archive;
};
