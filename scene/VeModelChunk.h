#pragma once
// One drawable piece of a model: an effect with a default technique, vertex
// buffers bound to the effect's streams, an optional index buffer (without
// one the chunk draws from the buffer an earlier chunk of its group bound),
// textures bound to the effect's slots, parameter values (the archive's
// constants, the effect's defaults or values read from animation curves),
// one vertex range and one index range. Every name is resolved when the
// chunk is made: a draw walks arrays of resolved declarations, slots and
// parameters.
//
// A chunk leads its effect group when it has no previous chunk or the
// previous chunk holds another effect object; a leader resets the effect's
// parameters that it does not set on every draw, a follower sets only its
// own.

#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceView.h"
#include "scene/VeAutoDrawableObject.h"
#include "scene/VeDrawableObject.h"
#include "scene/VeModelChunkDesc.h"

#include <memory>
#include <utility>

class VeAnimationSet;
class VeEffect;
class VeSubChunkBoneSet;
class VeSubChunkVisibility;
class VeEffectParameter;
class VeModel;
class VeTextureSlot;
class VeVertexStreamDecl;

// A blended morph result the animated model hands a chunk for its draw: a
// vertex buffer for a morph stream (kind 1) or a view for the texture slot
// declared for that stream (kind 0), bound by name.
struct VeMorphBinding
{
    enum Kind : uint8_t
    {
        TEXTURE_SLOT = 0,
        VERTEX_STREAM = 1
    };
    uint8_t kind = TEXTURE_SLOT;
    VeString name;
    VeCountedPtr<VeGPUVertexBuffer> vertexBuffer;
    VeGPUSamplingResourceViewPtr view;
};

class VeModelChunk : public VeDrawableObject, public VeAutoDrawableObject, public VeEffectReloadListener
{
public:
    // Builds the chunk of a description; the model owns the result. Null
    // after logging.
    static VeModelChunk* Create(const VeModelChunkDescPtr& description, VeModel* model, VeModelChunk* previousChunk);
    // Unbinds the chunk's textures from its effect first.
    ~VeModelChunk() override;

    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    bool Draw(const VeString& technique) override;
    bool Draw() override;
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;
    bool DrawAuto(const VeString& technique) override;
    bool DrawAuto(uint32_t primitiveType, const VeString& technique) override;
    // Draws every vertex of the bound buffers once as a point with each pass
    // of the technique (the stream-output skinning pass). False, with a
    // warning, for a chunk without vertex buffers.
    bool DrawVBsAsPoints(const VeString& technique);
    // The index range instanceCount times per pass.
    bool DrawInstances(const VeString& technique, uint32_t instanceCount);
    // The skinning pass of the group's first chunk: its vertices as points
    // into the skin targets. False for a chunk without skin-target streams.
    bool DoSOSkinning(const VeString& technique);
    // Draws one primitive with every technique and pass of the effect.
    void WarmGPUCache();

    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    VeEffectPtr GetEffect() const { return m_effect; }
    const VeModelChunkDescPtr& GetDescription() const { return m_description; }
    // Empty for a chunk that draws from its predecessor's index buffer.
    VeGPUIndexBufferPtr GetIndexBuffer() const { return m_indexBuffer; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint8_t GetIndexSize() const { return m_indexSize; }
    bool IsVisible() const { return m_visible; }

    // A stream the skinning pass writes: the target stream, its vertex size
    // and the vertex count of the source stream's buffer.
    struct SkinTargetStream
    {
        VeString targetStream;
        uint32_t vertexSize;
        uint32_t vertexCount;
    };
    const VeArray<SkinTargetStream>& GetSkinTargetStreams() const { return m_skinTargetStreams; }

    // The per-draw state the animated model writes before each draw; a chunk
    // drawn on its own keeps what was written last.
    void SetVisible(bool visible) { m_visible = visible; }
    void SetAnimationSet(VeAnimationSet* set) { m_animationSet = set; }
    void SetAnimationTime(float time) { m_animationTime = time; }
    // Copied; an empty list (or null) for none.
    void SetMorphBindings(const VeArray<VeMorphBinding>* bindings);
    const VeArray<VeMorphBinding>& GetMorphBindings() const { return m_morphBindings; }
    // The skinned buffers, one per skin-target stream (not owned; null for
    // none): target i is bound to the stream of record i.
    void SetSkinTargets(const VeArray<VeCountedPtr<VeGPUVertexBuffer>>* targets) { m_skinTargets = targets; }
    // The placement of the sub-chunks by their bones (not owned); without
    // one the chunk is drawn whole.
    void SetBoneBoundingSet(VeSubChunkBoneSet* set) { m_boneBoundingSet = set; }
    VeSubChunkBoneSet* GetBoneBoundingSet() const { return m_boneBoundingSet; }
    // Null unless the description lists sub-chunks and the effect allows
    // them (no "NoSubChunking" option).
    const VeSubChunkVisibility* GetSubChunkCuller() const { return m_subChunkCuller.get(); }

private:
    // A parameter and the entry that sets it (empty: the parameter is only
    // reset). Bool and VectorB values are kept widened to 32-bit words, cut
    // to what the parameter holds.
    struct ParameterBinding
    {
        VeEffectParameter* parameter;
        VeModelParamDescPtr entry;
        VeArray<uint8_t> values;
    };
    struct VertexBufferBinding
    {
        VeVertexStreamDecl* declaration;
        VeCountedPtr<VeGPUVertexBuffer> buffer;
    };
    struct TextureBinding
    {
        VeTextureSlot* slot;
        VeGPUSamplingResourceViewPtr view;
    };
    // How a draw operation issues its call and reports its failure.
    enum DrawKind
    {
        DRAW_INDEXED,
        DRAW_TESSELLATED,
        DRAW_AUTO,
        DRAW_POINTS,   // every bound vertex once, as a point
        DRAW_INSTANCED // the index range once per instance
    };

    VeModelChunk(const VeModelChunkDescPtr& description, VeModel* model, const VeEffectPtr& effect,
                 VeModelChunk* previousChunk, uint32_t vertexCount);
    VeModelChunk(const VeModelChunk&) = delete;
    VeModelChunk& operator=(const VeModelChunk&) = delete;

    bool IsLeader() const;
    void BuildParameterBindings();
    bool BuildVertexBufferBindings();
    void BuildTextureBindings();
    // Streams fed by a GPU buffer registered under the name their
    // "BindDynamicBuffer" annotation gives; leaders only.
    void BindDynamicBuffers();
    void ApplyBindings();
    // Binds an empty buffer or view, by name, where a morph binding was bound.
    void UnbindMorphTargets();
    void ApplyParameter(ParameterBinding& binding);
    // Binds, then (when visible and a technique is given) runs the pass
    // loop; on failure logs message, followed by the chunk's name and a full
    // stop when named.
    bool DrawPasses(const VeString* technique, DrawKind kind, int32_t primitiveType, float tessellationFactor,
                    const char* message, bool named, uint32_t instanceCount = 0);
    void IssueDraw(DrawKind kind, int32_t primitiveType, float tessellationFactor, uint32_t indexCount,
                   uint32_t instanceCount = 0);
    // The skinning sources of an effect: source stream name and the target
    // stream declaration that receives its skinned vertices.
    static VeArray<std::pair<VeString, VeVertexStreamDecl*>> FindSkinTargetSources(const VeEffect& effect);
    // Culls the sub-chunks against the active camera; true when none is
    // visible.
    bool CullSubChunks();

    VeArray<SkinTargetStream> m_skinTargetStreams;
    VeModel* m_model;
    VeModelChunkDescPtr m_description;
    VeEffectPtr m_effect;
    VeModelChunk* m_previousChunk;
    VeList<ParameterBinding> m_parameterBindings;
    VeArray<VertexBufferBinding> m_vertexBufferBindings;
    VeArray<TextureBinding> m_textureBindings;
    VeGPUIndexBufferPtr m_indexBuffer;
    uint32_t m_firstVertex;
    uint32_t m_lastVertex;
    uint32_t m_firstIndex;
    uint32_t m_lastIndex;
    uint8_t m_indexSize;
    uint32_t m_vertexCount;
    int32_t m_primitiveType;
    std::unique_ptr<VeSubChunkVisibility> m_subChunkCuller;
    VeAnimationSet* m_animationSet;
    VeArray<VeMorphBinding> m_morphBindings;
    float m_animationTime;
    VeSubChunkBoneSet* m_boneBoundingSet;
    const VeArray<VeCountedPtr<VeGPUVertexBuffer>>* m_skinTargets;
    bool m_visible;
};
