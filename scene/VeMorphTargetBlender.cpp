/*
 * Adds the weighted slices of a morph-target texture together in one float output. Initialize must
 * succeed before anything else: it loads the effect, creates the output and its view, and builds
 * the quads once, as many as the effect's entry array holds. Callers then write weights through
 * GetWeights and call Accumulate, which has ActiveEntries pack the nonzero ones into that array
 * and draws one quad per entry. Accumulate saves the render state it borrows and puts it back at
 * the end.
 */
#include "scene/VeMorphTargetBlender.h"

#include <cmath>
#include <cstring>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeMorphTargetInfo.h"

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

const char kDefine[] = "MAX_BLENDSHAPE_ACCUMULATION_QUADS";
const char kDefineValue[] = "254";

// The define is replayed into every effect parse: it is added once.
void AddQuadDefine(VeEffectManager* effects)
{
    // Name and value must both match; the same name with another value does not count, and the
    // define is still added.
    for (const VeStringPair& define : effects->GetDefines())
        if (define.first == kDefine && define.second == kDefineValue)
            return;
    effects->AddDefine(kDefine, kDefineValue);
}

} // namespace

VeMorphTargetBlender::VeMorphTargetBlender() : m_sliceCount(nullptr), m_indexAndWeight(nullptr), m_targetSlot(nullptr)
{
}

bool VeMorphTargetBlender::Initialize(VeGPUTexturePtr morphTargets, const VeMorphTargetInfo& info,
                                      bool vertexBufferMode)
{
    // Kept because each Accumulate reads the size, type, slice count and sampling view from it.
    m_morphTargets = morphTargets;
    VeEffectManager* effects = VeEffectManager::GetRef();
    // Has to precede LoadEffect, because a define only reaches effects parsed after it was added.
    AddQuadDefine(effects);
    m_effect = effects->LoadEffect("Global/gBlendShapeAnimation.vefx");
    if (!m_effect.IsValid())
    {
        LogError("Error loading blendshape accumulation effect", __LINE__);
        return false;
    }
    // Optional, unlike the two look-ups that follow: when it is null, Accumulate just skips
    // setting it.
    m_sliceCount = m_effect->GetParameter("fNumTextureSlices");
    m_indexAndWeight = m_effect->GetParameter("vIndexAndWeight");
    if (!m_indexAndWeight)
    {
        LogError("Blendshape accumulation effect is missing parameter vIndexAndWeight", __LINE__);
        return false;
    }
    m_targetSlot = m_effect->GetTextureSlot("tBlendShapes");
    if (!m_targetSlot)
    {
        LogError("Blendshape accumulation effect is missing texture slot tBlendShapes", __LINE__);
        return false;
    }
    if (!morphTargets.IsValid())
    {
        LogError("Error creating render target for blendshape accumulation", __LINE__);
        return false;
    }

    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    const uint16_t width = morphTargets->GetWidth(), height = morphTargets->GetHeight();
    VeGPUResourceDescription range;
    // Both modes render to a single view of mip 0 and array slice 0.
    range.Texture2D.nMipSlice = 0;
    range.Texture2D.nMipLevels = 1;
    range.Texture2D.nFirstArraySlice = 0;
    range.Texture2D.nArraySize = 1;
    if (vertexBufferMode)
    {
        m_outputVertexBuffer = resources->CreateRenderableVB(VE_FORMAT_R16G16B16A16_FLOAT, width, height,
                                                             (uint32_t)info.vertexCount);
        if (!m_outputVertexBuffer.IsValid())
        {
            LogError("Error creating R2VB buffer for blendshape accumulation", __LINE__);
            return false;
        }
        m_outputView = m_outputVertexBuffer->GetRenderableView(VeGPUResourceViewDescription(
            VE_RENDERABLE_VIEW, VE_FORMAT_R16G16B16A16_FLOAT, VeGPUResource::GPU_RESOURCE_BUFFER, range));
    }
    else
    {
        m_outputTexture = resources->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_DYNAMIC, VeGPUResource::BIND_SHADER_RESOURCE | VeGPUResource::BIND_RENDER_TARGET,
            0, VE_FORMAT_R16G16B16A16_FLOAT, VeGPUTexture::MIP_NONE, 1, width, height, 1, 1, 0);
        if (!m_outputTexture.IsValid())
        {
            LogError("Error creating render target for blendshape accumulation", __LINE__);
            return false;
        }
        m_outputView = m_outputTexture->GetRenderableView(VeGPUResourceViewDescription(
            VE_RENDERABLE_VIEW, VE_FORMAT_R16G16B16A16_FLOAT, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    }
    if (!m_outputView.IsValid())
    {
        LogError("Error creating R2VB render view", __LINE__);
        return false;
    }

    // Q quads over the whole target, each carrying its index.
    const uint32_t quads = m_indexAndWeight->GetArraySize();
    // A quad takes four vertices of 24 bytes (six floats) and six 16-bit indices, so 254 quads
    // need 24384 and 3048 bytes. The same array size limits ActiveEntries, which keeps a draw
    // inside these buffers.
    VeMemoryBuffer* vertices = VeMemoryBuffer::Allocate((int)(quads * 4 * 24));
    VeMemoryBuffer* indices = VeMemoryBuffer::Allocate((int)(quads * 6 * 2));
    if (!vertices || !indices)
    {
        // No counted handle owns the blocks yet, so whichever one was allocated is freed by hand;
        // deleting null does nothing.
        delete vertices;
        delete indices;
        LogError("Error creating the quads for blendshape accumulation", __LINE__);
        return false;
    }
    // From here on the handles hold the blocks, and the later error returns need no cleanup.
    VeCountedPtr<VeMemoryBuffer> vertexData(vertices), indexData(indices);
    float* v = static_cast<float*>(vertices->GetData());
    uint16_t* ix = static_cast<uint16_t*>(indices->GetData());
    // Each corner is x, y, z, u, v. v runs against y: the corner (-1, -1) gets (0, 1) and (1, 1)
    // gets (1, 0).
    static const float corners[4][5] = {{-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}, {-1, 1, 0.5f, 0, 0}};
    for (uint32_t q = 0; q < quads; ++q)
    {
        for (int c = 0; c < 4; ++c)
        {
            memcpy(v, corners[c], sizeof(corners[c]));
            // All four corners get the same index, so interpolation leaves it constant across the
            // quad.
            v[5] = (float)q;
            v += 6;
        }
        // Quad q owns vertices 4q to 4q+3. For q = 2 the base is 8 and the two triangles are 8, 9,
        // 10 and 8, 10, 11. Sixteen bits suffice for up to 16384 quads.
        const uint16_t base = (uint16_t)(4 * q);
        const uint16_t quad[6] = {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base, (uint16_t)(base + 2),
                                  (uint16_t)(base + 3)};
        memcpy(ix + 6 * q, quad, sizeof(quad));
    }
    m_quadVertices = resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 24, quads * 4, vertexData);
    if (!m_quadVertices.IsValid())
    {
        LogError("Error creating the quad vertex buffer for blendshape accumulation", __LINE__);
        return false;
    }
    m_quadIndices = resources->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, 2, quads * 6, indexData);
    if (!m_quadIndices.IsValid())
    {
        LogError("Error creating the quad index buffer for blendshape accumulation", __LINE__);
        return false;
    }
    // With all weights at zero, an Accumulate before the first weights are written only clears the
    // output. Clearing first keeps a repeated Initialize from appending to the old list.
    m_weights.Clear();
    for (uint32_t i = 0; i < info.targets.GetCount(); ++i)
        m_weights.PushBack(0.0f);
    return true;
}

// Packs active targets to the front in target order: weights 0, 0.5, 0, -1 give the entries (1,
// 0.5, 0, 0) and (3, -1, 0, 0) and return 2. Targets from index 254 on are not considered, and
// once the effect's array is full the remaining active ones are dropped.
uint32_t VeMorphTargetBlender::ActiveEntries()
{
    const uint32_t quads = m_indexAndWeight->GetArraySize();
    const uint32_t limit = quads < kMaxQuads ? quads : kMaxQuads;
    const uint32_t considered = m_weights.GetCount() < kMaxQuads ? m_weights.GetCount() : kMaxQuads;
    // Sized for the limit rather than the count, so the pointer writes below stay in range; only
    // the first 4 * count floats belong to this call.
    m_entries.Resize(4 * limit);
    uint32_t count = 0;
    for (uint32_t j = 0; j < considered && count < limit; ++j)
    {
        const float w = m_weights[j];
        // The absolute value keeps negative weights active. Skipped targets use up neither an
        // entry nor a quad.
        if (std::fabs(w) <= 0.000001f)
            continue;
        float* entry = &m_entries[4 * count++];
        entry[0] = (float)j;
        entry[1] = w;
        entry[2] = 0.0f;
        entry[3] = 0.0f;
    }
    return count;
}

void VeMorphTargetBlender::Accumulate()
{
    // This covers only the effect, the entry parameter and the view, so callers must still heed a
    // false from Initialize.
    if (!m_effect.IsValid() || !m_indexAndWeight || !m_outputView.IsValid())
        return;
    const uint32_t count = ActiveEntries();
    // An entry is four floats, 16 bytes. With no active target the old values stay, as nothing is
    // drawn from them.
    if (count > 0)
        m_indexAndWeight->SetRawValue(m_entries.Begin(), count * 16);
    if (m_sliceCount)
    {
        // An array texture reports its array size and a volume texture its depth; other types
        // count as one slice.
        uint32_t slices = 1;
        if (m_morphTargets->GetType() == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY)
            slices = static_cast<VeGPUTexture2DArray*>(m_morphTargets.get())->GetArraySize();
        else if (m_morphTargets->GetType() == VeGPUResource::GPU_RESOURCE_TEXTURE_3D)
            slices = static_cast<VeGPUTexture3D*>(m_morphTargets.get())->GetDepth();
        m_sliceCount->SetFloat((float)slices);
    }

    VeRenderManager* render = VeRenderManager::GetRef();
    // Saved before the first change below. The handles also keep the caller's targets and depth
    // view referenced while they are unbound.
    const VeVector4 clearColor = render->GetClearColor();
    uint32_t vx, vy, vw, vh, sx, sy, sw, sh;
    render->GetViewport(vx, vy, vw, vh);
    render->GetScissor(sx, sy, sw, sh);
    VeArray<VeGPURenderableResourceViewPtr> targets;
    VeGPUDepthStencilResourceViewPtr depth;
    render->GetRenderTargets(&targets, &depth);

    render->SetRenderTargets(1, &m_outputView, VeGPUDepthStencilResourceViewPtr());
    render->Viewport(0, 0, m_morphTargets->GetWidth(), m_morphTargets->GetHeight());
    // The quads add onto the target, so it must start at zero. The clear also runs with no active
    // target, otherwise the offsets of the previous call would remain in the output.
    render->SetClearColor(VeVector4(0, 0, 0, 0));
    render->Clear(true, false, false, 0);

    if (count > 0)
    {
        VeEffectManager* effects = VeEffectManager::GetRef();
        effects->ForceDisableOverrideTechniques(true);
        uint32_t passes = 0;
        if (m_effect->Begin("AccumulateBlendShapes", &passes))
        {
            const int32_t type = m_morphTargets->GetType();
            const VeTextureSlot::TextureType slot = m_targetSlot->GetTextureType();
            if (type == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY || type == VeGPUResource::GPU_RESOURCE_TEXTURE_3D)
            {
                // The slot type declared in the effect has to agree with the texture's type; a
                // mismatch is logged and the draw still goes ahead.
                const bool fits = type == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY
                                      ? slot == VeTextureSlot::TEXTURE2DARRAY
                                      : slot == VeTextureSlot::TEXTURE3D;
                if (!fits)
                    LogError("Incorrect morph target texture type.  You need to re-preprocess for this API", __LINE__);
            }
            else
                LogError("Trying to do morphing using unrecognized morph target texture type.  What is going on?",
                         __LINE__);
            m_effect->BindVertexBuffer("s1", m_quadVertices.get(), 0);
            m_effect->BindIndexBuffer(m_quadIndices.get());
            m_effect->BindTexture(m_targetSlot, m_morphTargets->GetDefaultSamplingView());
            for (uint32_t p = 0; p < passes; ++p)
            {
                m_effect->BeginPass(p);
                // Only the first count quads are drawn, matching the packed entries: three active
                // targets use 18 indices. The vertex count passed is that of the whole buffer.
                render->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, m_quadVertices->GetNumVertices(), 0,
                                    count * 6, 0, 2);
                m_effect->EndPass();
            }
            m_effect->End();
        }
        // Also when the technique could not begin: overrides stay enabled
        // for the rest of the run.
        effects->ForceDisableOverrideTechniques(false);
    }

    render->SetRenderTargets(targets.GetCount(), targets.Begin(), depth);
    render->Viewport(vx, vy, vw, vh);
    render->Scissor(sx, sy, sw, sh);
    render->SetClearColor(clearColor);
}
