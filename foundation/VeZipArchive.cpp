/*
 * Serves files out of a zip archive through minizip and adds new ones to it. The archive keeps one
 * handle at a time, for reading or for writing: asking for one closes the other, and is refused
 * while files of the opposite direction are open. The first lookup scans the central directory
 * into a map from names to positions, which is brought up to date when reading resumes after a
 * write. File objects borrow the handle and report to the archive from their destructors, so they
 * have to be destroyed before it. Files that cannot be opened here are tried in the global
 * archive, under the zip's path and the entry name.
 */
#include "foundation/VeZipArchive.h"
#include "foundation/VeLogManager.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

// The caller passes its own __LINE__; taken here, it would be the same for every message.
void LogError(const VeString& message, int line)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
}

// Turns textures\a.dds into textures/a.dds, the separator zip entry names use. Names without a
// backslash skip the replacement.
VeString WithSlashes(const VeString& name)
{
    VeString n(name);
    if (memchr(name.GetText(), '\\', (size_t)name.GetLength()))
        n.Replace("\\", "/");
    return n;
}

// The two failures differ in effect: an entry with too long a name is still counted and the walk
// goes on, while a failed one ends the walk.
enum EntryResult
{
    ENTRY_OK,
    ENTRY_NAME_TOO_LONG,
    ENTRY_FAILED
};

// Reads the current entry's information and name. A name too long for the
// buffer is refused: minizip would leave the buffer unterminated.
EntryResult GetCurrentEntry(unzFile handle, unz_file_info* info, char (&name)[VeZipArchive::MAX_NAME_LENGTH + 1])
{
    // The parameter is a reference to an array, so sizeof gives the whole buffer and not the size
    // of a pointer.
    if (unzGetCurrentFileInfo(handle, info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
        return ENTRY_FAILED;
    // Has to come before the terminator is written: the length is read from the archive and serves
    // as an index. A name of exactly MAX_NAME_LENGTH bytes still fits, as the buffer has one byte
    // more.
    if (info->size_filename > (uLong)VeZipArchive::MAX_NAME_LENGTH)
        return ENTRY_NAME_TOO_LONG;
    name[info->size_filename] = 0;
    return ENTRY_OK;
}

// Deflate cannot expand data by more than about 1032 to 1, so a larger
// uncompressed size is a damaged header and must not size an allocation.
const uint64_t MAX_DEFLATE_RATIO = 1032;

// The read handle's file. minizip reads the central directory and the entry
// headers a few bytes at a time, seeking before every record; through a
// stream of the run-time library most of those become system calls. Here
// reads are served from two buffers, so that the central directory and the
// entry data being read both stay at hand, and a seek only moves the position.
struct ZipReadStream
{
    static constexpr long BUFFER_SIZE = 16 * 1024;
    struct Buffer
    {
        // File offset of bytes[0]. A length of 0 marks an empty buffer, which no position can hit.
        long start;
        long length;
        char bytes[BUFFER_SIZE];
    };
    FILE* file;
    long size;
    // Where the next read starts. The position of the FILE itself may be elsewhere, so ReadAt
    // seeks before it reads.
    long position;
    // Once set, stays set until the stream is closed.
    bool error;
    // Index of the buffer that last served or was last filled; the other one is replaced next.
    int lastUsed;
    Buffer buffers[2];
};

// The opaque pointer, when given, receives the file's 64-bit size.
voidpf ZCALLBACK OpenReadStream(voidpf opaque, const void* name, int mode)
{
    // Accepts plain reading only, since the stream has no way to write.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    FILE* file = nullptr;
    if (fopen_s(&file, (const char*)name, "rb") != 0)
        return nullptr;
    // The two buffers replace the library's own. The call has to precede other operations on the
    // file.
    setvbuf(file, nullptr, _IONBF, 0);
    // A long has 32 bits on Windows, so sizes and positions here stay below 2 GB. If the size
    // cannot be had, opening fails.
    long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (size < 0)
    {
        fclose(file);
        return nullptr;
    }
    // The other callbacks ignore this pointer, so its target is written only while the file is
    // being opened.
    if (opaque)
        *(int64_t*)opaque = (int64_t)size;
    ZipReadStream* stream = new ZipReadStream;
    stream->file = file;
    stream->size = size;
    stream->position = 0;
    stream->error = false;
    stream->lastUsed = 0;
    for (ZipReadStream::Buffer& buffer : stream->buffers)
        buffer.start = buffer.length = 0;
    return stream;
}

// Reads count bytes at the stream's position straight into target; the bytes read.
long ReadAt(ZipReadStream* s, char* target, long count)
{
    // The seek cannot be left out: cache hits move only the stream's position, and earlier refills
    // leave the file somewhere else.
    if (fseek(s->file, s->position, SEEK_SET) != 0)
    {
        s->error = true;
        return 0;
    }
    size_t n = fread(target, 1, (size_t)count, s->file);
    // Fewer bytes without ferror mean the end of the file, which is a short read and not an error.
    if (n < (size_t)count && ferror(s->file))
        s->error = true;
    return (long)n;
}

// Gathers the request piece by piece. With bytes 0 to 16383 in one buffer, a read of 10 bytes at
// 16380 copies 4 from it, refills the other buffer from 16384 and copies the remaining 6 from
// there.
uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* target, uLong size)
{
    ZipReadStream* s = (ZipReadStream*)stream;
    char* out = (char*)target;
    uLong done = 0;
    while (done < size && s->position < s->size)
    {
        // The loop condition keeps size - position positive, so the conversion to unsigned is
        // harmless and the result fits a long.
        const long wanted = (long)std::min<uLong>(size - done, (uLong)(s->size - s->position));
        int hit = -1;
        for (int i = 0; i < 2; ++i)
        {
            const ZipReadStream::Buffer& b = s->buffers[i];
            // Both buffers may cover the position; they then hold the same bytes, so it does not
            // matter which one is taken.
            if (s->position >= b.start && s->position < b.start + b.length)
                hit = i;
        }
        if (hit >= 0)
        {
            const ZipReadStream::Buffer& b = s->buffers[hit];
            const long offset = s->position - b.start;
            const long n = std::min(wanted, b.length - offset);
            memcpy(out + done, b.bytes + offset, (size_t)n);
            done += (uLong)n;
            s->position += n;
            s->lastUsed = hit;
            continue;
        }
        // Large reads bypass the buffers.
        if (wanted >= ZipReadStream::BUFFER_SIZE)
        {
            // Goes straight into the caller's memory, which saves a copy and leaves both buffers,
            // such as a piece of the central directory, untouched.
            const long n = ReadAt(s, out + done, wanted);
            done += (uLong)n;
            s->position += n;
            // Without this a file that yields nothing more would be asked forever.
            if (n < wanted)
                break;
            continue;
        }
        // Refill the buffer used less recently.
        s->lastUsed = 1 - s->lastUsed;
        // lastUsed has just been switched to the older buffer. Both start empty with lastUsed 0,
        // so the first refill goes into buffer 1.
        ZipReadStream::Buffer& b = s->buffers[s->lastUsed];
        b.start = s->position;
        // Starts at the position itself, without alignment, and stops at the end of the file. A
        // partial fill still makes progress; an empty one ends the read.
        b.length = ReadAt(s, b.bytes, std::min(ZipReadStream::BUFFER_SIZE, s->size - s->position));
        if (b.length == 0)
            break;
    }
    return done;
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong)
{
    // Zero bytes written counts as a failure in minizip, so an attempt to write cannot pass
    // unnoticed.
    return 0;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream)
{
    return (ZPOS64_T)((ZipReadStream*)stream)->position;
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    ZipReadStream* s = (ZipReadStream*)stream;
    // An unknown origin gives -1 and is refused below. At position 100, an offset of -46 arrives
    // as a huge unsigned number, turns back into -46 in the sum and leads to 54.
    int64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                   : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->position
                   : origin == ZLIB_FILEFUNC_SEEK_END ? s->size
                                                      : -1;
    // minizip passes backward moves as wrapped unsigned offsets.
    const int64_t target = base + (int64_t)offset;
    // The upper bound protects the cast to long. A target beyond the end of the file is accepted;
    // reads from there return 0 bytes.
    if (base < 0 || target < 0 || target > LONG_MAX)
        return -1;
    s->position = (long)target;
    return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream)
{
    ZipReadStream* s = (ZipReadStream*)stream;
    int result = fclose(s->file);
    delete s;
    return result;
}

int ZCALLBACK TestStreamError(voidpf, voidpf stream)
{
    return ((ZipReadStream*)stream)->error ? 1 : 0;
}

// Opens the zip file for reading; *size receives its size in bytes.
unzFile OpenForReading(const VeString& path, int64_t* size)
{
    // The last member is the opaque pointer, through which OpenReadStream delivers the size. The
    // table may be local because minizip copies it.
    zlib_filefunc64_def functions = {OpenReadStream, ReadStream,  WriteStream,     TellStream,
                                     SeekStream,     CloseStream, TestStreamError, size};
    return unzOpen2_64(path.GetText(), &functions);
}

// The entry count the end record announces.
uint64_t AnnouncedEntries(unzFile handle)
{
    unz_global_info64 global;
    return unzGetGlobalInfo64(handle, &global) == UNZ_OK ? global.number_entry : 0;
}

// Walks the central directory, calling visit(entry result, info, name) for
// every record read. Returns the number of records read; *whole is false
// when the walk broke off before the end of the directory.
template <class Visit>
uint64_t WalkEntries(unzFile handle, bool* whole, Visit visit)
{
    // One buffer for all records: a visitor that wants to keep a name has to copy it.
    char name[VeZipArchive::MAX_NAME_LENGTH + 1];
    unz_file_info info;
    uint64_t read = 0;
    int result = unzGoToFirstFile(handle);
    for (; result == UNZ_OK; result = unzGoToNextFile(handle))
    {
        EntryResult entry = GetCurrentEntry(handle, &info, name);
        // Leaves result at UNZ_OK, so the entry count decides whether the directory is whole: with
        // 10 entries announced and the seventh record unreadable, 6 are read and *whole becomes
        // false. An empty archive is whole, with 0 read of 0.
        if (entry == ENTRY_FAILED)
            break;
        ++read;
        visit(entry, info, name);
    }
    // An end record that cannot be read announces no entries.
    *whole = result == UNZ_END_OF_LIST_OF_FILE || read >= AnnouncedEntries(handle);
    return read;
}

} // namespace

// --- VeZipArchive ---------------------------------------------------------------

VeZipArchive::VeZipArchive(const VeString& path)
    : m_inputCount(0), m_outputCount(0), m_readHandle(nullptr), m_writeHandle(nullptr), m_scanned(false),
      m_entries(8, 0.5f), m_path(WithSlashes(path)), m_scannedCount(0), m_positionsStale(false), m_damaged(false), m_fileSize(0)
{
    // Only records the access; the zip file itself is opened when a handle is first needed.
    VeFile::LogFileAccess(path, "r");
}

VeZipArchive::~VeZipArchive()
{
    CloseHandles();
}

// Replaces a file already at this path with an empty archive. The handle is closed at once, which
// writes the end record, so the new archive can go on to either reading or writing. The caller
// owns the result; null means the file could not be created.
VeZipArchive* VeZipArchive::CreateNew(const VeString& path)
{
    VeZipArchive* archive = new VeZipArchive(path);
    zipFile handle = zipOpen(archive->m_path.GetText(), APPEND_STATUS_CREATE);
    if (!handle)
    {
        delete archive;
        return nullptr;
    }
    zipClose(handle, nullptr);
    return archive;
}

// Null when this archive is itself the global one, which would otherwise call itself without end.
VeArchive* VeZipArchive::GetFallbackArchive() const
{
    VeArchive* global = VeArchive::GetGlobalArchive();
    return global != this ? global : nullptr;
}

unzFile VeZipArchive::GetReadHandle()
{
    if (m_outputCount != 0)
    {
        LogError("Cannot obtain read handle to zip archive.  There are outstanding output files open.", __LINE__);
        return nullptr;
    }
    // Closing the writer is what writes the central directory; before that, the added entries
    // could not be found by a reader.
    if (m_writeHandle)
    {
        zipClose(m_writeHandle, nullptr);
        m_writeHandle = nullptr;
    }
    if (!m_readHandle)
    {
        // Also refreshes m_fileSize, which grows with each write and bounds the entry sizes that
        // VeZippedInputFile accepts.
        m_readHandle = OpenForReading(m_path, &m_fileSize);
        if (!m_readHandle)
            return nullptr;
        if (m_positionsStale)
            FindScannedEntriesAgain();
    }
    return m_readHandle;
}

zipFile VeZipArchive::GetWriteHandle()
{
    if (m_inputCount != 0)
    {
        LogError("Cannot obtain write handle to zip archive.  There are outstanding input files open.", __LINE__);
        return nullptr;
    }
    // The map of scanned entries outlives the handle, so a later read needs no second scan.
    if (m_readHandle)
    {
        unzClose(m_readHandle);
        m_readHandle = nullptr;
    }
    if (!m_writeHandle)
    {
        // Decides between appending and creating; creating over an existing archive would empty
        // it.
        const bool exists = _access(m_path.GetText(), 0) == 0;
        // Entries added after a central directory that breaks off would be
        // lost to every reader: such an archive is left as it is.
        if (exists && !IsDirectoryWhole())
        {
            LogError(VeString("Cannot add entries to zip archive ") + m_path + ": its central directory is damaged",
                     __LINE__);
            return nullptr;
        }
        m_writeHandle = zipOpen(m_path.GetText(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
        if (!m_writeHandle)
        {
            if (exists)
                LogError(VeString("Cannot add entries to zip archive ") + m_path + ": it is not a readable zip file",
                         __LINE__);
            return nullptr;
        }
        // Adding rewrites the central directory elsewhere in the file.
        if (m_scanned)
            m_positionsStale = true;
    }
    return m_writeHandle;
}

// Open files keep their copy of the handle, which is invalid from here on, and the counts are not
// reset. The scanned entries stay as well.
void VeZipArchive::CloseHandles()
{
    if (m_writeHandle)
    {
        if (m_outputCount != 0)
            LogError("Closing zip handles with output files still open.  Trouble may result", __LINE__);
        zipClose(m_writeHandle, nullptr);
        m_writeHandle = nullptr;
    }
    if (m_readHandle)
    {
        if (m_inputCount != 0)
            LogError("Closing zip handles with input files still open.  Trouble may result", __LINE__);
        unzClose(m_readHandle);
        m_readHandle = nullptr;
    }
}

// Needs an open m_readHandle. Runs once per archive, as the flag is set even when the directory
// turns out damaged.
void VeZipArchive::ScanDirectory()
{
    m_scanned = true;
    bool whole = true;
    const uint64_t read = WalkEntries(m_readHandle, &whole, [&](EntryResult entry, const unz_file_info& info,
                                                                const char* name) {
        if (entry == ENTRY_NAME_TOO_LONG)
        {
            VeString message;
            message.Format("Zip archive %s: skipping an entry with a name of %lu bytes", m_path.GetText(),
                           (unsigned long)info.size_filename);
            LogError(message, __LINE__);
            return;
        }
        unz_file_pos position;
        // Stores the place of the record in the central directory together with its index, which
        // FindScannedEntriesAgain compares later.
        if (unzGetFilePos(m_readHandle, &position) == UNZ_OK)
            m_entries.Set(VeString(name), position);
    });
    // Includes the entries skipped for their names, since this number is used as a bound for
    // record indices.
    m_scannedCount = (uint32_t)std::min<uint64_t>(read, UINT32_MAX);
    // A damaged archive must not look whole: what was read stays readable.
    m_damaged = !whole;
    if (m_damaged)
    {
        VeString message;
        message.Format("Zip archive %s is damaged: %llu of its %llu entries could be read", m_path.GetText(),
                       (unsigned long long)read, (unsigned long long)AnnouncedEntries(m_readHandle));
        LogError(message, __LINE__);
    }
}

bool VeZipArchive::IsDirectoryWhole()
{
    // A finished scan has the answer already. Otherwise the directory is walked on a temporary
    // handle, leaving the map and m_scanned as they are, so a pure writer never fills the map.
    if (m_scanned)
        return !m_damaged;
    int64_t size = 0;
    unzFile handle = OpenForReading(m_path, &size);
    if (!handle)
        return true; // not a zip: adding reports that itself
    bool whole = true;
    WalkEntries(handle, &whole, [](EntryResult, const unz_file_info&, const char*) {});
    unzClose(handle);
    return whole;
}

// After entries were added, the entries scanned before keep their names and
// indices but their records lie elsewhere. Only those are looked up again, so
// entries written since stay invisible, as they were before the write.
void VeZipArchive::FindScannedEntriesAgain()
{
    m_positionsStale = false;
    char name[MAX_NAME_LENGTH + 1];
    unz_file_info info;
    uLong index = 0;
    // Appended records follow the old ones: after 3 scanned entries and 2 added ones, indices 0 to
    // 2 are visited and 3 and 4 are not. The index advances on continue too, which keeps it in
    // step with the directory.
    for (int result = unzGoToFirstFile(m_readHandle); result == UNZ_OK && index < m_scannedCount;
         result = unzGoToNextFile(m_readHandle), ++index)
    {
        if (GetCurrentEntry(m_readHandle, &info, name) != ENTRY_OK)
            continue;
        VeHashMap<VeString, unz_file_pos>::Iterator it = m_entries.Find(VeString(name));
        VeHashMap<VeString, unz_file_pos>::Entry* entry = it.Get();
        // The name alone is not enough, since a zip may hold the same name twice; the index picks
        // the record that was stored in the scan.
        if (!entry || entry->value.num_of_file != index)
            continue;
        unz_file_pos position;
        if (unzGetFilePos(m_readHandle, &position) == UNZ_OK && position.num_of_file == index)
            entry->value = position;
    }
}

bool VeZipArchive::FileExists(const VeString& name, VeString* fullPath)
{
    const VeString n = WithSlashes(name);
    if (GetReadHandle())
    {
        if (!m_scanned)
            ScanDirectory();
        // The second lookup finds directories, which zip files store with a trailing slash: asking
        // for models also finds models/.
        if (m_entries.Find(n) == m_entries.End() && m_entries.Find(n + '/') == m_entries.End())
            return false;
        if (fullPath)
            *fullPath = m_path + "/" + n;
        return true;
    }
    // Reached only without a read handle. A name missing from a readable zip is answered with
    // false above and not passed on, unlike in OpenFile.
    VeArchive* fallback = GetFallbackArchive();
    if (!fallback)
    {
        LogError("Couldn't open zip archive for reading!!  FileExists() fails!!", __LINE__);
        return false;
    }
    return fallback->FileExists(m_path + "/" + n, fullPath);
}

VeFile* VeZipArchive::OpenFile(const VeString& name, const VeString& mode)
{
    const VeString n = WithSlashes(name);
    // One matching letter anywhere is enough: "rb" reads and "wb" writes, while "rw" has both and
    // "a" neither, so those two are refused.
    const bool reading = mode.FindFirstOf("rR") >= 0;
    const bool writing = mode.FindFirstOf("wW") >= 0;
    if (reading && writing)
    {
        LogError("Opening a file in a zip archive for reading and writing is not supported", __LINE__);
        return nullptr;
    }
    if (!reading && !writing)
    {
        VeString message;
        message.Format("%s(): Invalid access mode string", "VeZipArchive::OpenFile");
        LogError(message, __LINE__);
        return nullptr;
    }
    VeFile* file = reading ? OpenInputFile(n) : OpenOutputFile(n);
    if (file)
    {
        VeFile::LogFileAccess(m_path + " " + n, VeString("zip_") + mode);
        return file;
    }
    // Takes over failed writes as well as failed reads.
    if (VeArchive* fallback = GetFallbackArchive())
        return fallback->OpenFile(m_path + "/" + n, mode);
    return nullptr;
}

VeFile* VeZipArchive::OpenInputFile(const VeString& name)
{
    unzFile handle = GetReadHandle();
    if (!handle)
        return nullptr;
    if (!m_scanned)
        ScanDirectory();
    VeHashMap<VeString, unz_file_pos>::Iterator it = m_entries.Find(name);
    VeHashMap<VeString, unz_file_pos>::Entry* entry = it.Get();
    if (!entry)
        return nullptr;
    VeZippedInputFile* file = new VeZippedInputFile(this, handle, entry->value, name, m_fileSize);
    // Counted before the check because the destructor counts down in either case; deleting an
    // invalid file then leaves the count right.
    ++m_inputCount;
    if (!file->IsValid())
    {
        delete file;
        return nullptr;
    }
    return file;
}

VeFile* VeZipArchive::OpenOutputFile(const VeString& name)
{
    // The same limit as in GetCurrentEntry, so that an entry written here is not skipped by a
    // later scan. Testing it first also avoids closing the reader for a name that is refused
    // anyway.
    if (name.GetLength() > MAX_NAME_LENGTH)
    {
        VeString message;
        message.Format("Zip entry names are limited to %d bytes; cannot write an entry of %d bytes to %s",
                       MAX_NAME_LENGTH, name.GetLength(), m_path.GetText());
        LogError(message, __LINE__);
        return nullptr;
    }
    zipFile handle = GetWriteHandle();
    if (!handle)
        return nullptr;
    VeZippedOutputFile* file = new VeZippedOutputFile(this, handle, name);
    // Raised before the check for the same reason as m_inputCount.
    ++m_outputCount;
    if (!file->IsValid())
    {
        delete file;
        return nullptr;
    }
    return file;
}

bool VeZipArchive::GetTimeStamp(const VeString& name, int64_t& time)
{
    const VeString n = WithSlashes(name);
    // Opens the entry just for its header. Calling OpenInputFile directly makes the cast valid, as
    // a file from the fallback could be of another type.
    if (VeFile* file = OpenInputFile(n))
    {
        time = static_cast<VeZippedInputFile*>(file)->GetEntryTime();
        delete file;
        return true;
    }
    if (VeArchive* fallback = GetFallbackArchive())
        return fallback->GetTimeStamp(m_path + "/" + n, time);
    return false;
}

void VeZipArchive::OnInputFileClosed()
{
    // Stops at zero, so a surplus call cannot make the count negative and block the other
    // direction.
    if (m_inputCount > 0)
        --m_inputCount;
}

void VeZipArchive::OnOutputFileClosed()
{
    if (m_outputCount > 0)
        --m_outputCount;
}

// --- VeZippedInputFile -----------------------------------------------------------

VeZippedInputFile::VeZippedInputFile(VeZipArchive* archive, unzFile handle, const unz_file_pos& position,
                                     const VeString& name, int64_t maxStoredSize)
    : VeFile(name), m_handle(handle), m_archive(archive)
{
    // Gives GetSize a defined 0 if the entry's information cannot be read.
    memset(&m_info, 0, sizeof(m_info));
    unz_file_pos where = position;
    bool ok = unzGoToFilePos(m_handle, &where) == UNZ_OK &&
              unzGetCurrentFileInfo(m_handle, &m_info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    // Stored data cannot be larger than the archive. The second limit works in 64 bits and so
    // cannot overflow: 99 stored bytes allow at most 100 * 1032 = 103200 uncompressed ones.
    if (ok && ((int64_t)m_info.compressed_size > maxStoredSize ||
               (uint64_t)m_info.uncompressed_size > ((uint64_t)m_info.compressed_size + 1) * MAX_DEFLATE_RATIO))
    {
        VeString message;
        message.Format("Zip entry %s is damaged: its sizes do not fit in the archive", name.GetText());
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        ok = false;
    }
    if (ok && unzOpenCurrentFile(m_handle) == UNZ_OK)
    {
        m_open = true;
        return;
    }
    unzCloseCurrentFile(m_handle);
    m_handle = nullptr;
}

VeZippedInputFile::~VeZippedInputFile()
{
    // The entry is closed before the archive is told, because afterwards the archive may close the
    // shared handle.
    Close();
    if (m_archive)
        m_archive->OnInputFileClosed();
}

// Ends only the entry, as the handle belongs to the archive, and may be called repeatedly. The
// archive still counts the file until it is destroyed, so closing alone does not permit writing.
void VeZippedInputFile::Close()
{
    if (m_handle)
    {
        unzCloseCurrentFile(m_handle);
        m_handle = nullptr;
    }
    m_open = false;
}

int VeZippedInputFile::Read(void* buffer, int count)
{
    if (!m_open)
        return 0;
    // Cast to unsigned, a negative count would become a huge one.
    if (count < 0)
    {
        VeString message;
        message.Format("ERROR reading file: invalid count %d for zip entry %s\n", count, m_fileName.GetText());
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return -1;
    }
    int k = unzReadCurrentFile(m_handle, buffer, (unsigned)count);
    if (k < 0)
        return -1;
    // A short read is fine only at the end of the entry. Reading 100 bytes in steps of 64 gives
    // 64, then 36, then 0; stopping short earlier counts as an error.
    if (k != count && !unzeof(m_handle))
        return -1;
    return k;
}

bool VeZippedInputFile::Write(const void*, int)
{
    return false;
}

bool VeZippedInputFile::Seek(int, int)
{
    return false;
}

int VeZippedInputFile::GetSize()
{
    // Uses the size from the header, which remains known after Close. Sizes above 2147483647 do
    // not fit an int and give -1.
    return m_info.uncompressed_size > (uLong)INT_MAX ? -1 : (int)m_info.uncompressed_size;
}

bool VeZippedInputFile::Flush()
{
    return true;
}

int64_t VeZippedInputFile::GetEntryTime() const
{
    if (!m_open)
        return 0;
    struct tm t;
    memset(&t, 0, sizeof(t));
    t.tm_sec = (int)m_info.tmu_date.tm_sec;
    t.tm_min = (int)m_info.tmu_date.tm_min;
    t.tm_hour = (int)m_info.tmu_date.tm_hour;
    t.tm_mday = (int)m_info.tmu_date.tm_mday;
    t.tm_mon = (int)m_info.tmu_date.tm_mon;
    // minizip holds the full year, struct tm the years since 1900: 2024 becomes 124. Months run
    // from 0 to 11 in both.
    t.tm_year = (int)m_info.tmu_date.tm_year - 1900;
    // Zip times are local and carry no daylight saving flag; -1 leaves that decision to mktime.
    t.tm_isdst = -1;
    return (int64_t)mktime(&t);
}

// --- VeZippedOutputFile ----------------------------------------------------------

VeZippedOutputFile::VeZippedOutputFile(VeZipArchive* archive, zipFile handle, const VeString& name)
    : VeFile(name), m_handle(handle), m_archive(archive)
{
    zip_fileinfo info;
    // If the local time is not available, the date fields stay zero.
    memset(&info, 0, sizeof(info));
    __time64_t now = _time64(nullptr);
    if (const struct tm* local = _localtime64(&now))
    {
        info.tmz_date.tm_sec = (uInt)local->tm_sec;
        info.tmz_date.tm_min = (uInt)local->tm_min;
        info.tmz_date.tm_hour = (uInt)local->tm_hour;
        info.tmz_date.tm_mday = (uInt)local->tm_mday;
        info.tmz_date.tm_mon = (uInt)local->tm_mon;
        info.tmz_date.tm_year = (uInt)local->tm_year + 1900;
    }
    if (zipOpenNewFileInZip(m_handle, name.GetText(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) == ZIP_OK)
    {
        m_open = true;
        return;
    }
    zipCloseFileInZip(m_handle);
    m_handle = nullptr;
}

VeZippedOutputFile::~VeZippedOutputFile()
{
    Close();
    if (m_archive)
        m_archive->OnOutputFileClosed();
}

// Completes the entry by writing out what the compressor still holds. The central directory
// follows only when the archive closes its write handle.
void VeZippedOutputFile::Close()
{
    if (m_handle)
    {
        zipCloseFileInZip(m_handle);
        m_handle = nullptr;
    }
    m_open = false;
}

int VeZippedOutputFile::Read(void*, int)
{
    return -1;
}

bool VeZippedOutputFile::Write(const void* data, int count)
{
    // Refuses negative counts before the cast to unsigned.
    if (!m_open || count < 0)
        return false;
    return zipWriteInFileInZip(m_handle, data, (unsigned)count) == ZIP_OK;
}

bool VeZippedOutputFile::Seek(int, int)
{
    return false;
}

int VeZippedOutputFile::GetSize()
{
    // Does not report the bytes written so far.
    return 0;
}

bool VeZippedOutputFile::Flush()
{
    // Forces nothing out: data may stay in the compressor until Close.
    return true;
}
