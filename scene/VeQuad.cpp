/*
 * Builds a full-screen rectangle and draws it with one effect. CreateQuad loads the effect and
 * validates it before a quad exists, then constructs the quad and fills its two static buffers.
 * The property and default forms of Draw only settle on a technique name; the form taking that
 * name binds the buffers and runs the passes. The constructor and destructor enter and remove the
 * quad as a reload listener, so a reloaded effect can replace the one it holds.
 */
#include "scene/VeQuad.h"

#include <cstring>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"

namespace
{

// The line comes from the caller, so the log names the place that failed and not this helper.
void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Position, texture coordinate.
const float kVertices[4 * 5] = {
    -1, 1,  1, 0, 0, //
    1,  1,  1, 1, 0, //
    -1, -1, 1, 0, 1, //
    1,  -1, 1, 1, 1, //
};
// As a strip these give the triangles 0, 1, 2 and 1, 2, 3, which share the diagonal from the top
// right to the bottom left corner.
const uint16_t kIndices[4] = {0, 1, 2, 3};

} // namespace

VeQuad* VeQuad::CreateQuad(const VeString& effectFile)
{
    VeEffectPtr effect = VeEffectManager::GetRef()->LoadEffect(effectFile);
    if (!effect.IsValid())
    {
        LogError("Missing effect for VeQuad.", __LINE__);
        return nullptr;
    }
    // The reason has already been logged by the validation, so nothing is added here.
    if (!ValidateEffect(effect))
        return nullptr;
    VeQuad* quad = new VeQuad();
    quad->m_effect = effect;
    // The resource manager has logged why a buffer failed.
    if (!quad->CreateGeometry())
    {
        // Deleting the quad also takes it off the reload listeners, where its constructor had put
        // it.
        delete quad;
        return nullptr;
    }
    return quad;
}

bool VeQuad::ValidateEffect(const VeEffectPtr& effect)
{
    VeTextureSlotMap::Iterator slots = effect->GetTextureSlots().Begin();
    while (VeTextureSlotMap::Entry* entry = slots.Next())
    {
        // A slot without any annotation map fails like one that lacks the key. An effect with no
        // texture slots passes this loop.
        const VeAnnotationMap* annotations = entry->value->GetAnnotations();
        if (!annotations || !annotations->FindKey("BindRT").IsValid())
        {
            LogError("All texture slots on an VeQuad effect must have the 'BindRT' annotation.", __LINE__);
            return false;
        }
    }
    const VeVertexStreamDeclMap& streams = effect->GetVertexStreamDecls();
    VeVertexStreamDecl* stream = effect->GetVertexStreamDecl("QuadStream");
    // Both tests are needed: a single stream may have another name, and "QuadStream" may have a
    // second stream beside it. The pointer is known to be non-null from here on.
    if (streams.GetCount() != 1 || !stream)
    {
        LogError("VeQuad effects must have exactly one stream, named 'QuadStream'", __LINE__);
        return false;
    }
    const VeVertexElementArray& elements = stream->GetElements();
    // The count is tested first, so elements 0 and 1 exist when their types are read. The types
    // match the 3 + 2 floats of each row in kVertices.
    if (elements.GetCount() != 2 || elements[0]->GetType() != VeVertexElement::FLOAT3 ||
        elements[1]->GetType() != VeVertexElement::FLOAT2)
    {
        LogError("The 'QuadStream' stream must have a float3 element and a float2 element, in that order, and "
                 "nothing else.",
                 __LINE__);
        return false;
    }
    return true;
}

VeQuad::VeQuad()
{
    VeEffectManager::GetRef()->AddEffectReloadListener(this);
}

VeQuad::~VeQuad()
{
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetRef()->RemoveEffectReloadListener(this);
}

bool VeQuad::CreateGeometry()
{
    VeGPUResourceManager* gpu = VeGPUResourceManager::GetRef();
    VeCountedPtr<VeMemoryBuffer> vertices(VeMemoryBuffer::Copy(kVertices, (int)sizeof(kVertices)));
    VeCountedPtr<VeMemoryBuffer> indices(VeMemoryBuffer::Copy(kIndices, (int)sizeof(kIndices)));
    // One vertex is 5 floats of 4 bytes, so the stride is 20 and four vertices fill the 80 bytes
    // of kVertices. A changed layout must also change these numbers and ValidateEffect.
    m_vertexBuffer = gpu->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 20, 4, vertices);
    m_indexBuffer = gpu->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, 2, 4, indices);
    // Both buffers are attempted before the result is judged; one that succeeded is released with
    // the quad.
    return m_vertexBuffer.IsValid() && m_indexBuffer.IsValid();
}

bool VeQuad::Draw(uint32_t count, const VeString* techniqueProperties)
{
    const VeString* technique = m_effect->GetMatchingTechniqueName(count, techniqueProperties);
    // A missing match counts as success, which leaves false to mean that the effect failed while
    // drawing.
    return technique ? Draw(*technique) : true;
}

bool VeQuad::Draw(const VeString& technique)
{
    VeEffect* effect = m_effect.get();
    effect->BindIndexBuffer(m_indexBuffer.get());
    effect->BindVertexBuffer("QuadStream", m_vertexBuffer.get(), 0);
    uint32_t passes = 0;
    // Nothing has been begun when this fails, so End is not called. After it succeeds, each way
    // out goes through End.
    if (!effect->Begin(technique, &passes))
        return false;
    VeRenderManager* render = VeRenderManager::GetRef();
    for (uint32_t i = 0; i < passes; ++i)
    {
        if (!effect->BeginPass(i))
        {
            // The pass did not start, so only the effect is ended, without EndPass. Passes before
            // it have already been drawn.
            effect->End();
            return false;
        }
        // Four strip indices make 4 - 2 = 2 triangles. The whole quad is drawn again in each pass.
        render->DrawIndexed(VeRenderManager::TRIANGLE_STRIP, 0, 4, 0, 4, 0, 2);
        effect->EndPass();
    }
    effect->End();
    return true;
}

bool VeQuad::Draw()
{
    return Draw(VeString("Default"));
}

bool VeQuad::DrawIndexedTessellated(const VeString&, float)
{
    LogError("DrawIndexedTessellated is not supported for VeQuad!\n", __LINE__);
    return true;
}

bool VeQuad::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    // This is the same lookup that Draw makes with these arguments, so false here means that Draw
    // would do nothing.
    return m_effect->GetMatchingTechniqueName(count, techniqueProperties) != nullptr;
}

void VeQuad::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    // Reloads of other effects are ignored. The parameters are counted pointers of their own, so
    // the old effect stays alive at least until this call ends.
    if (m_effect == oldEffect)
        m_effect = newEffect;
}
