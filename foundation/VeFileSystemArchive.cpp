/*
 * Serves names from a directory and picks the archive class for a path. A lookup joins root and
 * name, tries the disk, then asks the global archive for the joined path. Since the global archive
 * may itself be one of these objects, GetFallbackArchive guards against an archive asking itself.
 */
#include "foundation/VeFileSystemArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeZipArchive.h"

#include <windows.h>

namespace
{

// For "DATA.ZIP" and ".zip", start is 8 - 4 = 4; a text shorter than the suffix gives a negative
// start and is never indexed.
bool EndsWithIgnoringCase(const VeString& text, const char* suffix)
{
    const int n = (int)strlen(suffix);
    const int start = text.GetLength() - n;
    return start >= 0 && VeString(text.GetText() + start).Compare(suffix, false) == 0;
}

} // namespace

VeArchive* VeArchive::CreateArchive(const VeString& path)
{
    if (EndsWithIgnoringCase(path, ".zip") || EndsWithIgnoringCase(path, ".karvo"))
        return new VeZipArchive(path);
    return new VeFileSystemArchive(path);
}

VeFileSystemArchive::VeFileSystemArchive(const VeString& root) : m_root(root)
{
    // Done before the test below, so that a root ending in '\' does not get a second separator.
    m_root.Replace("\\", "/");
    if (!m_root.IsEmpty() && m_root[m_root.GetLength() - 1] != '/')
        m_root += '/';
}

// Null when this is the global archive, which would otherwise call itself without end.
VeArchive* VeFileSystemArchive::GetFallbackArchive() const
{
    VeArchive* global = VeArchive::GetGlobalArchive();
    return global != this ? global : nullptr;
}

bool VeFileSystemArchive::FileExists(const VeString& name, VeString* fullPath)
{
    const VeString full = m_root + name;
    bool found = _access(full.GetText(), 0) == 0;
    if (!found)
    {
        VeArchive* fallback = GetFallbackArchive();
        found = fallback && fallback->FileExists(full, nullptr);
    }
    if (found && fullPath)
        *fullPath = full;
    return found;
}

VeFile* VeFileSystemArchive::OpenFile(const VeString& name, const VeString& mode)
{
    // Failure, such as an existing directory, is of no concern here.
    if (mode.FindFirstOf("wW") >= 0 && !m_root.IsEmpty())
        _mkdir(m_root.GetText());
    const VeString full = m_root + name;
    // Built directly because VeFile::Open consults the global archive itself, which could lead
    // straight back here.
    VeStandardFile* file = new VeStandardFile(full, mode);
    if (file->IsValid())
        return file;
    delete file;
    if (VeArchive* fallback = GetFallbackArchive())
        return fallback->OpenFile(full, mode);
    return nullptr;
}

bool VeFileSystemArchive::GetTimeStamp(const VeString& name, int64_t& time)
{
    const VeString full = m_root + name;
    // VeFile::GetTimeStamp tries the disk, then the global archive, so it serves only when that
    // archive is another object or absent.
    if (GetFallbackArchive() || !VeArchive::GetGlobalArchive())
        return VeFile::GetTimeStamp(full, time);
    // This archive is the global one: disk only.
    struct _stat64i32 status;
    if (_stat64i32(full.GetText(), &status) != 0)
        return false;
    time = status.st_mtime;
    return true;
}
