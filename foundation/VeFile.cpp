/*
 * Opens, reads and writes disk files through C streams, and passes what the disk cannot supply to
 * the global archive. The text readers are stacked: ReadFileToString builds on ReadTextLines,
 * which builds on ReadFileToBuffer, and that one uses only the virtual Seek, GetSize and Read, so
 * files from an archive pass through the same code. The access log is a single stream shared by
 * the whole program; a VeStandardFile reports to it as it opens, so opens made before logging is
 * enabled leave no line.
 */
#include "foundation/VeFile.h"
#include "foundation/VeArchive.h"
#include "foundation/VeLogManager.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace
{

// Null while logging is off; LogFileAccess tests this on each call.
FILE* g_fileAccessLog = nullptr;

void LogReadError(int error)
{
    VeString message;
    message.Format("ERROR reading file: %s\n", strerror(error));
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
}

} // namespace

// --- VeFile -------------------------------------------------------------------

VeFile::~VeFile()
{
}

bool VeFile::Write(const VeString& text)
{
    return Write(text.GetText(), text.GetLength());
}

VeFile* VeFile::Open(const VeString& name, const VeString& mode)
{
    // The constructor reports failure through IsValid, so a failed object still has to be deleted
    // before the archive is asked.
    VeStandardFile* file = new VeStandardFile(name, mode);
    if (file->IsValid())
        return file;
    delete file;
    if (VeArchive* archive = VeArchive::GetGlobalArchive())
        return archive->OpenFile(name, mode);
    return nullptr;
}

bool VeFile::Exists(const VeString& name)
{
    if (_access(name.GetText(), 0) == 0)
        return true;
    if (VeArchive* archive = VeArchive::GetGlobalArchive())
        return archive->FileExists(name, nullptr);
    return false;
}

bool VeFile::GetTimeStamp(const VeString& name, int64_t& time)
{
    struct _stat64i32 status;
    if (_stat64i32(name.GetText(), &status) == 0)
    {
        time = status.st_mtime;
        return true;
    }
    if (VeArchive* archive = VeArchive::GetGlobalArchive())
        return archive->GetTimeStamp(name, time);
    return false;
}

char* VeFile::ReadFileToBuffer(VeFile* file, int* size)
{
    if (size)
        *size = 0;
    if (!file || !file->IsValid())
        return nullptr;
    // Seeking also clears an end-of-file mark left by earlier reads, which lets GetSize take its
    // short route on a read-only disk file.
    file->Seek(0, 0);
    int n = file->GetSize();
    // GetSize answers -1 for a failure or a length beyond int; the upper limit keeps n + 1 and n +
    // 2 from overflowing.
    if (n < 0 || n > INT_MAX - 2)
    {
        LogReadError(EFBIG);
        return nullptr;
    }
    // One byte more than the size is asked for, so that the read reaches the
    // end; the block has room for that byte and the NUL after it even when a
    // growing file delivers it.
    char* buffer = new char[(size_t)n + 2];
    int count = file->Read(buffer, n + 1);
    if (count < 0)
    {
        delete[] buffer;
        return nullptr;
    }
    // The NUL goes after the bytes delivered, not after n: in text mode the 4 bytes "ab\r\n"
    // arrive as 3.
    buffer[count] = 0;
    if (size)
        *size = count;
    return buffer;
}

// Cuts the buffer at each line end: "a\r\n\nb" gives "a", "" and "b". Lines already in the list
// stay.
bool VeFile::ReadTextLines(VeFile* file, VeStringList& lines)
{
    int size = 0;
    char* buffer = ReadFileToBuffer(file, &size);
    if (!buffer)
        return false;
    int start = 0;
    for (int i = 0; i < size; ++i)
    {
        char c = buffer[i];
        if (c != '\r' && c != '\n')
            continue;
        VeString line;
        if (i > start)
            line.Assign(buffer, start, i - start);
        lines.PushBack(line);
        if (c == '\r' && i + 1 < size && buffer[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line end is a line too; a file that ends in a line end adds no empty
    // one.
    if (start < size)
    {
        VeString line;
        line.Assign(buffer, start, size - start);
        lines.PushBack(line);
    }
    delete[] buffer;
    return true;
}

// Line ends become LF and an unterminated last line gains one: "a\r\nb" comes back as "a\nb\n",
// with a total of 4.
VeString VeFile::ReadFileToString(VeFile* file)
{
    VeStringList lines;
    VeString result;
    if (!ReadTextLines(file, lines))
        return result;
    int total = 0;
    for (const VeString& line : lines)
        total += line.GetLength() + 1;
    if (total == 0)
        return result;
    result.Reserve(total + 1, false);
    for (const VeString& line : lines)
    {
        result += line;
        result += '\n';
    }
    return result;
}

void VeFile::EnableFileAccessLogging(const VeString& path)
{
    // An earlier log is closed first, or its stream would be lost when the pointer is overwritten.
    CloseFileAccessLog();
    if (fopen_s(&g_fileAccessLog, path.GetText(), "wt") != 0)
    {
        g_fileAccessLog = nullptr;
        VeLogManager::GetRef()->Log(VeString("Error opening file access log file ") + path, VE_LOG_ERROR,
                                    __FILE__, __LINE__);
    }
}

void VeFile::CloseFileAccessLog()
{
    if (g_fileAccessLog)
    {
        fclose(g_fileAccessLog);
        g_fileAccessLog = nullptr;
    }
}

void VeFile::LogFileAccess(const VeString& name, const VeString& mode, bool success)
{
    if (!g_fileAccessLog || !success)
        return;
    fprintf(g_fileAccessLog, "%s %s\n", mode.GetText(), name.GetText());
    // Flushed per line so that the entries survive if the program dies later.
    fflush(g_fileAccessLog);
}

// --- VeStandardFile -------------------------------------------------------------

VeStandardFile::VeStandardFile(const VeString& name, const VeString& mode)
    : VeFile(name), m_stream(nullptr), m_readOnly(mode[0] == 'r' && mode.FindFirstOf("+") < 0)
{
    if (fopen_s(&m_stream, name.GetText(), mode.GetText()) != 0)
        m_stream = nullptr;
    m_open = m_stream != nullptr;
    LogFileAccess(name, mode, m_open);
}

VeStandardFile::~VeStandardFile()
{
    Close();
}

// May be called repeatedly; afterwards the cleared m_open makes the other methods return early.
void VeStandardFile::Close()
{
    if (m_stream)
    {
        fclose(m_stream);
        m_stream = nullptr;
    }
    m_open = false;
}

int VeStandardFile::Read(void* buffer, int count)
{
    if (!m_open)
        return 0;
    if (count < 0)
    {
        LogReadError(EINVAL);
        return -1;
    }
    // Cleared so that a stale code from an earlier call is not logged; if fread sets none, EIO
    // stands in.
    errno = 0;
    size_t k = fread(buffer, 1, (size_t)count, m_stream);
    // A short count at the end of the file is a success, not an error.
    if (k == (size_t)count || feof(m_stream))
        return (int)k;
    if (ferror(m_stream))
    {
        LogReadError(errno ? errno : EIO);
        return -1;
    }
    return (int)k;
}

bool VeStandardFile::Write(const void* data, int count)
{
    if (!m_open || count < 0)
        return false;
    return fwrite(data, 1, (size_t)count, m_stream) == (size_t)count;
}

bool VeStandardFile::Seek(int offset, int origin)
{
    if (!m_open)
        return false;
    // The origins 0, 1 and 2 equal SEEK_SET, SEEK_CUR and SEEK_END, so they pass unchanged.
    return fseek(m_stream, offset, origin) == 0;
}

int VeStandardFile::GetSize()
{
    if (!m_open)
        return 0;
    // Short of its end (which the seeks below would clear) and with nothing
    // to write, a stream over a regular file has the file's length as its
    // end: one status call instead of three seeks.
    if (m_readOnly && !feof(m_stream))
    {
        const int64_t length = _filelengthi64(_fileno(m_stream));
        if (length >= 0)
            return length > INT_MAX ? -1 : (int)length;
    }
    // Streams that can write are measured by seeking, which first flushes buffered output so that
    // it is counted.
    long position = ftell(m_stream);
    if (position < 0 || fseek(m_stream, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(m_stream);
    // Restored before the size is checked, so the caller's position is put back even when the size
    // is rejected.
    fseek(m_stream, position, SEEK_SET);
    if (size < 0 || size > INT_MAX)
        return -1;
    return (int)size;
}

bool VeStandardFile::Flush()
{
    return m_open && fflush(m_stream) != EOF;
}
