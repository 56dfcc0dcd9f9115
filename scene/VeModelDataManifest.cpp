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

// Token i of tokens, or an empty string when there are fewer.
VeString Token(const VeStringList& tokens, uint32_t i)
{
    for (const VeString& token : tokens)
        if (i-- == 0)
            return token;
    return VeString();
}

} // namespace

VeModelDataManifest::~VeModelDataManifest()
{
    for (VeModelDataManifestEntry* entry : m_entries)
        delete entry;
}

VeModelDataManifest* VeModelDataManifest::Read(VeArchive* archive)
{
    VeStringList lines;
    {
        std::unique_ptr<VeFile> file(archive ? archive->OpenFile("manifest.txt", "r") : nullptr);
        if (!file)
        {
            Log("Couldn't find manifest file in archive.", __LINE__);
            return nullptr;
        }
        if (!VeFile::ReadTextLines(file.get(), lines))
        {
            Log("Error occurred while reading manifest file.", __LINE__);
            return nullptr;
        }
    }
    if (lines.IsEmpty() || lines.GetFirst()->value != "[VeModelData Manifest v1]")
    {
        Log("Unsupported manifest file version.", __LINE__);
        return nullptr;
    }
    std::unique_ptr<VeModelDataManifest> manifest(new VeModelDataManifest());
    const LineIterator end = static_cast<const VeStringList&>(lines).End();
    LineIterator line = static_cast<const VeStringList&>(lines).Begin();
    ++line;
    while (line != end)
    {
        const VeStringList tokens = line->Split(" ");
        const uint32_t count = tokens.GetCount();
        if (count < 3 || count > 6)
        {
            Log("Malformed line in object manifest file.", __LINE__, VE_LOG_WARNING);
            ++line;
            continue;
        }
        VeModelDataManifestEntry* entry = new VeModelDataManifestEntry();
        manifest->m_entries.PushBack(entry);
        entry->name = Token(tokens, 1);
        entry->file = Token(tokens, 2);
        if (!VeMD5Hash::FromHexString(Token(tokens, 3), entry->digest))
        {
            Log(kSyntaxError, __LINE__);
            return nullptr;
        }
        // Reading goes on with the first line after the item that is not a
        // dependency line.
        ++line;
        if (!ReadDependencies(line, end))
        {
            Log(kSyntaxError, __LINE__);
            return nullptr;
        }
        const VeString type = tokens.GetFirst()->value;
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
            Log("Unknown item type: " + type, __LINE__);
            return nullptr;
        }
        if (entry->type != VeModelDataItem::ADB)
            continue;
        if (count < 5)
        {
            Log("Missing usage field for ADB", __LINE__);
            return nullptr;
        }
        entry->usage = Token(tokens, 4);
        if (count == 6)
        {
            const VeString form = Token(tokens, 5);
            if (form == "TEXT")
                entry->isText = true;
            else if (form != "BINARY")
            {
                Log("Unkown ADB parameter: " + form, __LINE__);
                return nullptr;
            }
        }
    }
    return manifest.release();
}

bool VeModelDataManifest::ReadDependencies(LineIterator& line, const LineIterator& end)
{
    for (; line != end; ++line)
    {
        const VeStringList tokens = line->Split(" ");
        if (tokens.GetFirst()->value != "DEP")
            return true;
        VeMD5Hash digest;
        if (!VeMD5Hash::FromHexString(Token(tokens, 1), digest))
            return false;
    }
    return true;
}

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
