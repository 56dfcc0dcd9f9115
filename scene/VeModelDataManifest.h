#pragma once
// "manifest.txt" of an object archive: one item line per vertex buffer,
// index buffer, texture or application data block,
//   TYPE NAME FILE DIGEST [USAGE [TEXT|BINARY]]
// each optionally followed by dependency lines "DEP DIGEST NAME...". Reading
// the manifest loads no item.

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeList.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeString.h"
#include "scene/VeModelDataItem.h"
#include "scene/VeTextLines.h"

class VeArchive;

class VeModelDataManifestEntry
{
public:
    VeModelDataManifestEntry() : type(VeModelDataItem::VB), isText(false) {}

    // A counted copy of the item; empty until it is loaded.
    VeCountedPtr<VeModelDataItem> GetItem() const { return item; }

    int32_t type;
    VeString name;
    VeString file;
    VeMD5Hash digest;
    VeCountedPtr<VeModelDataItem> item;
    VeString usage; // ADB only
    bool isText;    // ADB only
};

class VeModelDataManifest
{
public:
    VeModelDataManifest() {}
    // Deletes the entries, releasing their items.
    ~VeModelDataManifest();

    // The manifest of the archive, or null after logging.
    static VeModelDataManifest* Read(VeArchive* archive);
    // Consumes the "DEP" lines from lines[line] on, leaving line on the
    // first other line; false when a dependency digest is invalid.
    static bool ReadDependencies(const VeTextLines& lines, uint32_t& line);
    // The first entry of that name, or null.
    static VeModelDataManifestEntry* FindItem(const VeModelDataManifest* manifest, const VeString& name);
    // The first ADB entry of that usage, or null.
    static VeModelDataManifestEntry* FindADB(const VeModelDataManifest* manifest, const VeString& usage);

    uint32_t GetNumEntries() const { return m_entries.GetCount(); }
    VeModelDataManifestEntry* GetEntry(uint32_t i) const { return i < m_entries.GetCount() ? m_entries[i] : nullptr; }

private:
    VeModelDataManifest(const VeModelDataManifest&) = delete;
    VeModelDataManifest& operator=(const VeModelDataManifest&) = delete;

    VeArray<VeModelDataManifestEntry*> m_entries;
};
