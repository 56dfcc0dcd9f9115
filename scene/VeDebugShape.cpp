/*
 * Manages the effect, buffers and optional checkerboard texture that the instances of one debug
 * shape class share, and draws the shape with them. CreateSharedResources fills in whatever is
 * still invalid, Draw uses the result together with the active camera, and RemoveInstance frees it
 * with the last instance. The resources pointer is null before the first creation and after the
 * last release, so the methods test it before use. A failed creation keeps what it already has,
 * and a later call tries only the rest.
 */
#include "scene/VeDebugShape.h"

#include <cstring>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

namespace
{

const char* const kEffectFile = "Global/gSimple.vefx";

VeCountedPtr<VeGPUIndexBuffer> MakeIndexBuffer(const uint16_t* indices, uint32_t count)
{
    // Indices are 16-bit, hence 2 bytes each: 36 indices make 72 bytes. The same 2 is passed on as
    // the index size and must match the element type.
    VeCountedPtr<VeMemoryBuffer> bytes(VeMemoryBuffer::Copy(indices, (int)count * 2));
    return VeGPUResourceManager::GetRef()->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, 2, count, bytes);
}

} // namespace

// Any of these can be invalid on its own after a creation that failed halfway. The texture stays
// invalid for a class without the checkerboard.
struct VeDebugShapeClass::Resources
{
    VeEffectPtr effect;
    VeCountedPtr<VeGPUVertexBuffer> vertices;
    VeCountedPtr<VeGPUIndexBuffer> triangles;
    VeCountedPtr<VeGPUIndexBuffer> lines;
    VeGPUTexture2DArrayPtr texture;
};

uint32_t VeDebugShapeClass::CheckerboardTexel(uint32_t x, uint32_t y)
{
    // Bit 3 of x ^ y flips every 8 texels along either axis, which gives 8 by 8 squares. (0, 0)
    // yields 0, black; (8, 0) yields 8, white; (8, 8) yields 0, black again.
    const uint32_t c = ((x ^ y) & 8) ? 255u : 0u;
    // R, G, B, A in memory order.
    return c | c << 8 | c << 16 | 0xFF000000u;
}

void VeDebugShapeClass::LogMessage(const char* text, int level, int line) const
{
    VeLogManager::GetRef()->Log(text, (VeLogMessageType)level, sourceFile, line);
}

void VeDebugShapeClass::RemoveInstance()
{
    if (--instances > 0 || !resources)
        return;
    // The member is cleared before the teardown, so code reached from the unbinding or the delete
    // finds no resources. The effect comes from the effect manager and may live on, so its texture
    // slot is emptied before the texture reference goes.
    Resources* released = resources;
    resources = nullptr;
    // Only an effect that loaded has a slot to clear.
    if (checkerboard && released->effect.IsValid())
        released->effect->BindTexture("testTexture", VeGPUSamplingResourceViewPtr());
    delete released;
}

bool VeDebugShapeClass::IsIncomplete() const
{
    // Stricter than Draw, which still draws a checkerboard class whose texture is missing.
    return !resources || !resources->effect.IsValid() || !resources->vertices.IsValid() ||
           !resources->triangles.IsValid() || !resources->lines.IsValid() ||
           (checkerboard && !resources->texture.IsValid());
}

bool VeDebugShapeClass::CreateSharedResources(const VeDebugShapeGeometry& geometry)
{
    if (!resources)
        resources = new Resources;
    Resources& r = *resources;
    // Each resource is tested on its own, so a repeated call does not load or create again what is
    // already valid.
    if (!r.effect.IsValid())
    {
        r.effect = VeEffectManager::GetRef()->LoadEffect(kEffectFile);
        if (!r.effect.IsValid())
        {
            VeString text;
            text.Format("Failed to load effect \"%s\"", kEffectFile);
            LogMessage(text.GetText(), VE_LOG_ERROR, __LINE__);
            return false;
        }
    }
    VeGPUResourceManager* gpu = VeGPUResourceManager::GetRef();
    if (!r.vertices.IsValid())
    {
        // A vertex takes 32 bytes, which is also the stride given to the buffer, so 24 vertices
        // make 768 bytes. Changing the vertex layout means changing both numbers.
        VeCountedPtr<VeMemoryBuffer> bytes(VeMemoryBuffer::Copy(geometry.vertices, (int)geometry.vertexCount * 32));
        r.vertices = gpu->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 32, geometry.vertexCount, bytes);
    }
    if (!r.triangles.IsValid())
        r.triangles = MakeIndexBuffer(geometry.triangles, geometry.triangleIndexCount);
    if (!r.lines.IsValid())
        r.lines = MakeIndexBuffer(geometry.lines, geometry.lineIndexCount);
    if (checkerboard && !r.texture.IsValid())
    {
        // Rows are stored one after another, y * size + x, and sizeof below covers the whole array
        // because texels is a true array and not a pointer.
        uint32_t texels[kCheckerboardSize * kCheckerboardSize];
        for (uint32_t y = 0; y < kCheckerboardSize; ++y)
            for (uint32_t x = 0; x < kCheckerboardSize; ++x)
                texels[y * kCheckerboardSize + x] = CheckerboardTexel(x, y);
        VeCountedPtr<VeMemoryBuffer> bytes(VeMemoryBuffer::Copy(texels, (int)sizeof(texels)));
        r.texture = gpu->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE,
                                              0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1,
                                              kCheckerboardSize, kCheckerboardSize, 1, 1, 0, bytes);
        if (!r.texture.IsValid())
        {
            LogMessage("Error loading checkboard texture", VE_LOG_WARNING, __LINE__);
            return false;
        }
    }
    // Vertex and index buffers are not checked when they are made; a failure of either shows up
    // here, as false without a log entry.
    return !IsIncomplete();
}

bool VeDebugShapeClass::Draw(const VeString& technique, const VeMatrix4& modelToWorld, const VeVector3& colour,
                             bool wireframe) const
{
    // Absent resources return false without a log entry, while an absent camera is logged.
    if (!resources)
        return false;
    const Resources& r = *resources;
    VeGPUIndexBuffer* indices = wireframe ? r.lines.get() : r.triangles.get();
    VeEffect* effect = r.effect.get();
    if (!r.vertices.IsValid() || !indices || !effect)
        return false;
    const VeCamera* camera = VeCameraManager::GetRef().GetActiveCamera();
    if (!camera)
    {
        LogMessage("No camera set!  You must call OM:SetCurrentCamera before drawing!", VE_LOG_ERROR, __LINE__);
        return false;
    }
    uint32_t passes = 0;
    // Begin also delivers the number of passes. Once it has succeeded, every way out must go
    // through End, including the early returns in the pass loop.
    if (!effect->Begin(technique, &passes))
    {
        LogMessage("VeEffect::Begin failed", VE_LOG_ERROR, __LINE__);
        return false;
    }
    effect->BindVertexBuffer("s1", r.vertices.get(), 0);
    effect->BindIndexBuffer(indices);
    if (checkerboard)
        effect->BindTexture("testTexture",
                            r.texture.IsValid() ? r.texture->GetDefaultSamplingView() : VeGPUSamplingResourceViewPtr());
    // Parameters are looked up at each draw, and one that the effect lacks is skipped, so an
    // effect need not declare all of them.
    if (VeEffectParameter* p = effect->GetParameter("mMW"))
        p->SetFloatMatrix(modelToWorld);
    if (VeEffectParameter* p = effect->GetParameter("vLightDir"))
    {
        // The value is the active camera's position with w = 1, not a direction, so it changes as
        // the camera moves.
        const VePoint3& eye = camera->GetPosition();
        p->SetFloatVector(VeVector4(eye.x, eye.y, eye.z, 1.0f));
    }
    if (VeEffectParameter* p = effect->GetParameter("cColor"))
        p->SetFloatVector(VeVector4(colour.x, colour.y, colour.z, 1.0f));

    VeRenderManager* render = VeRenderManager::GetRef();
    const int32_t primitive = wireframe ? VeRenderManager::LINE_LIST : VeRenderManager::TRIANGLE_LIST;
    for (uint32_t i = 0; i < passes; ++i)
    {
        // A pass that did not begin gets no EndPass, only the End that balances Begin.
        if (!effect->BeginPass(i))
        {
            LogMessage("VeEffect::BeginPass failed", VE_LOG_ERROR, __LINE__);
            effect->End();
            return false;
        }
        // Draws the whole index buffer. The primitive type must agree with the buffer picked
        // above: line indices for LINE_LIST, triangle indices for TRIANGLE_LIST.
        render->DrawIndexed(primitive, 0, r.vertices->GetNumVertices(), 0, indices->GetIndexCount(), 0, 2);
        if (!effect->EndPass())
        {
            LogMessage("VeEffect::EndPass failed", VE_LOG_ERROR, __LINE__);
            effect->End();
            return false;
        }
    }
    if (!effect->End())
    {
        LogMessage("VeEffect::End failed", VE_LOG_ERROR, __LINE__);
        return false;
    }
    return true;
}

bool VeDebugShapeClass::DrawWithProperties() const
{
    VeString function = VeString(className) + "::Draw";
    VeString text;
    text.Format("%s(): Implement me!", function.GetText());
    LogMessage(text.GetText(), VE_LOG_WARNING, __LINE__);
    return false;
}

bool VeDebugShapeClass::DrawIndexedTessellated() const
{
    VeString text;
    text.Format("DrawIndexedTessellated is not supported for %s!\n", className);
    LogMessage(text.GetText(), VE_LOG_ERROR, __LINE__);
    return true;
}

bool VeDebugShapeClass::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) const
{
    // Needs neither a camera nor the buffers, but answers false until the effect has loaded.
    return resources && resources->effect.IsValid() &&
           resources->effect->GetMatchingTechniqueName(count, techniqueProperties) != nullptr;
}

void VeDebugShapeClass::OnEffectReload(const VeEffectPtr& oldEffect, const VeEffectPtr& newEffect)
{
    // A reload of some other effect is ignored. Buffers and texture stay as they are, and Draw
    // binds them afresh each time, so the new effect needs no further set-up here.
    if (resources && resources->effect == oldEffect)
        resources->effect = newEffect;
}
