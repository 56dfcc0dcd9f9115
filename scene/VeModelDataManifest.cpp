/*
 * Turns a manifest's text into entries and finds them again by linear search. Read checks the
 * version line, then alternates between an item line and ReadDependencies, which moves the shared
 * line index past the dependency lines that follow. An item line with the wrong number of tokens
 * is only skipped with a warning, while the other errors reject the manifest as a whole. The
 * manifest owns its entries, so pointers returned by the lookups are good only as long as it
 * lives.
 */
#include "scene/VeModelDataManifest.h"

#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

#include <memory>

namespace
{

const char* const kSyntaxError = "Syntax error in manifest file.";

void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

bool ReadDigest(const VeTextTokens& tokens, uint32_t i, VeMD5Hash& digest)
{
    // A missing token counts as empty.
    return i < tokens.GetCount() && VeMD5Hash::FromHexString(tokens[i].ToString(), digest);
}

} // namespace

VeModelDataManifest::~VeModelDataManifest()
{
    for (VeModelDataManifestEntry* entry : m_entries)
        delete entry;
}

VeModelDataManifest* VeModelDataManifest::Read(VeArchive* archive)
{
    VeTextLines lines;
    {
        // The inner scope closes the file as soon as its lines have been read.
        std::unique_ptr<VeFile> file(archive ? archive->OpenFile("manifest.txt", "r") : nullptr);
        if (!file)
        {
            Log("Couldn't find manifest file in archive.", __LINE__);
            return nullptr;
        }
        if (!lines.Read(file.get(), false))
        {
            Log("Error occurred while reading manifest file.", __LINE__);
            return nullptr;
        }
    }
    if (lines.GetCount() == 0 || lines[0] != "[VeModelData Manifest v1]")
    {
        Log("Unsupported manifest file version.", __LINE__);
        return nullptr;
    }
    std::unique_ptr<VeModelDataManifest> manifest(new VeModelDataManifest());
    VeTextTokens tokens;
    for (uint32_t line = 1; line < lines.GetCount();)
    {
        VeTextLines::Split(lines[line], false, tokens);
        const uint32_t count = tokens.GetCount();
        if (count < 3 || count > 6)
        {
            Log("Malformed line in object manifest file.", __LINE__, VE_LOG_WARNING);
            ++line;
            continue;
        }
        VeModelDataManifestEntry* entry = new VeModelDataManifestEntry();
        // The manifest takes the entry before it is filled in, so an early return, which destroys
        // the manifest, deletes the entry too.
        manifest->m_entries.PushBack(entry);
        entry->name = tokens[1].ToString();
        entry->file = tokens[2].ToString();
        // A line of three tokens passes the count test but has no digest, so it fails here and
        // ends the load, whereas a line of two is merely skipped.
        if (!ReadDigest(tokens, 3, entry->digest))
        {
            Log(kSyntaxError, __LINE__);
            return nullptr;
        }
        // Reading goes on with the first line after the item that is not a
        // dependency line; the item's tokens are kept apart meanwhile.
        const VeTextToken type = tokens[0];
        VeTextToken usage = {nullptr, 0}, form = {nullptr, 0};
        if (count >= 5)
            usage = tokens[4];
        if (count == 6)
            form = tokens[5];
        ++line;
        if (!ReadDependencies(lines, line))
        {
            Log(kSyntaxError, __LINE__);
            return nullptr;
        }
        if (type == "VB")
            entry->type = VeModelDataItem::VB;
        else if (type == "IB")
            entry->type = VeModelDataItem::IB;
        else if (type == "ADB")
            entry->type = VeModelDataItem::ADB;
        else if (type == "TEX")
            entry->type = VeModelDataItem::TEX;
        else
        {
            Log("Unknown item type: " + type.ToString(), __LINE__);
            return nullptr;
        }
        // Other types may carry a fifth and sixth token; these are ignored.
        if (entry->type != VeModelDataItem::ADB)
            continue;
        if (count < 5)
        {
            Log("Missing usage field for ADB", __LINE__);
            return nullptr;
        }
        entry->usage = usage.ToString();
        // With five tokens the block stays binary, the entry's default; a sixth must be exactly
        // TEXT or BINARY.
        if (count == 6)
        {
            if (form == "TEXT")
                entry->isText = true;
            else if (form != "BINARY")
            {
                Log("Unkown ADB parameter: " + form.ToString(), __LINE__);
                return nullptr;
            }
        }
    }
    return manifest.release();
}

bool VeModelDataManifest::ReadDependencies(const VeTextLines& lines, uint32_t& line)
{
    VeTextTokens tokens;
    for (; line < lines.GetCount(); ++line)
    {
        VeTextLines::Split(lines[line], false, tokens);
        if (tokens[0] != "DEP")
            return true;
        // The digest only has to parse; neither it nor the names after it are kept.
        VeMD5Hash digest;
        if (!ReadDigest(tokens, 1, digest))
            return false;
    }
    return true;
}

// Read does not reject duplicate names, so the earliest line wins.
VeModelDataManifestEntry* VeModelDataManifest::FindItem(const VeModelDataManifest* manifest, const VeString& name)
{
    if (manifest)
        for (VeModelDataManifestEntry* entry : manifest->m_entries)
            if (entry->name == name)
                return entry;
    return nullptr;
}

VeModelDataManifestEntry* VeModelDataManifest::FindADB(const VeModelDataManifest* manifest, const VeString& usage)
{
    if (manifest)
        for (VeModelDataManifestEntry* entry : manifest->m_entries)
            if (entry->type == VeModelDataItem::ADB && entry->usage == usage)
                return entry;
    return nullptr;
}
