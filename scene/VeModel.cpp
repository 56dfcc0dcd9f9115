/*
 * Turns one object archive into GPU buffers, textures, chunks and face sorters, and holds them
 * together for drawing. Load runs its steps in a fixed order because later steps read what earlier
 * ones stored: the effect groups decide how index buffers are created, chunks look up buffers and
 * textures by name in the maps, and sorters take their index buffer from a finished chunk. Reload
 * clears the model and walks the same path again, while OnEffectReload swaps one effect inside the
 * groups and chunks without touching the archive.
 */
#include "scene/VeModel.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "foundation/VeZipArchive.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeGeometrySorter.h"
#include "scene/VeModelChunk.h"
#include "scene/VeModelData.h"
#include "scene/VeObjectUtils.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{

// Callers pass their own __LINE__; used in here, the macro would expand to a line of this helper
// for every message.
void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// Returns a copy of the stored counted pointer, so the caller shares ownership of the resource. An
// unknown name gives V(), a null pointer that callers test with IsValid, and leaves the map
// unchanged.
template <class V>
V Lookup(const VeHashMap<VeString, V>& map, const VeString& name)
{
    typename VeHashMap<VeString, V>::Iterator it = map.Find(name);
    typename VeHashMap<VeString, V>::Entry* entry = it.Get();
    return it == map.End() || !entry ? V() : entry->value;
}

} // namespace

VeModel::VeModel()
    : vertexBuffers(8, 0.5f), indexBuffers(8, 0.5f), textures(8, 0.5f), usesBonesInverseTranspose(false),
      usesLastFrameBones(false), usesLastFrameBonesInverseTranspose(false)
{
}

VeModel::~VeModel()
{
    // A script may hold the model; its Lua values read as missing from now on.
    VeToluaObjectDied(this);
    Clear();
}

// Shared by the destructor and Reload, so each container must end up empty and reusable, not
// merely freed. The archive name is left alone because Reload opens the archive by it right after
// this call.
void VeModel::Clear()
{
    // The sorters point at the bone maps the chunks' descriptions hold.
    for (VeGeometrySorter* sorter : sorters)
        delete sorter;
    sorters.Clear();
    // A chunk's destructor still calls into its effect to unbind textures; the chunk holds its own
    // reference, so the effect is alive at that point.
    for (VeModelChunk* chunk : chunks)
        delete chunk;
    // Deleting leaves the old pointers in the array. Without this, a second Clear, such as the
    // destructor's after a Reload that failed, would delete the same chunks twice.
    chunks.Resize(0);
    effectGroups.Clear();
    vertexBuffers.Clear();
    indexBuffers.Clear();
    textures.Clear();
    boundingBoxADB = VeCountedPtr<VeModelADB>();
    boundingSphereADB = VeCountedPtr<VeModelADB>();
    morphTargets.Clear();
    skeleton = VeCountedPtr<VeSkeleton>();
}

VeModel* VeModel::LoadFromFile(const VeString& fileName)
{
    VeZipArchive archive(fileName);
    // Owns the half-loaded model: on failure the early return deletes it together with the
    // resources made so far, and on success release() hands ownership to the caller.
    std::unique_ptr<VeModel> model(new VeModel());
    if (!Load(model.get(), &archive))
    {
        Log("Problems loading object from file: " + fileName + ". The object may need to be re-preprocessed.",
            __LINE__);
        return nullptr;
    }
    return model.release();
}

// Reads the model data, then builds from it step by step. LoadEffects must precede
// CreateIndexBuffers, which looks at the groups for runtime sorting, and CreateChunks must follow
// all the buffers and textures, since a chunk fails when a name it uses is not in the maps.
bool VeModel::Load(VeModel* model, VeArchive* archive)
{
    if (!model || !archive)
        return false;
    // Stored before anything can fail, so that the error messages below, CreateTextures and a
    // later Reload have the name.
    model->archiveName = archive->GetName();
    // Lives until Load returns, by whichever path. Chunks and bounding blocks that need parts of
    // it afterwards hold counted pointers to those parts.
    std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(archive, false));
    if (!data)
        return false;
    if (data->chunks.IsEmpty())
    {
        Log("Object file: " + model->archiveName + " has no chunks.  Objects must have chunks!", __LINE__);
        return false;
    }
    if (!model->LoadEffects(data.get()))
    {
        Log("Error loading effects for object file: " + model->archiveName, __LINE__);
        return false;
    }
    // The || chain stops at the first step that fails, so CreateChunks runs only once all three
    // maps are complete.
    if (!model->CreateVertexBuffers(data.get(), archive) || !model->CreateIndexBuffers(data.get(), archive) ||
        !model->CreateTextures(data.get(), archive) || !model->CreateChunks(data.get()))
        return false;
    model->skeleton = data->GetSkeleton();
    if (!model->LoadBoundingVolumes(data.get(), archive) || !model->LoadMorphTargets(data.get(), archive))
        return false;
    // None of these last three steps can fail the load. CreateSorters needs the finished chunks,
    // the flags need the effect groups, and the range check needs the chunks' index buffers.
    model->CreateSorters(data.get());
    model->UpdateAppUpdateFlags();
    model->CheckChunkIndexRanges();
    return true;
}

bool VeModel::Reload()
{
    // The effect manager keeps the effects while the model lets go of them,
    // and hands the same objects back to the load.
    VeArray<VeEffectPtr> kept;
    // Copies the counted pointers before Clear empties the groups, so each effect keeps at least
    // one reference until the function returns.
    for (const EffectGroup& group : effectGroups)
        kept.PushBack(group.effect);
    Clear();
    VeZipArchive archive(archiveName);
    const bool ok = Load(this, &archive);
    // A failed load leaves nothing half-built behind.
    if (!ok)
        Clear();
    return ok;
}

// Builds the groups as runs of neighbouring chunks. With chunks 0 to 3 using effects A, A, B, A,
// the result is three groups: A with {0, 1}, B with {2} and A with {3}. The second A is not merged
// into the first, which keeps the groups in chunk order.
bool VeModel::LoadEffects(VeModelData* data)
{
    VeEffectManager* effects = VeEffectManager::GetRef();
    for (uint32_t i = 0; i < data->chunks.GetCount(); ++i)
    {
        const VeModelChunkDesc& chunk = *data->chunks[i];
        VeEffectPtr effect = effects->LoadEffect(chunk.effectFile, 0);
        if (!effect.IsValid())
        {
            Log("Couldn't load effect for chunk named: " + chunk.name, __LINE__);
            return false;
        }
        // Compares effect objects, not file names, and looks only at the last group; the empty
        // test comes first because an empty list has no last entry.
        if (!effectGroups.IsEmpty() && effectGroups.GetLast()->value.effect.get() == effect.get())
            effectGroups.GetLast()->value.chunkIndices.PushBack(i);
        else
        {
            EffectGroup group;
            group.effect = effect;
            group.chunkIndices.PushBack(i);
            effectGroups.PushBack(group);
        }
    }
    return true;
}

bool VeModel::CreateVertexBuffers(VeModelData* data, VeArchive* archive)
{
    VeModelDataManifest* manifest = data->manifest;
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    for (uint32_t i = 0; i < manifest->GetNumEntries(); ++i)
    {
        VeModelDataManifestEntry* entry = manifest->GetEntry(i);
        if (entry->type != VeModelDataItem::VB)
            continue;
        // LoadItem fills entry->item, which the cast below relies on together with the type test
        // above.
        if (!VeModelData::LoadItem(archive, entry))
            return false;
        // The reader guarantees that the data holds count x size bytes.
        const VeModelVB* item = static_cast<const VeModelVB*>(entry->item.get());
        VeCountedPtr<VeGPUVertexBuffer> buffer = resources->CreateResourceVertex(
            VeGPUResource::GPU_RESOURCE_STATIC, static_cast<uint32_t>(item->vertexSize),
            static_cast<uint32_t>(item->vertexCount), item->GetData(), VeGPUResource::BIND_VERTEX_BUFFER, VeString());
        if (!buffer.IsValid())
            return false;
        // Stored under the item's name, the key that the chunks' stream bindings use to find the
        // buffer.
        vertexBuffers[item->name] = buffer;
    }
    return true;
}

bool VeModel::CreateIndexBuffers(VeModelData* data, VeArchive* archive)
{
    VeModelDataManifest* manifest = data->manifest;
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    for (uint32_t i = 0; i < manifest->GetNumEntries(); ++i)
    {
        VeModelDataManifestEntry* entry = manifest->GetEntry(i);
        if (entry->type != VeModelDataItem::IB)
            continue;
        if (!VeModelData::LoadItem(archive, entry))
            return false;
        const VeModelIB* item = static_cast<const VeModelIB*>(entry->item.get());
        // A sorter rewrites the buffer before every draw.
        bool sorted = false;
        // Looks for a chunk in a runtime-sorted group that names this buffer. This is why the
        // effect groups have to exist before any index buffer is created.
        for (const EffectGroup& group : effectGroups)
        {
            if (!HasRuntimeSort(group.effect.get()))
                continue;
            for (uint32_t index : group.chunkIndices)
                if (index < data->chunks.GetCount() && data->chunks[index]->ibName == item->name)
                    sorted = true;
        }
        // Only buffers that a sorter will rewrite are made dynamic; the others keep their contents
        // from creation and stay static.
        VeGPUIndexBufferPtr buffer = resources->CreateResourceIndex(
            sorted ? VeGPUResource::GPU_RESOURCE_DYNAMIC : VeGPUResource::GPU_RESOURCE_STATIC,
            static_cast<uint32_t>(item->indexSize), static_cast<uint32_t>(item->indexCount), item->GetData());
        if (!buffer.IsValid())
            return false;
        indexBuffers[item->name] = buffer;
    }
    return true;
}

bool VeModel::CreateTextures(VeModelData* data, VeArchive* archive)
{
    VeModelDataManifest* manifest = data->manifest;
    for (uint32_t i = 0; i < manifest->GetNumEntries(); ++i)
    {
        VeModelDataManifestEntry* entry = manifest->GetEntry(i);
        if (entry->type != VeModelDataItem::TEX)
            continue;
        VeGPUTexturePtr texture = VeObjectUtils::CreateGPUTexture(entry, archiveName, archive);
        if (!texture.IsValid())
            return false;
        // Keyed by the manifest entry's name; chunks find their textures through it, and Create
        // refuses a chunk whose texture is absent.
        textures[entry->name] = texture;
    }
    return true;
}

bool VeModel::CreateChunks(VeModelData* data)
{
    // Each chunk receives its predecessor, from which it works out whether it leads an effect
    // group and inherits the index size if it names no index buffer. Chunks must therefore be
    // created in description order.
    VeModelChunk* previous = nullptr;
    for (const VeModelChunkDescPtr& description : data->chunks)
    {
        VeModelChunk* chunk = VeModelChunk::Create(description, this, previous);
        if (!chunk)
            return false;
        // Stored at once, so if a later chunk fails, Clear or the destructor still deletes the
        // ones already made.
        chunks.PushBack(chunk);
        previous = chunk;
    }
    return true;
}

bool VeModel::LoadBoundingVolumes(VeModelData* data, VeArchive* archive)
{
    const char* const usages[2] = {"BoundingBox", "BoundingSphere"};
    for (int i = 0; i < 2; ++i)
    {
        VeModelDataManifestEntry* entry = VeModelDataManifest::FindADB(data->manifest, usages[i]);
        // Both volumes are optional: a missing entry is skipped, while one that is present but is
        // text or cannot be loaded fails the whole load.
        if (!entry)
            continue;
        if (entry->isText)
        {
            Log("Bounding volume ADBs must be binary.", __LINE__);
            return false;
        }
        if (!VeModelData::LoadItem(archive, entry))
        {
            Log("Error loading bounding volume ADB.", __LINE__);
            return false;
        }
        VeCountedPtr<VeModelADB> adb = VeCountedPtr<VeModelADB>::StaticCast(entry->GetItem());
        if (i == 0)
        {
            // The box is six floats; a shorter block from the file is no box.
            if (!adb->data.IsValid() || adb->data->GetSize() < 24)
            {
                Log("Bounding box ADB holds fewer than six floats.", __LINE__);
                // Not a load failure: the member stays null and GetBoundingBox returns false.
                continue;
            }
            boundingBoxADB = adb;
        }
        else
            boundingSphereADB = adb;
    }
    return true;
}

bool VeModel::LoadMorphTargets(VeModelData* data, VeArchive* archive)
{
    morphTargets.Clear();
    const VeModelDataManifest* manifest = data->manifest;
    for (uint32_t i = 0; manifest && i < manifest->GetNumEntries(); ++i)
    {
        VeModelDataManifestEntry* entry = manifest->GetEntry(i);
        if (entry->type != VeModelDataItem::ADB || !(entry->usage == "MorphTargetInfo"))
            continue;
        if (!entry->isText)
        {
            VeLogManager::GetRef()->Log("Morph target ADBs must be text", VE_LOG_INFO);
            return false;
        }
        if (!VeModelData::LoadItem(archive, entry))
        {
            VeLogManager::GetRef()->Log("Error loading morph target ADB.", VE_LOG_INFO);
            return false;
        }
        VeCountedPtr<VeModelADB> adb = VeCountedPtr<VeModelADB>::StaticCast(entry->GetItem());
        // The result is pushed even when it is null, so position n in the array still belongs to
        // the nth block of the manifest.
        morphTargets.PushBack(VeCountedPtr<VeMorphTargetInfo>(VeMorphTargetInfo::CreateFromText(adb->text)));
    }
    return true;
}

bool VeModel::HasRuntimeSort(const VeEffect* effect)
{
    // Only the presence of the key counts, not its value, and a null effect or one without options
    // counts as unsorted.
    const VeAnnotationMap* options = effect ? effect->GetOptions() : nullptr;
    return options && options->FindKey("RuntimeSort").IsValid();
}

void VeModel::CreateSorters(VeModelData* data)
{
    for (const EffectGroup& group : effectGroups)
    {
        if (!HasRuntimeSort(group.effect.get()) || group.chunkIndices.IsEmpty())
            continue;
        // This pass only logs. The first chunk of a group may set its buffers; a later chunk that
        // names a stream or an index buffer is reported, since one sorter works on a single index
        // buffer for the whole group.
        for (uint32_t i = 0; i < group.chunkIndices.GetCount(); ++i)
        {
            const uint32_t index = group.chunkIndices[i];
            if (index >= data->chunks.GetCount())
                continue;
            const VeModelChunkDesc& chunk = *data->chunks[index];
            if (i > 0 && (!chunk.streamBindings.IsEmpty() || !chunk.ibName.IsEmpty()))
                Log("Effect group with sorting contains more than one vertex or index buffer change.  Sorting is not "
                    "supported in this case.",
                    __LINE__);
            else if (chunk.primitiveType != VeRenderManager::TRIANGLE_LIST)
                Log("Objects which use sorting must use TRIANGLE_LIST primitive type.", __LINE__);
        }
        const uint32_t first = group.chunkIndices[0];
        // The group's first chunk supplies the buffer to be sorted, which is why the chunks must
        // exist by now.
        VeGPUIndexBufferPtr buffer = first < chunks.GetCount() ? chunks[first]->GetIndexBuffer() : VeGPUIndexBufferPtr();
        // The nothrow form returns null when memory runs out, which the test below turns into a
        // logged skip instead of an exception leaving Load.
        VeSkinnedGeometrySorter* sorter = new (std::nothrow) VeSkinnedGeometrySorter(buffer);
        if (!sorter)
        {
            Log("Failed to create sorter. NO MEMORY!!", __LINE__);
            continue;
        }
        // Ownership passes to the model only if Setup succeeds; otherwise the sorter is deleted
        // here and the group gets none.
        if (sorter->Setup(group.effect.get(), data, group.chunkIndices))
            sorters.PushBack(sorter);
        else
        {
            Log("The sorter is confused.  Sorting will not be done.", __LINE__);
            delete sorter;
        }
    }
}

bool VeModel::SortGeometry(const VeCamera* camera, const VeArray<VeMatrix4>* bones)
{
    if (!camera)
        return false;
    // A model without sorters falls straight through and returns true.
    for (VeGeometrySorter* sorter : sorters)
        if (!sorter->Sort(camera, bones))
            return false;
    return true;
}

// Caches three scans over all effect parameters. The flags go stale when an effect in the groups
// changes, so Load and OnEffectReload both call this.
void VeModel::UpdateAppUpdateFlags()
{
    usesBonesInverseTranspose = HasAppUpdate("BonesInverseTranspose");
    usesLastFrameBones = HasAppUpdate("LastFrameBones") || HasAppUpdate("LastFrameBones4x3");
    usesLastFrameBonesInverseTranspose = HasAppUpdate("LastFrameBonesInverseTranspose");
}

// A diagnostic only: it logs and never changes a chunk or the result of Load.
void VeModel::CheckChunkIndexRanges()
{
    const VeGPUIndexBuffer* current = nullptr;
    for (const VeModelChunk* chunk : chunks)
    {
        // A chunk without an index buffer of its own uses the one set most recently by an earlier
        // chunk, so the walk carries it along.
        if (chunk->GetIndexBuffer().IsValid())
            current = chunk->GetIndexBuffer().get();
        // No buffer in effect yet: nothing to check the range against.
        if (!current)
            continue;
        const VeModelChunkDesc& desc = *chunk->GetDescription();
        const uint32_t first = static_cast<uint32_t>(desc.ibRange[0]);
        const uint32_t last = static_cast<uint32_t>(desc.ibRange[1]);
        const uint32_t count = current->GetIndexCount();
        // Both ends of the range are inclusive. With 36 indices, 0 to 35 passes, while 0 to 36 is
        // reported.
        if (first < count && last < count)
            continue;
        VeString text;
        text.Format("Illegal chunk index range:  (%u - %u) on chunk: %s.  IB has only %u indices.", first, last,
                    desc.name.GetText(), count);
        Log(text, __LINE__);
        text.Format("Bad chunk indices in object: %s.  Go yell at Tobren or Kaspel.", archiveName.GetText());
        Log(text, __LINE__);
        // Stops at the first bad chunk, so one broken object adds two messages to the log and not
        // two per chunk.
        return;
    }
}

VeCountedPtr<VeGPUVertexBuffer> VeModel::GetVBByName(const VeString& name) const
{
    return Lookup(vertexBuffers, name);
}

VeGPUIndexBufferPtr VeModel::GetIBByName(const VeString& name) const
{
    return Lookup(indexBuffers, name);
}

VeGPUTexturePtr VeModel::GetTextureByName(const VeString& name) const
{
    return Lookup(textures, name);
}

bool VeModel::GetBoundingBox(VePoint3& minCorner, VePoint3& maxCorner) const
{
    // Tests the size again although the loader did so, because boundingBoxADB is a public member.
    // The limit of 24 bytes is six floats of 4 bytes each.
    if (!boundingBoxADB.IsValid() || !boundingBoxADB->data.IsValid() || boundingBoxADB->data->GetSize() < 24)
        return false;
    float values[6];
    // Copied out bytewise, so the block needs no particular alignment; the first three floats are
    // the minimum corner and the last three the maximum.
    memcpy(values, boundingBoxADB->data->GetData(), sizeof(values));
    minCorner = VePoint3(values[0], values[1], values[2]);
    maxCorner = VePoint3(values[3], values[4], values[5]);
    return true;
}

bool VeModel::HasAppUpdate(const VeString& name) const
{
    for (const EffectGroup& group : effectGroups)
    {
        VeEffectParameterMap::Iterator it = group.effect->GetParameters().Begin();
        while (VeEffectParameterMap::Entry* e = it.Next())
        {
            const VeAnnotationMap* annotations = e->value->GetAnnotations();
            // A parameter without the annotation yields the empty default string, so the test for
            // an empty name keeps HasAppUpdate("") from matching it.
            if (annotations && annotations->GetString("AppUpdate", VeString()) == name && !name.IsEmpty())
                return true;
        }
    }
    return false;
}

// Walks all groups without stopping at a match, because one effect can own several runs that are
// not neighbours.
void VeModel::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    for (EffectGroup& group : effectGroups)
    {
        if (group.effect.get() != oldEffect.get())
            continue;
        group.effect = newEffect;
        // Ascending order matters: a chunk compares its effect with its predecessor's to see
        // whether it leads the group. If chunk 3 were switched before chunk 2, it would see the
        // old effect there and wrongly take itself for a leader.
        for (uint32_t index : group.chunkIndices)
            if (index < chunks.GetCount())
                chunks[index]->OnEffectReload(oldEffect, newEffect);
    }
    // The new effect may carry other annotations, so the cached flags are worked out again once
    // all groups are switched.
    UpdateAppUpdateFlags();
}
