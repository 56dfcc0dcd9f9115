/*
 * Loads, saves and edits a map from names to shared animation curves that is kept on disk as a zip
 * archive. Loading reads the manifest first, since its version line decides where the streams are,
 * collects the curves in a local list and changes the map only after the last one was read. Saving
 * walks the map once for the manifest and once for the streams; in the packed layout nothing but
 * this common order ties a name to its stream. A read-ahead wrapper serves the packed streams from
 * a buffer.
 */
#include "scene/VeAnimationSet.h"

#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "foundation/VeZipArchive.h"
#include "scene/VeAnimationCurveSerializer.h"
#include "scene/VeTextLines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The first manifest line must equal one of these two strings exactly; LoadFile refuses anything
// else.
const char* const kVersion10 = "[VeAnimationSet Manifest v1.0]";
const char* const kVersion11 = "[VeAnimationSet Manifest v1.1]";
const char* const kManifest = "manifest.txt";
const char* const kPacked = "PackedAnimation";

void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// Deleting the holder's file is what ends the use of an archive member, so the scopes of these
// holders decide when the next member may be opened.
typedef std::unique_ptr<VeFile> FileHolder;

// Reads a file ahead in large pieces, so that the many small reads of
// back-to-back curve streams do not each reach the zip reader.
class ReadAheadFile : public VeFile
{
public:
    // The wrapped file is borrowed and must outlive this object. Bytes buffered here have already
    // been taken from it, so it must not be read directly in the meantime.
    explicit ReadAheadFile(VeFile* file) : VeFile(file->GetFileName()), m_file(file), m_start(0), m_end(0)
    {
        m_open = true;
    }

    using VeFile::Write;
    // Closes the wrapper only; the wrapped file is left to its owner.
    void Close() override { m_open = false; }
    // Fills the request across as many refills as it takes: with 3 bytes left in the buffer, a
    // request for 8 copies 3, refills and copies 5. A count below the request therefore means the
    // end of the file or an error.
    int Read(void* buffer, int count) override
    {
        if (!m_open)
            return 0;
        if (count < 0)
            return -1;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        int done = 0;
        while (done < count)
        {
            if (m_start == m_end)
            {
                const int got = m_file->Read(m_buffer, sizeof(m_buffer));
                // Bytes already copied are reported before the error; a later call that needs new
                // data asks the wrapped file again.
                if (got < 0)
                    return done ? done : -1;
                if (got == 0)
                    break;
                // The buffer is refilled only when it is empty, so the new bytes start at 0 and
                // overwrite nothing unread.
                m_start = 0;
                m_end = got;
            }
            const int n = std::min(count - done, m_end - m_start);
            std::memcpy(out + done, m_buffer + m_start, static_cast<size_t>(n));
            m_start += n;
            done += n;
        }
        return done;
    }
    bool Write(const void*, int) override { return false; }
    bool Seek(int, int) override { return false; }
    // The size of the whole wrapped file, not of the rest. The curve reader compares its counts
    // with it, so for a stream inside the packed member that check is an upper bound.
    int GetSize() override { return m_file->GetSize(); }
    bool Flush() override { return true; }

private:
    VeFile* m_file;
    int m_start;
    int m_end;
    uint8_t m_buffer[64 * 1024];
};

} // namespace

VeAnimationSet::VeAnimationSet() : m_curves(8, 0.5f) {}

VeAnimationSet::~VeAnimationSet()
{
    VeToluaObjectDied(this);
}

VeAnimationSet* VeAnimationSet::CreateFromFile(const VeString& fileName)
{
    VeAnimationSet* set = new VeAnimationSet();
    if (set->LoadFile(fileName))
        return set;
    delete set;
    return nullptr;
}

// Works in three stages: manifest, curves, map. All returns of false lie before the first change
// to m_curves, which is what leaves the set untouched by a failed load; keep new checks ahead of
// the final loop.
bool VeAnimationSet::LoadFile(const VeString& fileName)
{
    VeZipArchive archive(fileName);
    const VeString& path = archive.GetName();
    VeTextLines lines;
    {
        // The inner scope closes the manifest before a curve member is opened.
        FileHolder manifest(archive.OpenFile(kManifest, "r"));
        if (!manifest)
        {
            Log("Couldn't find manifest file in: " + fileName, __LINE__);
            return false;
        }
        // A manifest that cannot be read has no version line.
        lines.Read(manifest.get(), false);
    }
    const bool packed = lines.GetCount() > 0 && lines[0] == kVersion11;
    if (lines.GetCount() == 0 || (!packed && lines[0] != kVersion10))
    {
        Log("Missing or illegal manifest file version string. (You might need a new engine build)", __LINE__);
        return false;
    }
    // One member is open at a time: the packed member stays open while its
    // streams are read; version 1.0 members are opened and closed in turn.
    FileHolder packedFile;
    if (packed)
    {
        packedFile.reset(archive.OpenFile(kPacked, "r"));
        if (!packedFile)
        {
            Log("Unable to open packed animation file in animation set.", __LINE__);
            return false;
        }
    }

    // Declared after packedFile, so that on an early return the wrapper is destroyed before the
    // file it points to.
    std::unique_ptr<ReadAheadFile> stream(packed ? new ReadAheadFile(packedFile.get()) : nullptr);
    std::vector<std::pair<VeString, VeCountedPtr<VeAnimationCurve>>> loaded;
    VeTextTokens tokens;
    for (uint32_t line = 1; line < lines.GetCount(); ++line)
    {
        VeTextLines::Split(lines[line], false, tokens);
        const VeString name = tokens[0].ToString();
        VeAnimationCurve* curve = nullptr;
        if (packed)
        {
            // Packed streams carry no names, so the n-th name belongs to the n-th stream. The load
            // stops at a bad stream because the start of the next one is then unknown.
            curve = VeAnimationCurveSerializer::Read(stream.get());
            if (!curve)
            {
                Log("Error reading animation curve named: " + name + " in: " + path, __LINE__);
                return false;
            }
        }
        else
        {
            if (tokens.GetCount() < 2)
            {
                Log("Syntax error in manifest file for: " + path, __LINE__);
                return false;
            }
            // The first token names the curve and the last one its member: "walk walk.an" loads
            // walk.an as the curve walk.
            const VeString member = tokens.Back().ToString();
            FileHolder file(archive.OpenFile(member, "r"));
            if (!file)
            {
                Log("Error opening animation curve file: " + member + " in: " + path, __LINE__);
                return false;
            }
            curve = VeAnimationCurveSerializer::Read(file.get());
            if (!curve)
            {
                Log("Error reading animation curve file: " + member + " in: " + path, __LINE__);
                return false;
            }
        }
        // The raw curve goes into a counted handle at once, so a failure on a later line releases
        // the curves read so far.
        loaded.emplace_back(name, VeCountedPtr<VeAnimationCurve>(curve));
    }
    // The wrapper goes first because it holds a plain pointer to the packed file.
    stream.reset();
    packedFile.reset();

    for (const auto& entry : loaded)
    {
        bool inserted = false;
        // Insert leaves an existing entry alone and returns its position, so the replacement is
        // done by hand below. This also covers a name listed twice in one manifest: the later
        // curve wins.
        CurveMap::Iterator it = m_curves.Insert(entry.first, entry.second, &inserted);
        if (!inserted)
        {
            it.Get()->value = entry.second;
            Log("Multiple curves found with name: " + entry.first, __LINE__, VE_LOG_WARNING);
        }
    }
    return true;
}

// The manifest is finished and closed before the streams are begun. The set is not changed in
// between, so both walks meet the curves in the same order.
bool VeAnimationSet::SaveToFile(const VeString& fileName, bool packed) const
{
    std::unique_ptr<VeZipArchive> archive(VeZipArchive::CreateNew(fileName));
    if (!archive)
    {
        Log("Couldn't open animation set file " + fileName + " for writing", __LINE__);
        return false;
    }
    const VeString& path = archive->GetName();
    {
        FileHolder manifest(archive->OpenFile(kManifest, "w"));
        if (!manifest)
        {
            Log("Error creating manifest file in archive: " + path, __LINE__);
            return false;
        }
        bool ok = manifest->Write(VeString(packed ? kVersion11 : kVersion10) + "\n");
        // The ok condition ends the walk at the first failed write, and the break ends it after
        // the last entry.
        for (CurveMap::Iterator it = m_curves.Begin(); ok;)
        {
            const CurveMap::Entry* entry = it.Next();
            if (!entry)
                break;
            // For a curve walk, the packed manifest gets the line "walk" and the other one "walk
            // walk.an", the two tokens that LoadFile takes apart.
            ok = manifest->Write(packed ? entry->key + "\n" : entry->key + " " + entry->key + ".an\n");
        }
        if (!ok)
        {
            Log("I/O error while creating manifest in archive: " + path, __LINE__);
            return false;
        }
    }
    if (packed)
    {
        FileHolder file(archive->OpenFile(kPacked, "w"));
        if (!file)
        {
            Log(VeString("Unable to create file '") + kPacked + "' in animation set archive.", __LINE__);
            return false;
        }
        // This must walk the map exactly as the manifest loop does; sorting or skipping entries
        // here alone would give curves the wrong names on loading.
        for (CurveMap::Iterator it = m_curves.Begin(); const CurveMap::Entry* entry = it.Next();)
        {
            if (!VeAnimationCurveSerializer::Write(entry->value.get(), file.get()))
            {
                Log("I/O error writing curve to file in archive: " + fileName, __LINE__);
                return false;
            }
        }
        return true;
    }
    for (CurveMap::Iterator it = m_curves.Begin(); const CurveMap::Entry* entry = it.Next();)
    {
        const VeString member = entry->key + ".an";
        // The holder lives for one round, so each member is closed before the next is created.
        FileHolder file(archive->OpenFile(member, "w"));
        if (!file)
        {
            Log("Couldn't create curve file: " + member + " in archive: " + fileName, __LINE__);
            return false;
        }
        if (!VeAnimationCurveSerializer::Write(entry->value.get(), file.get()))
        {
            Log("I/O error creating file: " + member + " in archive: " + fileName, __LINE__);
            return false;
        }
    }
    return true;
}

// Unlike LoadFile and AddCurvesFromSet, this keeps the present curve when the name is taken. Empty
// handles are refused because saving and GetMaxAnimationLength use the stored curves without
// testing them.
bool VeAnimationSet::AddCurve(const VeString& name, VeCountedPtr<VeAnimationCurve> curve)
{
    if (!curve.IsValid())
    {
        Log("Attempted to add an empty curve named: " + name + " to the animation set.", __LINE__);
        return false;
    }
    bool inserted = false;
    m_curves.Insert(name, curve, &inserted);
    if (!inserted)
    {
        Log("Attempted to add a second curve named: " + name + " to the animation set.", __LINE__);
        return false;
    }
    return true;
}

void VeAnimationSet::AddCurvesFromSet(const VeAnimationSet& other)
{
    // Merging a set into itself would change nothing, but would walk the map
    // it writes.
    if (&other == this)
        return;
    for (CurveMap::Iterator it = other.m_curves.Begin(); const CurveMap::Entry* entry = it.Next();)
        m_curves[entry->key] = entry->value;
}

bool VeAnimationSet::RemoveCurve(const VeString& name)
{
    return m_curves.Erase(name);
}

// Returns a handle of its own, so the curve stays alive even if it is removed from the set or
// replaced afterwards.
VeCountedPtr<VeAnimationCurve> VeAnimationSet::GetCurve(const VeString& name) const
{
    CurveMap::Iterator it = m_curves.Find(name);
    return it == m_curves.End() ? VeCountedPtr<VeAnimationCurve>() : it.Get()->value;
}

VeStringList VeAnimationSet::GetAllCurveNames() const
{
    VeStringList names;
    for (CurveMap::Iterator it = m_curves.Begin(); const CurveMap::Entry* entry = it.Next();)
        names.PushBack(entry->key);
    return names;
}

// The maximum starts at 0, so a negative length would not show in the result.
float VeAnimationSet::GetMaxAnimationLength() const
{
    float length = 0.0f;
    for (CurveMap::Iterator it = m_curves.Begin(); const CurveMap::Entry* entry = it.Next();)
        length = std::max(length, entry->value->GetAnimationLength());
    return length;
}
