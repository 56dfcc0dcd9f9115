#include "EffectManager/VeShaderCache.h"
#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{

void LogCacheError(const char* what, const VeString& name, int line)
{
    VeLogManager::GetRef()->Log(VeString(what) + name + " in shader cache.", VE_LOG_ERROR, __FILE__, line);
}

void AppendRange(VeString& out, const VeString& text, int start, int count)
{
    if (count > 0)
        out.Append(text, start, count);
}

} // namespace

VeShaderCache::VeShaderCache(VeArchive* root) : m_root(root) {}

VeShaderCache::~VeShaderCache()
{
    delete m_root;
}

VeString VeShaderCache::GetFileName(const VeString& prefix, const VeMD5Hash& digest)
{
    return prefix + "_" + digest.ToHexString();
}

VeCountedPtr<VeMemoryBuffer> VeShaderCache::Load(const VeString& prefix, const VeMD5Hash& digest)
{
    const VeString name = GetFileName(prefix, digest);
    if (!m_root)
        return VeCountedPtr<VeMemoryBuffer>();
    // A hit is opened at once; only a file that does not open is looked up,
    // to tell a miss from an entry that cannot be opened.
    VeFile* file = m_root->OpenFile(name, "rb");
    if (!file && !m_root->FileExists(name, nullptr))
        return VeCountedPtr<VeMemoryBuffer>();
    if (!file)
    {
        LogCacheError("Failed to open file: ", name, __LINE__);
        return VeCountedPtr<VeMemoryBuffer>();
    }
    const int size = file->GetSize();
    VeMemoryBuffer* buffer = size >= 0 ? VeMemoryBuffer::Allocate(size) : nullptr;
    // A short read is a miss: the caller compiles and stores a sound file.
    if (!buffer || file->Read(buffer->GetData(), size) != size)
    {
        delete buffer;
        delete file;
        LogCacheError("Failed to read file: ", name, __LINE__);
        return VeCountedPtr<VeMemoryBuffer>();
    }
    delete file;
    return VeCountedPtr<VeMemoryBuffer>(buffer);
}

void VeShaderCache::Store(const VeString& prefix, const VeMD5Hash& digest, const void* data, int size)
{
    const VeString name = GetFileName(prefix, digest);
    // Disk only: the directory archive would fall back to the global
    // archive, which must never receive cache files.
    const VeString directory = m_root ? m_root->GetName() : VeString();
    if (!directory.IsEmpty())
        _mkdir(directory.GetText());
    const VeString path = directory + name;
    VeString temporary;
    temporary.Format("%s.%d.tmp", path.GetText(), (int)_getpid());

    // The bytes reach the final name only once they are all written, so an
    // interrupted or failed write never leaves a truncated entry behind.
    VeStandardFile* file = new VeStandardFile(temporary, "wb");
    if (!file->IsValid())
    {
        delete file;
        LogCacheError("Failed to open file: ", name, __LINE__);
        return;
    }
    bool written = size >= 0 && (size == 0 || data) && file->Write(data, size) && file->Flush();
    delete file;
    if (written)
        written = rename(temporary.GetText(), path.GetText()) == 0;
    if (!written)
    {
        remove(temporary.GetText());
        LogCacheError("Failed to write file: ", name, __LINE__);
    }
}

void VeShaderCache::ComputeDigest(const VeString& text, VeMD5Hash& digest)
{
    const VeString stripped = StripForDigest(text);
    VeMD5Hash::Compute(stripped.GetText(), stripped.GetLength(), digest);
}

VeString VeShaderCache::StripForDigest(const VeString& text)
{
    const char* p = text.GetText();
    const int length = text.GetLength();
    VeString out;
    out.Reserve(length + 1, false);
    int start = 0; // first character of the run not yet copied
    for (int i = 0; i < length;)
    {
        const char c = p[i];
        if (c == '\r')
        {
            AppendRange(out, text, start, i - start);
            start = ++i;
        }
        else if (c == '#' && length - i > 4 && memcmp(p + i + 1, "line", 4) == 0)
        {
            AppendRange(out, text, start, i - start);
            const char* feed = (const char*)memchr(p + i, '\n', length - i);
            i = feed ? int(feed - p) + 1 : length;
            start = i;
        }
        else
        {
            ++i;
        }
    }
    AppendRange(out, text, start, length - start);
    return out;
}
