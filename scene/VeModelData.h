#pragma once
// The parsed content of one object archive: its chunk descriptions
// ("chunkinfo.txt" and the sub-chunk files it names), its skeleton
// ("skeleton.txt") and its manifest, whose items are loaded from their item
// files all at once or one by one on demand.
//
// "chunkinfo.txt":
//   [VeModelData ChunkDesc v1]
//   CHUNK <name>
//     PrimType / Effect / Technique / IB / IBRange / VBRange / Stream /
//     Texture / BONEMAP / VisibilityCurve / SUBCHUNKS / PARAM lines
//   ENDCHUNK
// A sub-chunk file:
//   [VeModelData SubChunkDesc v1]
//   SUBCHUNK firstIndex lastIndex firstVertex lastVertex bone minX minY minZ maxX maxY maxZ

#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "scene/VeModelChunkDesc.h"
#include "scene/VeModelDataManifest.h"
#include "scene/VeSkeleton.h"
#include "scene/VeTextLines.h"

class VeArchive;

class VeModelData
{
public:
    VeModelData() : manifest(nullptr) {}
    // Releases the chunk descriptions and the skeleton, and deletes the
    // manifest with its entries and their items.
    ~VeModelData();

    // Reads the manifest, "chunkinfo.txt" and "skeleton.txt" (both optional)
    // and validates the chunks; with loadAllItems, every item is loaded too.
    // The caller owns the result; null after logging.
    static VeModelData* LoadFromArchive(VeArchive* archive, bool loadAllItems);
    // Makes sure the entry's item is loaded; an item already loaded is not
    // read again. False when its reader fails.
    static bool LoadItem(VeArchive* archive, VeModelDataManifestEntry* entry);
    // A counted copy of the skeleton; empty when the archive has none.
    VeCountedPtr<VeSkeleton> GetSkeleton() const { return skeleton; }

    // Parses "chunkinfo.txt" of the archive into chunks; true (with no
    // chunks) when the archive has none. False after logging.
    static bool ReadChunkDescriptions(VeModelData* data, VeArchive* archive);
    // Reads a sub-chunk file into the chunk's sub-chunks. Errors are logged
    // and leave the chunk without the file's sub-chunks; they never fail
    // the load.
    static void ReadSubChunkFile(VeArchive* archive, VeModelChunkDesc* chunk, const VeString& fileName);
    static bool ParseSubChunkLine(const VeTextTokens& tokens, VeModelSubChunkDesc& out);
    // tokens[first...]: the tokens after "PARAM". Appends the parameter to
    // the chunk.
    static bool ParseParameter(const VeTextTokens& tokens, uint32_t first, VeModelChunkDesc* chunk);
    // tokens[first...]: "EFFECT_DEFAULT_VALUE" (values stays empty and
    // *useDefault is set) or exactly arraySize x components values, written
    // to values in the value-block layout of VeModelParamDesc.
    static bool ParseParameterValues(VeEffectParameter::ParameterDataType type, int32_t arraySize,
                                     const VeTextTokens& tokens, uint32_t first, VeArray<uint8_t>& values,
                                     bool* useDefault);
    // Effect-group followers set no VB or IB; sub-chunks run in order and
    // cover their chunk's index range.
    static bool Validate(const VeModelData* data);

    VeArray<VeModelChunkDescPtr> chunks;
    VeCountedPtr<VeSkeleton> skeleton;
    VeModelDataManifest* manifest; // owned

private:
    VeModelData(const VeModelData&) = delete;
    VeModelData& operator=(const VeModelData&) = delete;
};
