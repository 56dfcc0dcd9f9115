/*
 * Loads a particle archive into named systems and passes draw, update and buffer calls on to them.
 * LoadArchive works in a fixed order: the particle text is read, the texture table is filled, the
 * parser drives a builder made for this group, and only then are the systems initialized. The
 * texture map and the builder are locals of LoadArchive, so neither outlasts a load. While a draw
 * runs, the group is the object manager's current object and m_currentSystem is the system at
 * work; both are set back to null afterwards.
 */
#include "ParticleSystem/VeParticleGroup.h"

#include <memory>

#include "ParticleSystem/VeParticleBuilder.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeZipArchive.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeModelData.h"
#include "scene/VeModelDataItem.h"
#include "scene/VeModelDataManifest.h"
#include "scene/VeObjectManager.h"
#include "scene/VeObjectUtils.h"

namespace
{
// The caller passes its own __LINE__, because the macro used in here would give the same line for
// every message.
void LogError(const VeString& message, int line)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
}
} // namespace

// Grows or shrinks to count slots, each owned through a raw pointer. Surplus slots are deleted
// before the array shrinks, since their pointers are lost afterwards, and added ones start as
// empty lists. Going from 2 to 4 keeps slots 0 and 1 and makes 2 and 3; the destructor passes 0 to
// free them all.
void VeParticleTextureMap::Resize(uint32_t count)
{
    for (uint32_t i = count; i < m_slots.GetCount(); ++i)
        delete m_slots[i];
    const uint32_t old = m_slots.GetCount();
    m_slots.Resize(count);
    for (uint32_t i = old; i < count; ++i)
        m_slots[i] = new Slot();
}

// Works in two passes: the text is split and checked completely, then the textures are made and
// put into their slots. The file must exist but may hold no entries, which leaves the map as it
// was. A failure in the second pass leaves the slots filled up to that point, and the destructor
// frees them.
bool VeParticleTextureMap::Read(VeArchive* archive)
{
    const VeString& archiveName = archive->GetName();
    VeStringList lines;
    {
        std::unique_ptr<VeFile> file(archive->OpenFile("texturemapping.txt", "r"));
        if (!file)
        {
            LogError("Error opening texture remapping file in archive \"" + archiveName + "\"",
                     __LINE__);
            return false;
        }
        const bool read = VeFile::ReadTextLines(file.get(), lines);
        file->Close();
        if (!read)
        {
            LogError("Error reading texture remapping data from " + archiveName, __LINE__);
            return false;
        }
    }

    // Split every non-empty line first, so the slots can number the largest
    // index + 1 whatever order the lines come in.
    struct Line
    {
        VeString text;
        int index;
        VeString slotName;
        VeString textureName;
    };
    VeArray<Line> entries;
    int largest = -1;
    for (VeStringList::Iterator it = lines.Begin(); it != lines.End(); ++it)
    {
        const VeString& text = *it;
        if (text.IsEmpty())
            continue;
        VeStringList fields = text.Split(" ");
        // A line needs an index, a slot name and a texture name in this order; further fields are
        // ignored.
        if (fields.GetCount() < 3)
        {
            LogError("Invalid texture remapping line " + text + " in archive " + archiveName, __LINE__);
            return false;
        }
        VeStringList::Iterator field = fields.Begin();
        Line line;
        line.text = text;
        // Text that does not convert counts as index 0, so the range test below refuses negative
        // numbers only.
        if (!field->ToInt(&line.index))
            line.index = 0;
        ++field;
        line.slotName = *field;
        ++field;
        line.textureName = *field;
        if (line.index < 0)
        {
            LogError("Invalid texture remapping line " + text + " in archive " + archiveName, __LINE__);
            return false;
        }
        if (line.index > largest)
            largest = line.index;
        entries.PushBack(line);
    }
    // Without entries there is nothing to look up, so the archive's model data is not loaded at
    // all.
    if (entries.GetCount() == 0)
        return true;

    // Held until the function returns, because the textures below are created from entries of its
    // manifest.
    std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(archive, false));
    if (!data || !data->manifest)
    {
        LogError("Error loading textures from " + archiveName, __LINE__);
        return false;
    }
    // Lines with the indices 2 and 0 give largest = 2 and so three slots, with slot 1 left empty.
    Resize((uint32_t)largest + 1);
    for (uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        const Line& line = entries[i];
        VeModelDataManifestEntry* found = nullptr;
        // Stops at the first texture entry of that name; an entry of another type with the same
        // name is passed over.
        for (uint32_t e = 0; e < data->manifest->GetNumEntries() && !found; ++e)
        {
            VeModelDataManifestEntry* entry = data->manifest->GetEntry(e);
            if (entry->type == VeModelDataItem::TEX && entry->name == line.textureName)
                found = entry;
        }
        if (!found)
        {
            LogError("Can't find referenced texture " + line.text + " in archive " + archiveName, __LINE__);
            return false;
        }
        VeParticleTexturePair pair;
        pair.name = line.slotName;
        pair.texture = VeObjectUtils::CreateGPUTexture(found, archiveName, archive);
        if (!pair.texture.IsValid())
        {
            LogError("Could not create texture for particle system", __LINE__);
            return false;
        }
        // The index lies between 0 and largest here, so the slot exists. Lines sharing an index
        // add to the same list in file order.
        m_slots[(uint32_t)line.index]->PushBack(pair);
    }
    return true;
}

VeParticleGroup::VeParticleGroup(const VeString& name)
    : VeObject(name), m_bufferManager(nullptr), m_visible(false), m_currentSystem(nullptr)
{
}

VeParticleGroup::~VeParticleGroup()
{
    Clear();
}

// The buffer manager is stored before loading, so that a later Reload can use it again. When
// loading fails, deleting the group also deletes the systems that were added before the failure.
VeParticleGroup* VeParticleGroup::CreateFromFile(VeParticleBufferManager* bufferManager, const VeString& name,
                                                 const VeString& archiveFileName,
                                                 VeCountedPtr<VeAnimationSet> animationSet)
{
    VeParticleGroup* group = new VeParticleGroup(name);
    group->m_bufferManager = bufferManager;
    if (!group->LoadArchive(archiveFileName, animationSet, bufferManager))
    {
        LogError("Problems initializing particle group.", __LINE__);
        delete group;
        return nullptr;
    }
    return group;
}

// The old systems go first, since AddParticleSystem refuses a name that is still held and the new
// archive may use the same names. The old content is therefore lost even when loading fails. The
// second Clear removes what a failed load has added, which leaves an empty group.
bool VeParticleGroup::Reload(const VeString& archiveFileName, VeCountedPtr<VeAnimationSet> animationSet)
{
    Clear();
    if (LoadArchive(archiveFileName, animationSet, m_bufferManager))
        return true;
    Clear();
    return false;
}

// Adds to whatever the group already holds. Systems added before a failure stay in it, and the
// cleanup is left to CreateFromFile and Reload. bufferManager is handed to the builder and not
// stored here.
bool VeParticleGroup::LoadArchive(const VeString& archiveFileName, VeCountedPtr<VeAnimationSet> animationSet,
                                  VeParticleBufferManager* bufferManager)
{
    VeZipArchive archive(archiveFileName);
    VeString text;
    {
        std::unique_ptr<VeFile> file(archive.OpenFile("particleFile.txt", "r"));
        if (!file)
        {
            LogError("Error opening particle file in archive \"" + archiveFileName + "\"",
                     __LINE__);
            return false;
        }
        const bool read = ReadParticleFile(&text, *file);
        file->Close();
        if (!read)
            return false;
    }

    VeParticleTextureMap textureMap;
    if (!textureMap.Read(&archive))
        return false;

    int result;
    {
        // The scan is ended before the builder's scope closes, so the parser's global builder
        // pointer does not outlive the builder.
        VeParticleBuilder builder(this, animationSet, textureMap, bufferManager);
        BeginParticleFileScan(archiveFileName, text, &builder);
        result = ParseParticleFile();
        EndParticleFileScan();
    }
    if (result != 0)
    {
        LogError("Invalid particle group file \"" + archiveFileName + "\"", __LINE__);
        return false;
    }
    return Initialize();
}

// Ownership passes to the group only when this returns true. After false, for a null pointer or a
// name already held, the map is unchanged and a refused system stays with the caller.
bool VeParticleGroup::AddParticleSystem(VeParticleSystem* system)
{
    if (!system)
        return false;
    bool inserted = false;
    m_systems.Insert(system->GetSystemName(), system, &inserted);
    if (!inserted)
    {
        LogError("Trying to add duplicate particle system " + system->GetSystemName() + " to particle group " +
                     GetName(),
                 __LINE__);
        return false;
    }
    return true;
}

// Stops at the first system that fails, so those after it in the map are not initialized.
// LoadArchive returns that failure, and its callers here then discard all the systems.
bool VeParticleGroup::Initialize()
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        if (!entry->value->Initialize())
            return false;
    return true;
}

// The map holds raw pointers, so the systems are deleted one by one before the entries, dangling
// by then, are dropped.
void VeParticleGroup::Clear()
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        delete entry->value;
    m_systems.Clear();
}

// The shared loop behind the three Draw overloads, which differ only in the call they pass in. A
// failing system makes the result false without ending the loop, so the others still get their
// draw. An empty group gives true.
template <class DrawFn> bool VeParticleGroup::DrawSystems(DrawFn draw)
{
    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->SetCurrentObject(this);
    bool result = true;
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
    {
        m_currentSystem = entry->value;
        if (!draw(entry->value))
            result = false;
    }
    m_currentSystem = nullptr;
    manager->SetCurrentObject(nullptr);
    return result;
}

bool VeParticleGroup::Draw(uint32_t count, const VeString* techniqueProperties)
{
    return DrawSystems([&](VeParticleSystem* system) { return system->Draw(count, techniqueProperties); });
}

bool VeParticleGroup::Draw(const VeString& technique)
{
    return DrawSystems([&](VeParticleSystem* system) { return system->Draw(technique); });
}

bool VeParticleGroup::Draw()
{
    return DrawSystems([](VeParticleSystem* system) { return system->Draw(); });
}

// Draws nothing and logs, yet returns true, so the caller does not see a failed draw.
bool VeParticleGroup::DrawIndexedTessellated(const VeString&, float)
{
    LogError("DrawIndexedTessellated is not supported for VeParticleGroup!\n", __LINE__);
    return true;
}

// One system with a match is enough, and an empty group gives false.
bool VeParticleGroup::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        if (entry->value->HasMatchingTechnique(count, techniqueProperties))
            return true;
    return false;
}

// Ends at the first system that fails; the bounding box and m_visible then keep their earlier
// values. The box is rebuilt after the loop because it is joined from the boxes of the updated
// systems.
bool VeParticleGroup::UpdateObject(double time)
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        if (!entry->value->UpdateObject(time))
            return false;
    UpdateBoundingBox();
    m_visible = m_systems.GetCount() > 0;
    return true;
}

// An empty group gets a box of no size at the origin, since the start values used further down
// would otherwise remain as an inverted box.
void VeParticleGroup::UpdateBoundingBox()
{
    if (m_systems.GetCount() == 0)
    {
        SetBoundingBox(VePoint3(0.0f, 0.0f, 0.0f), VePoint3(0.0f, 0.0f, 0.0f));
        return;
    }
    if (m_systems.GetCount() == 1)
    {
        SetBoundingBox(m_systems.Begin().Get()->value->GetBoundingBox());
        return;
    }
    // The start corners are reversed, so the first box replaces them as long as coordinates stay
    // within 1e32. Boxes reaching in x from -1 to 3 and from 2 to 5 give lo.x = -1 and hi.x = 5.
    VePoint3 lo(1e32f, 1e32f, 1e32f);
    VePoint3 hi(-1e32f, -1e32f, -1e32f);
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
    {
        const VeBoundingBox& box = entry->value->GetBoundingBox();
        const VePoint3& a = box.GetMinCorner();
        const VePoint3& b = box.GetMaxCorner();
        lo = VePoint3(a.x < lo.x ? a.x : lo.x, a.y < lo.y ? a.y : lo.y, a.z < lo.z ? a.z : lo.z);
        hi = VePoint3(b.x > hi.x ? b.x : hi.x, b.y > hi.y ? b.y : hi.y, b.z > hi.z ? b.z : hi.z);
    }
    SetBoundingBox(lo, hi);
}

// The group does not check which systems use oldEffect; each one receives the pair.
void VeParticleGroup::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        entry->value->OnEffectReload(oldEffect, newEffect);
}

// Needs a simulator in every system, as the pointer is used without a test. The same holds for
// AllocDynamicBuffers.
void VeParticleGroup::ReleaseDynamicBuffers()
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        entry->value->GetSimulatorPtr()->ReleaseDynamicBuffers();
}

// The manager goes to the simulators and is not stored, so Reload keeps using the one given to
// CreateFromFile.
void VeParticleGroup::AllocDynamicBuffers(VeParticleBufferManager* manager)
{
    SystemMap::Iterator it = m_systems.Begin();
    while (SystemMap::Entry* entry = it.Next())
        entry->value->GetSimulatorPtr()->AllocDynamicBuffers(manager);
}

VeParticleSystem* VeParticleGroup::GetParticleSystem(const VeString& name) const
{
    SystemMap::Iterator it = m_systems.Find(name);
    return it != m_systems.End() ? it.Get()->value : nullptr;
}

// The index counts in the map's slot order, not in file order, so it is no lasting handle once
// systems are added or reloaded. Each call walks from the start of the map.
VeParticleSystem* VeParticleGroup::GetParticleSystem(uint32_t index) const
{
    if (index >= m_systems.GetCount())
        return nullptr;
    SystemMap::Iterator it = m_systems.Begin();
    uint32_t i = 0;
    while (SystemMap::Entry* entry = it.Next())
        if (i++ == index)
            return entry->value;
    return nullptr;
}
