/*
 * Binds one chunk's buffers, textures and parameters to its effect and issues its draw calls.
 * Create resolves the names in a description against the model and the effect into binding lists;
 * each draw variant then goes through DrawPasses, which applies those lists, culls sub-chunks
 * where possible and runs the technique's passes. Chunks that share an effect form a group whose
 * first chunk, the leader, also sets defaults and dynamic buffers, and later ones build on that
 * state, so a group is meant to be drawn in order. OnEffectReload rebuilds the lists against a new
 * effect.
 */
#include "scene/VeModelChunk.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeLogManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeAnimationCurve.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeCameraManager.h"
#include "scene/VeModel.h"
#include "scene/VeSubChunkBoneSet.h"
#include "scene/VeSubChunkVisibility.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// The index count of one primitive of each type, for warming the caches.
uint32_t PrimitiveIndexCount(int32_t type)
{
    // A strip's first primitive needs as many indices as a single list primitive, so each strip
    // shares its list's count. An unlisted type gives 0.
    switch (type)
    {
    case VeRenderManager::POINT_LIST:
        return 1;
    case VeRenderManager::LINE_LIST:
    case VeRenderManager::LINE_STRIP:
        return 2;
    case VeRenderManager::TRIANGLE_LIST:
    case VeRenderManager::TRIANGLE_STRIP:
        return 3;
    case VeRenderManager::LINE_LIST_ADJ:
    case VeRenderManager::LINE_STRIP_ADJ:
        return 4;
    case VeRenderManager::TRIANGLE_LIST_ADJ:
    case VeRenderManager::TRIANGLE_STRIP_ADJ:
        return 6;
    default:
        return 0;
    }
}

// Booleans per element of a Bool or VectorB entry; 0 for other types.
uint32_t BoolComponents(VeEffectParameter::ParameterDataType type)
{
    return type == VeEffectParameter::BOOL ? 1 : type == VeEffectParameter::VECTOR_BOOL ? 4 : 0;
}

} // namespace

// Copies the ranges out of the description and looks nothing up. Create fills in the bindings,
// index buffer and index size afterwards, so a chunk is not ready to draw when the constructor
// returns.
VeModelChunk::VeModelChunk(const VeModelChunkDescPtr& description, VeModel* model, const VeEffectPtr& effect,
                           VeModelChunk* previousChunk, uint32_t vertexCount)
    : m_model(model), m_description(description), m_effect(effect), m_previousChunk(previousChunk),
      m_firstVertex(static_cast<uint32_t>(description->vbRange[0])),
      m_lastVertex(static_cast<uint32_t>(description->vbRange[1])),
      m_firstIndex(static_cast<uint32_t>(description->ibRange[0])),
      m_lastIndex(static_cast<uint32_t>(description->ibRange[1])), m_indexSize(0), m_vertexCount(vertexCount),
      m_primitiveType(description->primitiveType), m_animationSet(nullptr), m_animationTime(0.0f), m_boneBoundingSet(nullptr),
      m_skinTargets(nullptr), m_visible(true)
{
}

// The effect is shared and can outlive the chunk, so the chunk's texture slots are given empty
// views here. Otherwise the effect could go on referring to textures of a model that is being
// cleared.
VeModelChunk::~VeModelChunk()
{
    if (m_effect.IsValid())
        for (const TextureBinding& binding : m_textureBindings)
            m_effect->BindTexture(binding.slot->GetName(), VeGPUSamplingResourceViewPtr());
}

// Checks all that the chunk needs from the model before building it, so a missing buffer or
// texture yields null without touching any bindings. Unknown effect parameters, streams and
// texture slots are milder: they are logged and skipped while the chunk is built.
VeModelChunk* VeModelChunk::Create(const VeModelChunkDescPtr& description, VeModel* model,
                                   VeModelChunk* previousChunk)
{
    if (!description.IsValid() || !model)
        return nullptr;
    const VeModelChunkDesc& desc = *description;
    VeEffectPtr effect = VeEffectManager::GetRef()->LoadEffect(desc.effectFile, 0);
    if (!effect.IsValid())
    {
        Log("Couldn't load effect for chunk named: " + desc.name, __LINE__);
        return nullptr;
    }
    // The first stream's buffer sets the count and the others must match it. Buffers of 500, 500
    // and 480 vertices fail at the third. Without streams the count stays 0.
    uint32_t vertexCount = 0;
    for (uint32_t i = 0; i < desc.streamBindings.GetCount(); ++i)
    {
        VeCountedPtr<VeGPUVertexBuffer> buffer = model->GetVBByName(desc.streamBindings[i].second);
        if (!buffer.IsValid())
        {
            Log("Model is missing Vertex buffer named: " + desc.streamBindings[i].second, __LINE__);
            return nullptr;
        }
        if (i == 0)
            vertexCount = buffer->GetNumVertices();
        else if (buffer->GetNumVertices() != vertexCount)
        {
            Log("Vertex buffers for chunk have different vertex counts!! This is currently not allowed!!", __LINE__);
            return nullptr;
        }
    }
    for (const VeStringPair& binding : desc.textureBindings)
        if (!model->GetTextureByName(binding.second).IsValid())
        {
            Log("Model is missing texture named: " + binding.second, __LINE__);
            return nullptr;
        }

    // Holds the chunk while it is being built; any failure below returns null and deletes it,
    // which also runs the destructor's unbinding.
    std::unique_ptr<VeModelChunk> chunk(new VeModelChunk(description, model, effect, previousChunk, vertexCount));
    chunk->BuildParameterBindings();
    bool ok = chunk->BuildVertexBufferBindings();
    if (ok)
    {
        chunk->BuildTextureBindings();
        if (!desc.ibName.IsEmpty())
        {
            chunk->m_indexBuffer = model->GetIBByName(desc.ibName);
            if (!chunk->m_indexBuffer.IsValid())
            {
                Log("Model is missing index buffer named: " + desc.ibName, __LINE__);
                ok = false;
            }
        }
    }
    if (ok)
    {
        // A chunk that names no index buffer draws from the one an earlier chunk has bound, so it
        // must use the same index size. If chunk 0 has 2-byte indices and chunks 1 and 2 name no
        // buffer, both inherit 2 along the chain. The first chunk has nothing to inherit from and
        // fails.
        if (chunk->m_indexBuffer.IsValid())
            chunk->m_indexSize = static_cast<uint8_t>(chunk->m_indexBuffer->GetElementSize());
        else if (previousChunk)
            chunk->m_indexSize = previousChunk->m_indexSize;
        else
        {
            Log("No index buffer set in first chunk.  The first chunk in a model must always set an index buffer.",
                __LINE__);
            ok = false;
        }
    }
    if (!ok)
    {
        Log("Errors creating chunk named: " + desc.name, __LINE__);
        return nullptr;
    }
    // Comes after BuildVertexBufferBindings, so the dynamic buffers sit behind the chunk's own in
    // the list. ApplyBindings goes front to back, and a dynamic buffer therefore wins on a stream
    // that both name.
    if (chunk->IsLeader())
        chunk->BindDynamicBuffers();
    // The key's presence alone turns sub-chunk culling off, whatever its value. Without a culler
    // the chunk is drawn as one index range.
    const VeAnnotationMap* options = effect->GetOptions();
    if (!desc.subChunks.IsEmpty() && !(options && options->FindKey("NoSubChunking").IsValid()))
    {
        chunk->m_subChunkCuller.reset(new VeSubChunkVisibility());
        chunk->m_subChunkCuller->Build(desc.subChunks);
    }
    return chunk.release();
}

bool VeModelChunk::IsLeader() const
{
    // Compares effect objects. The result can change while an effect is being reloaded chunk by
    // chunk, so it is computed on demand and relies on the predecessor having been switched first.
    return !m_previousChunk || m_previousChunk->m_effect.get() != m_effect.get();
}

// Pairs the description's entries with the effect's parameters and converts their values once, so
// that drawing only has to copy bytes. A leader also gets a binding without an entry for each
// parameter it does not list, which resets it to its default; a follower leaves those as the
// group's earlier chunks set them.
void VeModelChunk::BuildParameterBindings()
{
    const VeModelChunkDesc& desc = *m_description;
    // Names the chunk sets itself; the leader's pass at the end uses it to avoid binding the same
    // parameter twice.
    VeHashMap<VeString, bool> bound(8, 0.5f);
    for (const VeModelParamDescPtr& entry : desc.parameters)
    {
        VeEffectParameter* parameter = m_effect->GetParameter(entry->GetName());
        if (!parameter)
        {
            Log("Missing effect parameter: " + entry->GetName() + " Effect: '" + desc.effectFile + "'  File: '" +
                    m_model->GetArchiveName() + "'",
                __LINE__, VE_LOG_WARNING);
            continue;
        }
        ParameterBinding binding = {parameter, entry, VeArray<uint8_t>()};
        // The entry's bytes in the parameter's layout, cut to what the
        // parameter holds: one 32-bit word per boolean.
        const VeEffectParameter::ParameterDataType type = entry->GetDataType();
        // Computed in 64 bits so that a large array count cannot wrap around before it is cut to
        // the parameter's size; a negative count is taken as 0.
        const uint64_t entrySize =
            static_cast<uint64_t>(VeEffectParameter::GetDataTypeSize(type)) *
            static_cast<uint64_t>(entry->GetArraySize() > 0 ? entry->GetArraySize() : 0);
        // The smaller of the two sizes. An entry of 64 bytes on a parameter of 48 bytes keeps 48,
        // and an entry of 16 bytes on the same parameter keeps 16.
        const uint32_t size = static_cast<uint32_t>(
            entrySize < parameter->GetParameterSize() ? entrySize : parameter->GetParameterSize());
        // A mismatch is only a warning: the binding is still made, with the bytes cut to fit.
        if (type != parameter->GetDataType() || entrySize > parameter->GetParameterSize())
        {
            VeString text;
            text.Format("PARAM value of %u bytes of type %s set on parameter %s of %u bytes of type %s",
                        static_cast<uint32_t>(entrySize), VeEffectParameter::DataTypeToString(type).GetText(),
                        entry->GetName().GetText(), parameter->GetParameterSize(),
                        VeEffectParameter::DataTypeToString(parameter->GetDataType()).GetText());
            Log(text + " (effect: '" + desc.effectFile + "'  file: '" + m_model->GetArchiveName() +
                    "'); only the bytes the parameter holds are written.",
                __LINE__, VE_LOG_WARNING);
        }
        if (entry->GetValues() && size > 0)
        {
            binding.values.Resize(size);
            // Zeroed first, because the entry may hold fewer bytes than the size worked out from
            // its type and count; the rest then reads as 0.
            memset(binding.values.GetData(), 0, size);
            const uint32_t booleans = BoolComponents(type);
            if (booleans)
            {
                const uint8_t* source = entry->GetValues();
                const uint64_t available = entry->GetValuesSize();
                // Widens one source byte to one 32-bit word of 0 or 1. With a size of 16, source
                // bytes 0 to 3 fill four words, and words beyond the available bytes become 0.
                for (uint32_t word = 0; word * 4 < size; ++word)
                {
                    const int32_t v = word < available && source[word] ? 1 : 0;
                    // Shortens the last word when the size is not a multiple of 4: for 6 bytes,
                    // word 0 copies 4 and word 1 copies 2.
                    const uint32_t n = size - word * 4 < 4 ? size - word * 4 : 4;
                    memcpy(binding.values.GetData() + word * 4, &v, n);
                }
            }
            else
                memcpy(binding.values.GetData(), entry->GetValues(),
                       size < entry->GetValuesSize() ? size : static_cast<size_t>(entry->GetValuesSize()));
        }
        // Also added when no values were copied; ApplyParameter then decides between curve, values
        // and default each time it runs.
        m_parameterBindings.PushBack(binding);
        bound[entry->GetName()] = true;
    }
    if (!IsLeader())
        return;
    const VeEffectParameterMap& parameters = m_effect->GetParameters();
    VeEffectParameterMap::Iterator it = parameters.Begin();
    // The binding gets a null entry, the mark by which ApplyParameter knows to use the default
    // value.
    while (VeEffectParameterMap::Entry* e = it.Next())
        if (bound.Find(e->key) == bound.End())
            m_parameterBindings.PushBack(ParameterBinding{e->value, VeModelParamDescPtr(), VeArray<uint8_t>()});
}

// Lists the streams annotated as skin targets, each paired with the name of the stream it is fed
// from. A declaration with SkinTarget and SourceStream "A" gives the pair ("A", that declaration),
// which BuildVertexBufferBindings matches against the streams it binds.
VeArray<std::pair<VeString, VeVertexStreamDecl*>> VeModelChunk::FindSkinTargetSources(const VeEffect& effect)
{
    VeArray<std::pair<VeString, VeVertexStreamDecl*>> sources;
    VeVertexStreamDeclMap::Iterator it = effect.GetVertexStreamDecls().Begin();
    while (VeVertexStreamDeclMap::Entry* entry = it.Next())
    {
        const VeAnnotationMap* annotations = entry->value ? entry->value->GetAnnotations() : nullptr;
        if (!annotations || !annotations->FindKey("SkinTarget").IsValid())
            continue;
        const VeAnnotationValuePtr source = annotations->FindKey("SourceStream");
        // The type is tested before GetString, so an annotation of another type ends up as a null
        // name and is reported below.
        const VeString* name =
            source.IsValid() && source->GetType() == VeAnnotationValue::STRING ? source->GetString() : nullptr;
        if (!name)
        {
            Log("Streams with the SkinTarget annotation must include a STRING annotation called SourceStream",
                __LINE__);
            continue;
        }
        // A later target of the same source replaces the earlier one.
        uint32_t i = 0;
        // A linear search that stops at the matching source or at the end; i equal to the count
        // means the source is new.
        while (i < sources.GetCount() && sources[i].first != *name)
            ++i;
        if (i < sources.GetCount())
            sources[i].second = entry->value;
        else
            sources.PushBack(std::make_pair(*name, entry->value));
    }
    return sources;
}

// Binds buffers that are not part of the model but registered by name with the resource manager.
// They are looked up once, here, so a buffer registered later is not picked up until the effect is
// reloaded. Each problem skips just its own stream.
void VeModelChunk::BindDynamicBuffers()
{
    VeVertexStreamDeclMap::Iterator it = m_effect->GetVertexStreamDecls().Begin();
    while (VeVertexStreamDeclMap::Entry* entry = it.Next())
    {
        const VeAnnotationMap* annotations = entry->value ? entry->value->GetAnnotations() : nullptr;
        const VeAnnotationValuePtr value = annotations ? annotations->FindKey("BindDynamicBuffer") : VeAnnotationValuePtr();
        if (!value.IsValid())
            continue;
        const VeString* name = value->GetType() == VeAnnotationValue::STRING ? value->GetString() : nullptr;
        if (!name)
        {
            Log("Type of 'BindDynamicBuffer' annotation should be string.", __LINE__);
            continue;
        }
        VeGPUResourcePtr resource = VeGPUResourceManager::GetRef()->GetNamedResource(*name);
        if (!resource.IsValid())
        {
            Log("Dynamic buffer named: " + *name + " not found.", __LINE__, VE_LOG_WARNING);
            continue;
        }
        if (resource->GetType() != VeGPUResource::GPU_RESOURCE_BUFFER)
        {
            Log("Resource named: " + *name + " is not a buffer.", __LINE__);
            continue;
        }
        if (!static_cast<VeGPUBuffer*>(resource.get())->IsVertexBuffer())
        {
            Log("Buffer named: " + *name + " is not a vertex buffer and cannot be bound to streams.", __LINE__);
            continue;
        }
        // The static cast holds only because of the two checks above, first that the resource is a
        // buffer and then that it is a vertex buffer.
        VeCountedPtr<VeGPUVertexBuffer> buffer = VeCountedPtr<VeGPUVertexBuffer>::StaticCast(resource);
        m_vertexBufferBindings.PushBack(VertexBufferBinding{entry->value, buffer});
    }
}

// Returns false only when a stride differs from the vertex size, since the effect would then read
// vertices at the wrong offsets. A stream the effect does not declare is skipped with a warning.
bool VeModelChunk::BuildVertexBufferBindings()
{
    const VeModelChunkDesc& desc = *m_description;
    const VeArray<std::pair<VeString, VeVertexStreamDecl*>> sources = FindSkinTargetSources(*m_effect);
    for (const VeStringPair& line : desc.streamBindings)
    {
        VeVertexStreamDecl* declaration = m_effect->GetVertexStreamDecl(line.first);
        if (!declaration)
        {
            Log("VB binding for non-existant effect stream named: " + line.first, __LINE__, VE_LOG_WARNING);
            continue;
        }
        VeCountedPtr<VeGPUVertexBuffer> buffer = m_model->GetVBByName(line.second);
        // Create has already refused chunks with a missing buffer, so no message is needed here.
        if (!buffer.IsValid())
            continue;
        if (declaration->GetStride() != buffer->GetVertexSize())
        {
            VeString text;
            text.Format(" does not match stream decl.  Stream size: %d  VB size: %d",
                        static_cast<int>(declaration->GetStride()), static_cast<int>(buffer->GetVertexSize()));
            Log("Vertex size for buffer bound to stream: " + line.first + text, __LINE__);
            return false;
        }
        m_vertexBufferBindings.PushBack(VertexBufferBinding{declaration, buffer});
        for (const std::pair<VeString, VeVertexStreamDecl*>& source : sources)
            if (source.first == line.first)
            {
                // Records what is needed to describe a matching target buffer: stream name, stride
                // and vertex count. A stride of 32 and 1000 vertices stand for 32000 bytes. The
                // order of these records matters, because ApplyBindings pairs them with the skin
                // targets by index.
                const SkinTargetStream record = {source.second->GetName(), source.second->GetStride(),
                                                 buffer->GetNumVertices()};
                m_skinTargetStreams.PushBack(record);
            }
    }
    return true;
}

// Slots belong to the effect, so these bindings hold only for the current m_effect and are rebuilt
// when it changes. A missing slot or a failed view costs that one texture, not the chunk.
void VeModelChunk::BuildTextureBindings()
{
    const VeModelChunkDesc& desc = *m_description;
    for (const VeStringPair& line : desc.textureBindings)
    {
        VeTextureSlot* slot = m_effect->GetTextureSlot(line.first);
        if (!slot)
        {
            Log("Effect (" + desc.effectFile + ") is missing texture slot named: " + line.first, __LINE__,
                VE_LOG_WARNING);
            continue;
        }
        VeGPUTexturePtr texture = m_model->GetTextureByName(line.second);
        VeGPUSamplingResourceViewPtr view = CreateTextureSlotView(slot, texture.get());
        if (!view.IsValid())
        {
            Log("Failed to create a resource view for texture bound to slot: " + line.first + " (" + desc.effectFile +
                    ")",
                __LINE__);
            continue;
        }
        m_textureBindings.PushBack(TextureBinding{slot, view});
    }
}

// Picks the value source in order: an animation curve, then the entry's stored values, then the
// parameter's default. A curve that is missing or too large for the parameter falls through to the
// next source.
void VeModelChunk::ApplyParameter(ParameterBinding& binding)
{
    VeEffectParameter* parameter = binding.parameter;
    const VeModelParamDesc* entry = binding.entry.get();
    if (!entry)
    {
        // A parameter with an update handler gets its value from there, so writing the default
        // would overwrite it.
        if (!parameter->HasUpdateHandler())
            parameter->SetToDefaultValue();
        return;
    }
    if (!entry->GetCurveName().IsEmpty() && m_animationSet)
    {
        VeCountedPtr<VeAnimationCurve> curve = m_animationSet->GetCurve(entry->GetCurveName());
        if (curve.IsValid())
        {
            // The curve writes straight into the parameter's memory below, so its value type must
            // fit in there.
            if (parameter->GetParameterSize() >= VeAnimationCurve::GetValueSize(curve->GetDataType()))
            {
                float t = m_animationTime;
                const float length = curve->GetAnimationLength();
                // A curve of no length is read at its start.
                if (length < t)
                    t = length > 0.0f ? std::fmod(t, length) : 0.0f;
                curve->GetValue(t, parameter->GetValuePtr());
                return;
            }
            Log("Data size for assigned animation curve: " + entry->GetCurveName() +
                    " is larger than size of effect parameter: " + entry->GetName(),
                __LINE__);
        }
    }
    if (entry->GetValues())
        parameter->SetRawValue(binding.values.GetData(), binding.values.GetCount());
    else
        parameter->SetToDefaultValue();
}

// Later bindings replace earlier ones on the same stream, so the order sets the priority: the
// chunk's own buffers first, then skin targets, then morph streams. DrawPasses and WarmGPUCache
// call this before they begin a technique.
void VeModelChunk::ApplyBindings()
{
    for (const VertexBufferBinding& binding : m_vertexBufferBindings)
        m_effect->BindVertexBuffer(binding.declaration, binding.buffer.get(), 0);
    // Pairs records and buffers by index and stops at the shorter of the two lists.
    if (m_skinTargets)
        for (uint32_t i = 0; i < m_skinTargetStreams.GetCount() && i < m_skinTargets->GetCount(); ++i)
            m_effect->BindVertexBuffer(m_skinTargetStreams[i].targetStream, (*m_skinTargets)[i].get(), 0);
    // A chunk without its own index buffer binds nothing here and relies on the one bound by an
    // earlier chunk.
    if (m_indexBuffer.IsValid())
        m_effect->BindIndexBuffer(m_indexBuffer.get());
    for (const VeMorphBinding& binding : m_morphBindings)
    {
        if (binding.kind == VeMorphBinding::VERTEX_STREAM)
            m_effect->BindVertexBuffer(binding.name, binding.vertexBuffer.get(), 0);
        else
            m_effect->BindTexture(binding.name, binding.view);
    }
    for (ParameterBinding& binding : m_parameterBindings)
        ApplyParameter(binding);
    for (const TextureBinding& binding : m_textureBindings)
        m_effect->BindTexture(binding.slot, binding.view);
}

// Empties the streams and slots that the morph bindings filled, so that later draws with the same
// effect do not pick up this chunk's morph data.
void VeModelChunk::UnbindMorphTargets()
{
    for (const VeMorphBinding& binding : m_morphBindings)
    {
        if (binding.kind == VeMorphBinding::VERTEX_STREAM)
            m_effect->BindVertexBuffer(binding.name, nullptr, 0);
        else
            m_effect->BindTexture(binding.name, VeGPUSamplingResourceViewPtr());
    }
}

void VeModelChunk::SetMorphBindings(const VeArray<VeMorphBinding>* bindings)
{
    // The bindings are copied, so the caller's array need not outlive the call; passing null just
    // removes the current ones.
    m_morphBindings.Clear();
    if (bindings)
        for (const VeMorphBinding& binding : *bindings)
            m_morphBindings.PushBack(binding);
}

// Maps a draw kind to the matching render manager call. Automatic draws take neither range nor
// count, and points use the chunk's whole vertex count starting at vertex 0, not its vertex range.
void VeModelChunk::IssueDraw(DrawKind kind, int32_t primitiveType, float tessellationFactor, uint32_t indexCount,
                             uint32_t instanceCount)
{
    VeRenderManager* render = VeRenderManager::GetRef();
    // The last vertex is inclusive: a range of 10 to 19 holds 10 vertices.
    const uint32_t numVertices = m_lastVertex - m_firstVertex + 1;
    switch (kind)
    {
    case DRAW_INDEXED:
        render->DrawIndexed(primitiveType, 0, numVertices, m_firstVertex, indexCount, m_firstIndex, m_indexSize);
        break;
    case DRAW_TESSELLATED:
        render->DrawIndexedTessellated(primitiveType, 0, numVertices, m_firstVertex, indexCount, m_firstIndex,
                                       m_indexSize, tessellationFactor);
        break;
    case DRAW_AUTO:
        render->DrawAuto(primitiveType);
        break;
    case DRAW_POINTS:
        render->DrawNonIndexed(VeRenderManager::POINT_LIST, m_vertexCount, 0);
        break;
    case DRAW_INSTANCED:
        render->DrawIndexedInstanced(primitiveType, 0, numVertices, m_firstVertex, indexCount, m_firstIndex,
                                     m_indexSize, instanceCount);
        break;
    }
}

// Updates the culler's visible ranges for the active camera and returns true only when nothing is
// left to draw.
bool VeModelChunk::CullSubChunks()
{
    // Without bone bounds there is nothing to test against, and DrawPasses then draws the whole
    // index range.
    if (!m_subChunkCuller || !m_boneBoundingSet)
        return false;
    VeCamera* camera = VeCameraManager::GetRef().GetActiveCamera();
    if (!camera)
    {
        // The ranges of the last cull are drawn.
        Log("Trying to draw with no camera set!!  You should not do this!!!", __LINE__);
        return false;
    }
    m_subChunkCuller->Cull(m_boneBoundingSet->GetMatrices(), m_boneBoundingSet->GetSlots(), *camera);
    return m_subChunkCuller->GetVisibleCount() == 0;
}

// The common path of all draw variants. It returns true when nothing had to be drawn, whether the
// chunk was hidden, fully culled or without a technique; false means that the effect reported an
// error, which has been logged.
bool VeModelChunk::DrawPasses(const VeString* technique, DrawKind kind, int32_t primitiveType,
                              float tessellationFactor, const char* message, bool named, uint32_t instanceCount)
{
    // Done before the visibility test on purpose of order: followers in the group count on the
    // state their leader sets, so a hidden leader must still apply its bindings.
    ApplyBindings();
    // Points and instances are drawn whatever the visibility.
    const bool whole = kind == DRAW_POINTS || kind == DRAW_INSTANCED;
    if ((!m_visible && !whole) || !technique)
        return true;
    // Only the two kinds that draw an index range can be split into sub-chunks, and only if the
    // chunk has both a culler and bone bounds.
    const bool culled =
        (kind == DRAW_INDEXED || kind == DRAW_TESSELLATED) && m_subChunkCuller && m_boneBoundingSet;
    if (culled && CullSubChunks())
    {
        UnbindMorphTargets();
        return true;
    }
    uint32_t passes = 0;
    bool ok = m_effect->Begin(*technique, &passes);
    if (ok)
    {
        for (uint32_t i = 0; i < passes; ++i)
        {
            // When a pass cannot begin, EndPass is not called for it; the loop ends and End still
            // closes the technique.
            if (!m_effect->BeginPass(i))
            {
                ok = false;
                break;
            }
            // The index range is inclusive too, hence the + 1: indices 0 to 35 make 36. A culled
            // chunk draws the culler's visible ranges instead.
            if (!culled)
                IssueDraw(kind, primitiveType, tessellationFactor, m_lastIndex - m_firstIndex + 1, instanceCount);
            else if (kind == DRAW_TESSELLATED)
                m_subChunkCuller->DrawTessellated(primitiveType, m_indexSize, tessellationFactor);
            else
                m_subChunkCuller->Draw(primitiveType, m_indexSize);
            if (!m_effect->EndPass())
            {
                ok = false;
                break;
            }
        }
        // End stands on the left of && so that it runs even after a failed pass; with the operands
        // swapped, a failure would leave the technique open.
        ok = m_effect->End() && ok;
    }
    UnbindMorphTargets();
    // The named variants pass a message that ends just before the chunk's name, which is added
    // here.
    if (!ok)
        Log(named ? VeString(message) + m_description->name + "." : VeString(message), __LINE__);
    return ok;
}

// Lets the effect choose the technique from the given properties. If none matches, the name is
// null, and DrawPasses applies the bindings, draws nothing and returns true; HasMatchingTechnique
// tells the two cases apart.
bool VeModelChunk::Draw(uint32_t count, const VeString* techniqueProperties)
{
    return DrawPasses(m_effect->GetMatchingTechniqueName(count, techniqueProperties), DRAW_INDEXED, m_primitiveType,
                      0.0f, "Error occurred while drawing chunk.", false);
}

bool VeModelChunk::Draw(const VeString& technique)
{
    return DrawPasses(&technique, DRAW_INDEXED, m_primitiveType, 0.0f, "Error occurred while drawing chunk named: ",
                      true);
}

bool VeModelChunk::Draw()
{
    return Draw(m_description->techniqueName);
}

bool VeModelChunk::DrawIndexedTessellated(const VeString& technique, float tessellationFactor)
{
    return DrawPasses(&technique, DRAW_TESSELLATED, m_primitiveType, tessellationFactor,
                      "Error occurred while drawing tessellated chunk named: ", true);
}

bool VeModelChunk::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    return m_effect->GetMatchingTechniqueName(count, techniqueProperties) != nullptr;
}

bool VeModelChunk::DrawAuto(const VeString& technique)
{
    return DrawPasses(&technique, DRAW_AUTO, m_primitiveType, 0.0f, "Error occurred while drawing chunk.", false);
}

// Replaces the chunk's own primitive type for this one draw; m_primitiveType stays as it is.
bool VeModelChunk::DrawAuto(uint32_t primitiveType, const VeString& technique)
{
    return DrawPasses(&technique, DRAW_AUTO, static_cast<int32_t>(primitiveType), 0.0f,
                      "Error occurred while drawing chunk.", false);
}

bool VeModelChunk::DrawVBsAsPoints(const VeString& technique)
{
    // Refused before any bindings are applied, since without a vertex buffer there are no points
    // to draw.
    if (m_vertexBufferBindings.IsEmpty())
    {
        Log("DrawVBsAsPoints called on chunk with no vertex buffers.", __LINE__, VE_LOG_WARNING);
        return false;
    }
    return DrawPasses(&technique, DRAW_POINTS, VeRenderManager::POINT_LIST, 0.0f,
                      "Errors occurred while drawing vertices as points.", false);
}

bool VeModelChunk::DrawInstances(const VeString& technique, uint32_t instanceCount)
{
    // Draws the full index range for each instance, without sub-chunk culling and regardless of
    // m_visible.
    return DrawPasses(&technique, DRAW_INSTANCED, m_primitiveType, 0.0f, "Errors occurred while drawing instances.",
                      false, instanceCount);
}

// Runs the technique once per vertex by drawing the buffers as points. Needs the records that
// BuildVertexBufferBindings makes for streams feeding a skin target; a chunk without them is
// refused.
bool VeModelChunk::DoSOSkinning(const VeString& technique)
{
    if (m_skinTargetStreams.IsEmpty())
    {
        Log("Attempted to perform SO skinning on a chunk with no skin targets. Only the first chunk of an effect "
            "group should do SO skinning.",
            __LINE__);
        return false;
    }
    return DrawVBsAsPoints(technique);
}

// Draws a single primitive with every pass of every technique, so that the first real draw does
// not have to pay for their setup. A triangle list, for example, issues 3 indices per pass.
// Visibility and culling play no part.
void VeModelChunk::WarmGPUCache()
{
    ApplyBindings();
    const uint32_t indexCount = PrimitiveIndexCount(m_primitiveType);
    for (VeEffectTechnique* technique : m_effect->GetTechniques())
    {
        uint32_t passes = 0;
        // A technique that cannot begin is skipped without End, and the remaining ones are still
        // warmed.
        if (!m_effect->Begin(technique, &passes))
            continue;
        for (uint32_t i = 0; i < passes; ++i)
        {
            m_effect->BeginPass(i);
            IssueDraw(DRAW_INDEXED, m_primitiveType, 0.0f, indexCount);
            m_effect->EndPass();
        }
        m_effect->End();
    }
    // ApplyBindings also bound the morph streams and textures, so they are released here just as
    // after a normal draw.
    UnbindMorphTargets();
}

void VeModelChunk::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    // A chunk that uses another effect ignores the call, so it can be made for any chunk.
    if (m_effect.get() != oldEffect.get())
        return;
    // The lists hold pointers to parameters, slots and declarations of the old effect, so they are
    // emptied before the switch. The builders append and do not clear, so leftovers would be bound
    // twice.
    m_skinTargetStreams.Clear();
    m_parameterBindings.Clear();
    m_vertexBufferBindings.Resize(0);
    m_textureBindings.Resize(0);
    // Must come before the builders, which look everything up in m_effect, and before IsLeader,
    // which compares it with the predecessor's effect.
    m_effect = newEffect;
    BuildParameterBindings();
    BuildVertexBufferBindings();
    BuildTextureBindings();
    // Follows the same order as Create, so dynamic buffers again come after the chunk's own
    // streams.
    if (IsLeader())
        BindDynamicBuffers();
}
