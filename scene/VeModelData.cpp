/*
 * Turns an archive into a model description: the manifest first, then the chunk blocks of
 * "chunkinfo.txt" with the sub-chunk files they name, then an optional skeleton. Validate checks
 * the rules that span several lines or chunks, so it runs after all of these are read and before
 * items are loaded. A failure in one of these steps returns null and frees what was read, except
 * that a bad sub-chunk file is only logged and skipped. The manifest's items come through
 * LoadItem, all at once or entry by entry, and are kept in their entry.
 */
#include "scene/VeModelData.h"

#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "scene/VeModelDataSerializer.h"

#include <cstring>
#include <memory>

namespace
{

const char* const kWrongTokens = "Wrong number of tokens in parameter declaration.";
const char* const kMissingTokens = "Missing tokens in parameter declaration.";
const char* const kSubChunkOrder =
    "Sub-chunk index ranges must be sequential and must cover the entire index buffer range.";
// PrimType stores the index of the matching name as the chunk's primitiveType, so the order is
// part of the data: TRIANGLE_STRIP gives 4. The search loop has the table's length, 9, written
// out, and both must change together.
const char* const kPrimitiveNames[] = {"POINT_LIST",     "LINE_LIST",         "LINE_STRIP",
                                       "TRIANGLE_LIST",  "TRIANGLE_STRIP",    "LINE_LIST_ADJ",
                                       "LINE_STRIP_ADJ", "TRIANGLE_LIST_ADJ", "TRIANGLE_STRIP_ADJ"};

// The line comes in as an argument because __LINE__ has to expand at the caller; expanded in here
// it would give the same number for every message.
void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// The lines of a member without its empty lines, or false when it cannot be
// read; *opened tells whether the member exists.
bool ReadLines(VeArchive* archive, const VeString& name, VeTextLines& lines, bool* opened)
{
    // A null archive ends like a missing member, with no file and *opened false. Callers need the
    // flag because they treat an absent member and an unreadable one differently.
    std::unique_ptr<VeFile> file(archive ? archive->OpenFile(name, "r") : nullptr);
    *opened = file != nullptr;
    return file && lines.Read(file.get(), true);
}

// Two decimal integers from tokens 1 and 2 of a range line.
bool ParseRange(const VeTextTokens& tokens, int32_t range[2], VeString& scratch, const char* missing,
                const char* syntax)
{
    if (tokens.GetCount() < 3)
    {
        Log(missing, __LINE__);
        return false;
    }
    // Parsed into locals first, so a bad second number leaves the caller's range as it was;
    // VBRange passes the chunk's own array.
    int32_t parsed[2];
    if (!VeTextLines::ToInt(tokens[1], scratch, &parsed[0]) || !VeTextLines::ToInt(tokens[2], scratch, &parsed[1]))
    {
        Log(syntax, __LINE__);
        return false;
    }
    range[0] = parsed[0];
    range[1] = parsed[1];
    return true;
}

// The components of one element of each parameter type in the value block.
uint32_t Components(VeEffectParameter::ParameterDataType type)
{
    // Counts tokens, not bytes: a VECTOR has 4 components in 16 bytes, a VECTOR_BOOL 4 in 4 bytes.
    // FLOAT, INT and BOOL take the default of 1.
    switch (type)
    {
    case VeEffectParameter::VECTOR:
    case VeEffectParameter::VECTOR_INT:
    case VeEffectParameter::VECTOR_BOOL:
        return 4;
    case VeEffectParameter::MATRIX:
        return 16;
    default:
        return 1;
    }
}

// Adds the raw bytes of a value at the end of the block: the second float of a list lands in bytes
// 4 to 7. memcpy is used because a byte array promises no alignment for T.
template <class T>
void Append(VeArray<uint8_t>& values, const T& value)
{
    const uint32_t at = values.GetCount();
    values.Resize(at + sizeof(T));
    std::memcpy(values.GetData() + at, &value, sizeof(T));
}

} // namespace

VeModelData::~VeModelData()
{
    delete manifest;
}

// The unique_ptr owns the half-read model until release, so each early return also frees the
// manifest, chunks and skeleton read so far.
VeModelData* VeModelData::LoadFromArchive(VeArchive* archive, bool loadAllItems)
{
    std::unique_ptr<VeModelData> data(new VeModelData());
    data->manifest = VeModelDataManifest::Read(archive);
    if (!data->manifest || !ReadChunkDescriptions(data.get(), archive))
        return nullptr;
    {
        std::unique_ptr<VeFile> file(archive->OpenFile("skeleton.txt", "r"));
        // A model without this member loads with no skeleton; a member that exists but cannot be
        // parsed fails the load.
        if (file)
        {
            VeSkeleton* skeleton = VeSkeleton::ConstructFromFile(file.get());
            if (!skeleton)
            {
                Log("Problems reading skeleton from file: skeleton.txt in archive: " + archive->GetName(), __LINE__);
                return nullptr;
            }
            data->skeleton = VeCountedPtr<VeSkeleton>(skeleton);
        }
    }
    if (!Validate(data.get()))
        return nullptr;
    // Without loadAllItems the entries are left as the manifest made them, and LoadItem can fill
    // one later. With it, a single failing item fails the whole model.
    if (loadAllItems)
        for (uint32_t i = 0; i < data->manifest->GetNumEntries(); ++i)
            if (!LoadItem(archive, data->manifest->GetEntry(i)))
                return nullptr;
    return data.release();
}

bool VeModelData::LoadItem(VeArchive* archive, VeModelDataManifestEntry* entry)
{
    if (!entry)
        return false;
    // An entry is read once; later calls keep the item it already holds.
    if (entry->item.IsValid())
        return true;
    VeModelDataSerializer serializer;
    VeCountedPtr<VeModelDataItem> item;
    switch (entry->type)
    {
    case VeModelDataItem::VB:
        item = VeModelDataSerializer::ReadVB(archive, &serializer, entry->name, entry->file);
        break;
    case VeModelDataItem::IB:
        item = VeModelDataSerializer::ReadIB(archive, &serializer, entry->name, entry->file);
        break;
    case VeModelDataItem::TEX:
        item = VeModelDataSerializer::ReadTexture(archive, &serializer, entry->name, entry->file);
        break;
    case VeModelDataItem::ADB:
        // Only this type has two readers, chosen by the entry's text flag.
        if (entry->isText)
            item = VeModelDataSerializer::ReadTextADB(archive, entry->file, entry->name, entry->usage);
        else
            item = VeModelDataSerializer::ReadADB(archive, &serializer, entry->name, entry->file, entry->usage);
        break;
    default:
        return false;
    }
    if (!item.IsValid())
        return false;
    // Stored only on success, so a failed entry stays empty and a later call tries to read it
    // again.
    entry->item = item;
    return true;
}

// Reads line by line with chunk as the state: null between blocks, where only CHUNK is accepted,
// and set inside a block, where the other keywords apply. Keywords may come in any order within a
// block, so checks that compare two of them are left to Validate.
bool VeModelData::ReadChunkDescriptions(VeModelData* data, VeArchive* archive)
{
    VeTextLines lines;
    bool opened = false;
    if (!ReadLines(archive, "chunkinfo.txt", lines, &opened))
    {
        // An archive without this member is valid and gives a model with no chunks.
        if (!opened)
            return true;
        Log("Error occurred while reading chunk description file.", __LINE__);
        return false;
    }
    if (lines.GetCount() == 0 || lines[0] != "[VeModelData ChunkDesc v1]")
    {
        Log("Unsupported chunk description version.", __LINE__);
        return false;
    }
    VeModelChunkDesc* chunk = nullptr;
    VeTextTokens tokens;
    VeString scratch;
    for (uint32_t line = 1; line < lines.GetCount(); ++line)
    {
        VeTextLines::Split(lines[line], true, tokens);
        const VeTextToken word = tokens[0];
        const uint32_t count = tokens.GetCount();
        if (!chunk)
        {
            if (word != "CHUNK")
            {
                Log("Unexpected token in chunk description file.  Expected 'CHUNK'", __LINE__);
                return false;
            }
            if (count < 2)
            {
                Log("Missing chunk name.", __LINE__);
                return false;
            }
            // The array owns the description from the start and chunk only borrows it, so an error
            // further down leaks nothing.
            chunk = new VeModelChunkDesc(tokens[1].ToString());
            data->chunks.PushBack(VeModelChunkDescPtr(chunk));
            continue;
        }
        // A keyword's missing arguments: the message, and the read fails.
        auto needs = [&](uint32_t n, const char* missing) {
            // The count includes the keyword itself: needs(2) asks for one argument.
            if (count >= n)
                return true;
            Log(missing, __LINE__);
            return false;
        };
        if (word == "PrimType")
        {
            if (!needs(2, "Missing primitive type name."))
                return false;
            bool known = false;
            for (int32_t i = 0; i < 9 && !known; ++i)
                if (tokens[1] == kPrimitiveNames[i])
                {
                    chunk->primitiveType = i;
                    known = true;
                }
            // Unlike the other errors of a block this one does not stop the read: the chunk keeps
            // its earlier type, TRIANGLE_LIST unless another PrimType line set one.
            if (!known)
                Log("Unrecognized primitive type: " + tokens[1].ToString(), __LINE__);
        }
        else if (word == "Effect")
        {
            if (!needs(2, "Missing effect filename in effect line."))
                return false;
            chunk->effectFile = tokens[1].ToString();
        }
        else if (word == "Technique")
        {
            if (!needs(2, "Missing technique name in technique line."))
                return false;
            chunk->techniqueName = tokens[1].ToString();
        }
        else if (word == "IB")
        {
            if (!needs(2, "Missing index buffer name in IB line."))
                return false;
            chunk->ibName = tokens[1].ToString();
        }
        else if (word == "IBRange")
        {
            // A local range keeps unchecked numbers out of the chunk. The count is worked out in
            // 64 bits because 0 to 2147483647 gives 2147483648, one more than an int32_t can hold.
            int32_t range[2];
            if (!ParseRange(tokens, range, scratch, "Missing tokens for IBRange line.", "Syntax error in IBRange line."))
                return false;
            // The chunk draws count = last - first + 1 indices from first,
            // both unsigned: a negative start or count would draw far past
            // the buffer. An empty range (last = first - 1) is allowed.
            if (range[0] < 0 || static_cast<int64_t>(range[1]) - range[0] + 1 < 0)
            {
                Log("Invalid index range in IBRange line.", __LINE__);
                return false;
            }
            chunk->ibRange[0] = range[0];
            chunk->ibRange[1] = range[1];
        }
        else if (word == "VBRange")
        {
            if (!ParseRange(tokens, chunk->vbRange, scratch, "Missing tokens for VBRange line.",
                            "Syntax error in VBRange line."))
                return false;
        }
        else if (word == "Stream")
        {
            if (!needs(3, "Missing tokens for Stream line."))
                return false;
            chunk->AddStreamBinding(tokens[1].ToString(), tokens[2].ToString());
        }
        else if (word == "Texture")
        {
            if (!needs(3, "Missing tokens for Texture line."))
                return false;
            chunk->AddTextureBinding(tokens[1].ToString(), tokens[2].ToString());
        }
        else if (word == "BONEMAP")
        {
            if (!needs(2, "Missing tokens for bone map line."))
                return false;
            // Held by a unique_ptr until the whole line has parsed, so a syntax error frees it.
            // SetBoneMap then takes ownership, and a second BONEMAP line replaces the first map.
            std::unique_ptr<VeArray<int32_t>> map(new VeArray<int32_t>());
            for (uint32_t i = 1; i < count; ++i)
            {
                if (tokens[i].IsEmpty())
                    continue;
                int32_t bone = 0;
                if (!VeTextLines::ToInt(tokens[i], scratch, &bone))
                {
                    Log("Syntax error in bone map line.", __LINE__);
                    return false;
                }
                map->PushBack(bone);
            }
            chunk->SetBoneMap(map.release());
        }
        else if (word == "VisibilityCurve")
        {
            if (!needs(2, "Missing tokens for VisibilityCurve line."))
                return false;
            chunk->visibilityCurveName = tokens[1].ToString();
        }
        else if (word == "SUBCHUNKS")
        {
            if (!needs(2, "Missing tokens for SUBCHUNKS line."))
                return false;
            // No result comes back: a sub-chunk file that fails is logged, and the chunk is read
            // on without its records. Several SUBCHUNKS lines add up in the order they appear.
            ReadSubChunkFile(archive, chunk, tokens[1].ToString());
        }
        else if (word == "ENDCHUNK")
        {
            // Only ends the block; the description has been in the chunk list since its CHUNK
            // line.
            chunk = nullptr;
        }
        else if (word == "CHUNK")
        {
            Log("Missing 'ENDCHUNK' before 'CHUNK'", __LINE__);
            return false;
        }
        else if (word == "PARAM")
        {
            // The 1 skips the PARAM keyword, so the declaration starts at its type.
            if (!ParseParameter(tokens, 1, chunk))
                return false;
        }
        else
        {
            Log("Syntax error in chunk description file.  Illegal token: " + word.ToString(), __LINE__);
            return false;
        }
    }
    // Only a warning: the last chunk is already in the list and is kept with what was read.
    if (chunk)
        Log("Missing 'ENDCHUNK' before end of chunk file.", __LINE__, VE_LOG_WARNING);
    return true;
}

// Adds the records of one file to the chunk, or none of them if the file cannot be read, has
// another version line or holds a bad line.
void VeModelData::ReadSubChunkFile(VeArchive* archive, VeModelChunkDesc* chunk, const VeString& fileName)
{
    VeTextLines lines;
    bool opened = false;
    VeString text;
    if (!ReadLines(archive, fileName, lines, &opened))
    {
        text.Format(opened ? "Error occurred while reading sub-chunk file for chunk: '%s'"
                           : "Unable to open sub-chunk file for chunk: '%s'",
                    chunk->name.GetText());
        Log(text, __LINE__);
        return;
    }
    if (lines.GetCount() == 0 || lines[0] != "[VeModelData SubChunkDesc v1]")
    {
        Log("Unsupported sub-chunk description version.", __LINE__);
        return;
    }
    VeArray<VeModelSubChunkDesc> read;
    VeTextTokens tokens;
    for (uint32_t line = 1; line < lines.GetCount(); ++line)
    {
        VeModelSubChunkDesc record;
        VeTextLines::Split(lines[line], true, tokens);
        if (!ParseSubChunkLine(tokens, record))
            return;
        read.PushBack(record);
    }
    // Added only after the last line has parsed, so a file that breaks off halfway leaves no
    // partial list behind.
    for (const VeModelSubChunkDesc& record : read)
        chunk->AddSubChunk(record);
}

// The 12 tokens are the keyword, 5 integers (first and last index, first and last vertex, group)
// and 6 floats for the two corners of the box. The first token that fails stops the parsing, and
// out is written only when all have passed.
bool VeModelData::ParseSubChunkLine(const VeTextTokens& tokens, VeModelSubChunkDesc& out)
{
    if (tokens.GetCount() != 12)
    {
        Log("Wrong number of tokens on SUBCHUNK line.  There should be 12 of them.", __LINE__);
        return false;
    }
    int32_t integers[5];
    float numbers[6];
    VeString scratch;
    bool ok = tokens[0] == "SUBCHUNK";
    for (uint32_t i = 0; ok && i < 5; ++i)
        ok = VeTextLines::ToInt(tokens[1 + i], scratch, &integers[i]);
    for (uint32_t i = 0; ok && i < 6; ++i)
        ok = VeTextLines::ToFloat(tokens[6 + i], scratch, &numbers[i]);
    if (!ok)
    {
        Log("Syntax error in SUBCHUNK line.", __LINE__);
        return false;
    }
    out.firstIndex = integers[0];
    out.lastIndex = integers[1];
    out.vbRange[0] = integers[2];
    out.vbRange[1] = integers[3];
    out.group = integers[4];
    out.bounds = VeBoundingBox(VePoint3(numbers[0], numbers[1], numbers[2]), VePoint3(numbers[3], numbers[4], numbers[5]));
    return true;
}

// Reads type, name, array size, an optional "Animation" with its curve name, then the values,
// starting at token first. For a VECTOR of size 1 with a curve, a PARAM line has 10 tokens: the
// values start at token 6 and 10 - 6 leaves the 4 components needed.
bool VeModelData::ParseParameter(const VeTextTokens& tokens, uint32_t first, VeModelChunkDesc* chunk)
{
    // Both counts are unsigned, so a plain subtraction would wrap to a huge number when first lies
    // beyond the last token.
    const uint32_t count = tokens.GetCount() > first ? tokens.GetCount() - first : 0;
    const VeTextToken* t = tokens.GetData() + first;
    if (count < 4)
    {
        Log(kWrongTokens, __LINE__);
        return false;
    }
    VeEffectParameter::ParameterDataType type = VeEffectParameter::FLOAT;
    if (!VeEffectParameter::DataTypeFromString(t[0].ToString(), &type))
    {
        Log("Unknown parameter data type: " + t[0].ToString(), __LINE__);
        return false;
    }
    VeString scratch;
    int32_t arraySize = 0;
    if (!VeTextLines::ToInt(t[2], scratch, &arraySize))
    {
        Log("Invalid array size: " + t[2].ToString(), __LINE__);
        return false;
    }
    uint32_t next = 3;
    VeString curveName;
    if (t[next] == "Animation")
    {
        // "Animation" as the last token has no curve name to read. A curve name with nothing after
        // it passes here and is refused by ParseParameterValues, since an animated parameter must
        // still give values or the default.
        if (next + 1 >= count)
        {
            Log(kMissingTokens, __LINE__);
            return false;
        }
        curveName = t[next + 1].ToString();
        next += 2;
    }
    VeArray<uint8_t> values;
    bool useDefault = false;
    if (!ParseParameterValues(type, arraySize, tokens, first + next, values, &useDefault))
        return false;
    // The description copies the block, so the local array may go. The null pointer is what marks
    // a parameter as using the effect's default.
    chunk->AddParameter(VeModelParamDescPtr(
        new VeModelParamDesc(t[1].ToString(), useDefault ? nullptr : values.GetData(), type, arraySize, curveName)));
    return true;
}

// Turns the tokens from first to the end of the line into the packed block that GetValueBlockSize
// measures; their number must match the array size exactly. An array size of 0 or below can match
// no token count, so it fails unless the default is asked for.
bool VeModelData::ParseParameterValues(VeEffectParameter::ParameterDataType type, int32_t arraySize,
                                       const VeTextTokens& tokens, uint32_t first, VeArray<uint8_t>& values,
                                       bool* useDefault)
{
    *useDefault = false;
    const uint32_t count = tokens.GetCount();
    if (first >= count)
    {
        Log(kMissingTokens, __LINE__);
        return false;
    }
    if (tokens[first] == "EFFECT_DEFAULT_VALUE")
    {
        *useDefault = true;
        return true;
    }
    // In 64 bits: a huge array size must not wrap to the number of tokens.
    if (static_cast<int64_t>(arraySize) * Components(type) != static_cast<int64_t>(count - first))
    {
        Log(kWrongTokens, __LINE__);
        return false;
    }
    // Two VECTOR elements take 8 tokens and 32 bytes, two VECTOR_BOOL elements 8 tokens and 8
    // bytes. The check above ties the array size to the tokens present, so a huge size never
    // reaches this reservation.
    values.Reserve(static_cast<uint32_t>(VeModelParamDesc::GetValueBlockSize(type, arraySize)));
    VeString scratch;
    for (uint32_t i = first; i < count; ++i)
    {
        const VeTextToken& token = tokens[i];
        bool ok = true;
        switch (type)
        {
        case VeEffectParameter::INT:
        case VeEffectParameter::VECTOR_INT:
        {
            int32_t v = 0;
            ok = VeTextLines::ToInt(token, scratch, &v);
            Append(values, v);
            break;
        }
        case VeEffectParameter::BOOL:
        case VeEffectParameter::VECTOR_BOOL:
        {
            // Booleans must be spelled out; a token such as 1 is a syntax error. Each one takes a
            // single byte, as GetElementSize counts them.
            const bool isTrue = token == "true";
            ok = isTrue || token == "false";
            values.PushBack(isTrue ? 1 : 0);
            break;
        }
        // FLOAT, VECTOR and MATRIX values are all read as floats, in the order of the tokens.
        default:
        {
            float v = 0.0f;
            ok = VeTextLines::ToFloat(token, scratch, &v);
            Append(values, v);
            break;
        }
        }
        if (!ok)
        {
            Log("Syntax error in parameter declaration line.", __LINE__);
            return false;
        }
    }
    return true;
}

// Checks the rules that need more than one line: who may bind buffers within an effect group, and
// whether sub-chunks tile the index range. Null data passes.
bool VeModelData::Validate(const VeModelData* data)
{
    if (!data)
        return true;
    const VeModelChunkDesc* previous = nullptr;
    for (const VeModelChunkDescPtr& chunk : data->chunks)
    {
        // A group is a run of neighbouring chunks with the same effect file. With effects A, A, B,
        // A, only the second chunk may not name buffers; the fourth leads a new group because B
        // stands before it.
        if (previous && chunk->effectFile == previous->effectFile &&
            (!chunk->streamBindings.IsEmpty() || !chunk->ibName.IsEmpty()))
        {
            Log("Only the leading chunk in an effect group may set VBs and IBs.", __LINE__);
            return false;
        }
        previous = chunk.get();
    }
    for (const VeModelChunkDescPtr& chunk : data->chunks)
    {
        const VeArray<VeModelSubChunkDesc>& subs = chunk->subChunks;
        if (subs.IsEmpty())
            continue;
        // The ends must meet the chunk's range and each piece must start right after the one
        // before. For a range of 0 to 299, the pieces 0 to 99, 100 to 99 (empty) and 100 to 299
        // pass; starting the last at 101 would leave a gap and fail.
        bool ok = subs[0].firstIndex == chunk->ibRange[0] && subs.Back().lastIndex == chunk->ibRange[1];
        for (uint32_t i = 0; ok && i < subs.GetCount(); ++i)
        {
            // A sub-chunk may be empty (last = first - 1), never reversed.
            ok = static_cast<int64_t>(subs[i].lastIndex) - subs[i].firstIndex + 1 >= 0 &&
                 (i == 0 || static_cast<int64_t>(subs[i].firstIndex) == static_cast<int64_t>(subs[i - 1].lastIndex) + 1);
        }
        if (!ok)
        {
            Log(kSubChunkOrder, __LINE__);
            return false;
        }
    }
    return true;
}
