// The pipeline side of the device: stage bindings with their hazards,
// output targets (a framebuffer cache keyed by the bound views), viewports and
// scissor rectangles, state objects, draws and asynchronous objects.
#include <algorithm>
#include <cstring>
#include <functional>
#include "device_impl.h"

// ---- framebuffers of the bound targets ----

bool VeD3D10DeviceImpl::FramebufferKey::operator<(const FramebufferKey& other) const {
    return std::lexicographical_compare(views, views + 9, other.views, other.views + 9, std::less<const void*>());
}

void VeD3D10DeviceImpl::ForgetView(const void* view) {
    for (auto it = framebuffers.begin(); it != framebuffers.end();) {
        if (std::find(it->first.views, it->first.views + 9, view) != it->first.views + 9) {
            if (gl.drawFramebuffer == it->second) {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                gl.drawFramebuffer = 0;
            }
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

void VeD3D10DeviceImpl::ApplyRenderTargets() {
    FramebufferKey key = {};
    bool any = false;
    for (UINT i = 0; i < 8; ++i) {
        key.views[i] = state.renderTargets[i];
        any = any || state.renderTargets[i];
    }
    key.views[8] = state.depthStencil;
    any = any || state.depthStencil;
    GLuint fbo = 0;
    if (any) {
        auto found = framebuffers.find(key);
        if (found != framebuffers.end()) {
            fbo = found->second;
        } else {
            glCreateFramebuffers(1, &fbo);
            GLenum buffers[8];
            GLsizei count = 0;
            for (UINT i = 0; i < 8; ++i) {
                auto* view = static_cast<VeRenderTargetView*>(state.renderTargets[i]);
                buffers[i] = view ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
                if (view) {
                    VeAttachImage(fbo, GL_COLOR_ATTACHMENT0 + i, view->image);
                    count = (GLsizei)i + 1;
                }
            }
            glNamedFramebufferDrawBuffers(fbo, count ? count : 1, buffers);
            if (auto* depth = static_cast<VeDepthStencilView*>(state.depthStencil)) {
                bool stencil = (depth->info->flags & VE_FF_STENCIL) != 0;
                VeAttachImage(fbo, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth->image);
            }
            framebuffers[key] = fbo;
        }
    }
    if (gl.drawFramebuffer != fbo) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        gl.drawFramebuffer = fbo;
    }
}

void VeD3D10DeviceImpl::UnbindShaderResourcesOf(ID3D10Resource* resource) {
    if (!resource) return;
    for (VeStageBindings* stage : {&state.vs, &state.gs, &state.ps}) {
        for (auto& slot : stage->views) {
            if (slot && static_cast<VeShaderResourceView*>(slot)->resource == resource) {
                VeBindSlot(slot, (ID3D10ShaderResourceView*)nullptr);
                stage->dirty = true;
                Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING,
                        D3D10_MESSAGE_ID_DEVICE_HAZARD,
                        "a resource bound as render target was still bound as shader input; the input is set to null");
            }
        }
    }
}

bool VeD3D10DeviceImpl::IsBoundAsOutput(ID3D10Resource* resource) const {
    for (UINT i = 0; i < 8; ++i) {
        if (state.renderTargets[i] && static_cast<VeRenderTargetView*>(state.renderTargets[i])->resource == resource)
            return true;
    }
    return state.depthStencil && static_cast<VeDepthStencilView*>(state.depthStencil)->resource == resource;
}

void VeD3D10DeviceImpl::OMSetRenderTargets(UINT NumViews, ID3D10RenderTargetView* const* ppRenderTargetViews,
                                           ID3D10DepthStencilView* pDepthStencilView) {
    VE_CALL("ID3D10Device::OMSetRenderTargets", "%u, %p, %p", NumViews,
            NumViews && ppRenderTargetViews ? (void*)ppRenderTargetViews[0] : nullptr, (void*)pDepthStencilView);
    if (NumViews > D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                "OMSetRenderTargets: NumViews %u is above 8; the call is ignored.", NumViews);
        return;
    }
    Bind();
    for (UINT i = 0; i < NumViews && ppRenderTargetViews; ++i) {
        if (auto* view = static_cast<VeRenderTargetView*>(ppRenderTargetViews[i]))
            UnbindShaderResourcesOf(view->resource);
    }
    if (auto* depth = static_cast<VeDepthStencilView*>(pDepthStencilView)) UnbindShaderResourcesOf(depth->resource);
    for (UINT i = 0; i < D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
        VeBindSlot(state.renderTargets[i], i < NumViews && ppRenderTargetViews ? ppRenderTargetViews[i] : nullptr);
    state.numRenderTargets = NumViews;
    VeBindSlot(state.depthStencil, pDepthStencilView);
    ApplyRenderTargets();
}

void VeD3D10DeviceImpl::OMGetRenderTargets(UINT NumViews, ID3D10RenderTargetView** ppRenderTargetViews,
                                           ID3D10DepthStencilView** ppDepthStencilView) {
    for (UINT i = 0; ppRenderTargetViews && i < NumViews; ++i)
        ppRenderTargetViews[i] = i < D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT ? VeHandOut(state.renderTargets[i]) : nullptr;
    if (ppDepthStencilView) *ppDepthStencilView = VeHandOut(state.depthStencil);
}

void VeD3D10DeviceImpl::OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) {
    VE_CALL("ID3D10Device::OMSetBlendState", "%p, 0x%x", (void*)pBlendState, SampleMask);
    VeBindSlot(state.blendState, pBlendState);
    static const FLOAT ones[4] = {1, 1, 1, 1};
    std::memcpy(state.blendFactor, BlendFactor ? BlendFactor : ones, sizeof(state.blendFactor));
    state.sampleMask = SampleMask;
}

void VeD3D10DeviceImpl::OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask) {
    if (ppBlendState) *ppBlendState = VeHandOut(state.blendState);
    if (BlendFactor) std::memcpy(BlendFactor, state.blendFactor, sizeof(state.blendFactor));
    if (pSampleMask) *pSampleMask = state.sampleMask;
}

void VeD3D10DeviceImpl::OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState, UINT StencilRef) {
    VE_CALL("ID3D10Device::OMSetDepthStencilState", "%p, %u", (void*)pDepthStencilState, StencilRef);
    VeBindSlot(state.depthStencilState, pDepthStencilState);
    state.stencilRef = StencilRef;
}

void VeD3D10DeviceImpl::OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState, UINT* pStencilRef) {
    if (ppDepthStencilState) *ppDepthStencilState = VeHandOut(state.depthStencilState);
    if (pStencilRef) *pStencilRef = state.stencilRef;
}

// ---- shader stages ----

namespace {

template <class T, size_t N>
bool SlotRangeOK(UINT start, UINT count, T* const (&)[N]) {
    return start < N && count <= N - start;
}

}  // namespace

#define VE_STAGE_SETTERS(STAGE, member)                                                                               \
    void VeD3D10DeviceImpl::STAGE##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                                \
                                                      ID3D10Buffer* const* ppConstantBuffers) {                       \
        VE_CALL("ID3D10Device::" #STAGE "SetConstantBuffers", "%u, %u, %p", StartSlot, NumBuffers,                   \
                NumBuffers && ppConstantBuffers ? (void*)ppConstantBuffers[0] : nullptr);                            \
        if (!ppConstantBuffers || !SlotRangeOK(StartSlot, NumBuffers, state.member.constantBuffers)) return;         \
        for (UINT i = 0; i < NumBuffers; ++i) VeBindSlot(state.member.constantBuffers[StartSlot + i], ppConstantBuffers[i]); \
        state.member.dirty = true;                                                                                    \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##SetShaderResources(UINT StartSlot, UINT NumViews,                                  \
                                                      ID3D10ShaderResourceView* const* ppViews) {                     \
        VE_CALL("ID3D10Device::" #STAGE "SetShaderResources", "%u, %u, %p", StartSlot, NumViews,                     \
                NumViews && ppViews ? (void*)ppViews[0] : nullptr);                                                  \
        if (!ppViews || !SlotRangeOK(StartSlot, NumViews, state.member.views)) return;                               \
        for (UINT i = 0; i < NumViews; ++i) {                                                                         \
            ID3D10ShaderResourceView* view = ppViews[i];                                                              \
            if (view && IsBoundAsOutput(static_cast<VeShaderResourceView*>(view)->resource)) {                      \
                Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING,                         \
                        D3D10_MESSAGE_ID_DEVICE_HAZARD,                                                               \
                        #STAGE "SetShaderResources: the resource of slot %u is bound as output; the slot is set to null", \
                        StartSlot + i);                                                                               \
                view = nullptr;                                                                                       \
            }                                                                                                         \
            VeBindSlot(state.member.views[StartSlot + i], view);                                                      \
        }                                                                                                             \
        state.member.dirty = true;                                                                                    \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##SetSamplers(UINT StartSlot, UINT NumSamplers,                                      \
                                               ID3D10SamplerState* const* ppSamplers) {                               \
        VE_CALL("ID3D10Device::" #STAGE "SetSamplers", "%u, %u, %p", StartSlot, NumSamplers,                         \
                NumSamplers && ppSamplers ? (void*)ppSamplers[0] : nullptr);                                         \
        if (!ppSamplers || !SlotRangeOK(StartSlot, NumSamplers, state.member.samplers)) return;                      \
        for (UINT i = 0; i < NumSamplers; ++i) VeBindSlot(state.member.samplers[StartSlot + i], ppSamplers[i]);      \
        state.member.dirty = true;                                                                                    \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##GetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** out) {         \
        for (UINT i = 0; out && i < NumBuffers; ++i)                                                                  \
            out[i] = StartSlot + i < D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT                                \
                         ? VeHandOut(state.member.constantBuffers[StartSlot + i])                                     \
                         : nullptr;                                                                                   \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##GetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** out) { \
        for (UINT i = 0; out && i < NumViews; ++i)                                                                    \
            out[i] = StartSlot + i < D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT                                     \
                         ? VeHandOut(state.member.views[StartSlot + i])                                               \
                         : nullptr;                                                                                   \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##GetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** out) {         \
        for (UINT i = 0; out && i < NumSamplers; ++i)                                                                 \
            out[i] = StartSlot + i < D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT                                            \
                         ? VeHandOut(state.member.samplers[StartSlot + i])                                            \
                         : nullptr;                                                                                   \
    }

VE_STAGE_SETTERS(VS, vs)
VE_STAGE_SETTERS(GS, gs)
VE_STAGE_SETTERS(PS, ps)
#undef VE_STAGE_SETTERS

void VeD3D10DeviceImpl::VSSetShader(ID3D10VertexShader* pVertexShader) {
    VE_CALL("ID3D10Device::VSSetShader", "%p", (void*)pVertexShader);
    VeBindSlot(state.vs.shader, static_cast<ID3D10DeviceChild*>(pVertexShader));
    state.vs.dirty = true;
}
void VeD3D10DeviceImpl::GSSetShader(ID3D10GeometryShader* pShader) {
    VE_CALL("ID3D10Device::GSSetShader", "%p", (void*)pShader);
    VeBindSlot(state.gs.shader, static_cast<ID3D10DeviceChild*>(pShader));
    state.gs.dirty = true;
}
void VeD3D10DeviceImpl::PSSetShader(ID3D10PixelShader* pPixelShader) {
    VE_CALL("ID3D10Device::PSSetShader", "%p", (void*)pPixelShader);
    VeBindSlot(state.ps.shader, static_cast<ID3D10DeviceChild*>(pPixelShader));
    state.ps.dirty = true;
}
void VeD3D10DeviceImpl::VSGetShader(ID3D10VertexShader** out) {
    if (out) *out = static_cast<ID3D10VertexShader*>(VeHandOut(state.vs.shader));
}
void VeD3D10DeviceImpl::GSGetShader(ID3D10GeometryShader** out) {
    if (out) *out = static_cast<ID3D10GeometryShader*>(VeHandOut(state.gs.shader));
}
void VeD3D10DeviceImpl::PSGetShader(ID3D10PixelShader** out) {
    if (out) *out = static_cast<ID3D10PixelShader*>(VeHandOut(state.ps.shader));
}

// ---- input assembler ----

void VeD3D10DeviceImpl::IASetInputLayout(ID3D10InputLayout* pInputLayout) {
    VE_CALL("ID3D10Device::IASetInputLayout", "%p", (void*)pInputLayout);
    VeBindSlot(state.inputLayout, pInputLayout);
}

void VeD3D10DeviceImpl::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppVertexBuffers,
                                           const UINT* pStrides, const UINT* pOffsets) {
    VE_CALL("ID3D10Device::IASetVertexBuffers", "%u, %u, %p", StartSlot, NumBuffers,
            NumBuffers && ppVertexBuffers ? (void*)ppVertexBuffers[0] : nullptr);
    if (!ppVertexBuffers || !SlotRangeOK(StartSlot, NumBuffers, state.vertexBuffers)) return;
    for (UINT i = 0; i < NumBuffers; ++i) {
        VeBindSlot(state.vertexBuffers[StartSlot + i], ppVertexBuffers[i]);
        state.strides[StartSlot + i] = pStrides ? pStrides[i] : 0;
        state.offsets[StartSlot + i] = pOffsets ? pOffsets[i] : 0;
    }
}

void VeD3D10DeviceImpl::IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {
    VE_CALL("ID3D10Device::IASetIndexBuffer", "%p, %s, %u", (void*)pIndexBuffer, VeFormatName(Format), Offset);
    VeBindSlot(state.indexBuffer, pIndexBuffer);
    state.indexFormat = Format;
    state.indexOffset = Offset;
}

void VeD3D10DeviceImpl::IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology) {
    VE_CALL("ID3D10Device::IASetPrimitiveTopology", "%d", (int)Topology);
    state.topology = Topology;
}

void VeD3D10DeviceImpl::IAGetInputLayout(ID3D10InputLayout** out) {
    if (out) *out = VeHandOut(state.inputLayout);
}

void VeD3D10DeviceImpl::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppVertexBuffers,
                                           UINT* pStrides, UINT* pOffsets) {
    for (UINT i = 0; i < NumBuffers; ++i) {
        bool inRange = StartSlot + i < D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
        if (ppVertexBuffers) ppVertexBuffers[i] = inRange ? VeHandOut(state.vertexBuffers[StartSlot + i]) : nullptr;
        if (pStrides) pStrides[i] = inRange ? state.strides[StartSlot + i] : 0;
        if (pOffsets) pOffsets[i] = inRange ? state.offsets[StartSlot + i] : 0;
    }
}

void VeD3D10DeviceImpl::IAGetIndexBuffer(ID3D10Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) {
    if (pIndexBuffer) *pIndexBuffer = VeHandOut(state.indexBuffer);
    if (Format) *Format = state.indexFormat;
    if (Offset) *Offset = state.indexOffset;
}

void VeD3D10DeviceImpl::IAGetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY* pTopology) {
    if (pTopology) *pTopology = state.topology;
}

// ---- stream output ----

void VeD3D10DeviceImpl::SOSetTargets(UINT NumBuffers, ID3D10Buffer* const* ppSOTargets, const UINT* pOffsets) {
    VE_CALL("ID3D10Device::SOSetTargets", "%u, %p", NumBuffers,
            NumBuffers && ppSOTargets ? (void*)ppSOTargets[0] : nullptr);
    if (NumBuffers > D3D10_SO_BUFFER_SLOT_COUNT) return;
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) {
        VeBindSlot(state.soTargets[i], i < NumBuffers && ppSOTargets ? ppSOTargets[i] : nullptr);
        state.soOffsets[i] = i < NumBuffers && pOffsets ? pOffsets[i] : 0;
    }
}

void VeD3D10DeviceImpl::SOGetTargets(UINT NumBuffers, ID3D10Buffer** ppSOTargets, UINT* pOffsets) {
    for (UINT i = 0; i < NumBuffers; ++i) {
        bool inRange = i < D3D10_SO_BUFFER_SLOT_COUNT;
        if (ppSOTargets) ppSOTargets[i] = inRange ? VeHandOut(state.soTargets[i]) : nullptr;
        if (pOffsets) pOffsets[i] = inRange ? state.soOffsets[i] : 0;
    }
}

// ---- rasterizer ----

void VeD3D10DeviceImpl::RSSetState(ID3D10RasterizerState* pRasterizerState) {
    VE_CALL("ID3D10Device::RSSetState", "%p", (void*)pRasterizerState);
    VeBindSlot(state.rasterizerState, pRasterizerState);
}

void VeD3D10DeviceImpl::RSGetState(ID3D10RasterizerState** out) {
    if (out) *out = VeHandOut(state.rasterizerState);
}

void VeD3D10DeviceImpl::RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports) {
    VE_CALL("ID3D10Device::RSSetViewports", "%u, (%d, %d, %u, %u, %g, %g)", NumViewports,
            NumViewports && pViewports ? pViewports[0].TopLeftX : 0, NumViewports && pViewports ? pViewports[0].TopLeftY : 0,
            NumViewports && pViewports ? pViewports[0].Width : 0u, NumViewports && pViewports ? pViewports[0].Height : 0u,
            NumViewports && pViewports ? pViewports[0].MinDepth : 0.0, NumViewports && pViewports ? pViewports[0].MaxDepth : 0.0);
    if (NumViewports > D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumViewports && !pViewports)) return;
    Bind();
    state.numViewports = NumViewports;
    for (UINT i = 0; i < NumViewports; ++i) {
        const D3D10_VIEWPORT& v = pViewports[i];
        state.viewports[i] = v;
        // With the upper-left clip origin, D3D's top-left viewport maps unchanged.
        glViewportIndexedf(i, (GLfloat)v.TopLeftX, (GLfloat)v.TopLeftY, (GLfloat)v.Width, (GLfloat)v.Height);
        glDepthRangeIndexed(i, v.MinDepth, v.MaxDepth);
    }
}

void VeD3D10DeviceImpl::RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects) {
    VE_CALL("ID3D10Device::RSSetScissorRects", "%u, (%d, %d, %d, %d)", NumRects,
            NumRects && pRects ? pRects[0].left : 0, NumRects && pRects ? pRects[0].top : 0,
            NumRects && pRects ? pRects[0].right : 0, NumRects && pRects ? pRects[0].bottom : 0);
    if (NumRects > D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumRects && !pRects)) return;
    Bind();
    state.numScissors = NumRects;
    for (UINT i = 0; i < NumRects; ++i) {
        const D3D10_RECT& r = pRects[i];
        state.scissors[i] = r;
        glScissorIndexed(i, r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    }
}

void VeD3D10DeviceImpl::RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports) {
    if (!NumViewports) return;
    if (!pViewports) {
        *NumViewports = state.numViewports;
        return;
    }
    for (UINT i = 0; i < *NumViewports; ++i)
        pViewports[i] = i < state.numViewports ? state.viewports[i] : D3D10_VIEWPORT{};
}

void VeD3D10DeviceImpl::RSGetScissorRects(UINT* NumRects, D3D10_RECT* pRects) {
    if (!NumRects) return;
    if (!pRects) {
        *NumRects = state.numScissors;
        return;
    }
    for (UINT i = 0; i < *NumRects; ++i) pRects[i] = i < state.numScissors ? state.scissors[i] : D3D10_RECT{};
}

// ---- draws ----

void VeD3D10DeviceImpl::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
    VE_CALL("ID3D10Device::DrawIndexed", "%u, %u, %d", IndexCount, StartIndexLocation, BaseVertexLocation);
}

void VeD3D10DeviceImpl::Draw(UINT VertexCount, UINT StartVertexLocation) {
    VE_CALL("ID3D10Device::Draw", "%u, %u", VertexCount, StartVertexLocation);
}

void VeD3D10DeviceImpl::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                                             INT BaseVertexLocation, UINT StartInstanceLocation) {
    VE_CALL("ID3D10Device::DrawIndexedInstanced", "%u, %u, %u, %d, %u", IndexCountPerInstance, InstanceCount,
            StartIndexLocation, BaseVertexLocation, StartInstanceLocation);
}

void VeD3D10DeviceImpl::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                      UINT StartInstanceLocation) {
    VE_CALL("ID3D10Device::DrawInstanced", "%u, %u, %u, %u", VertexCountPerInstance, InstanceCount,
            StartVertexLocation, StartInstanceLocation);
}

void VeD3D10DeviceImpl::DrawAuto() { VE_CALL("ID3D10Device::DrawAuto", " "); }

void VeD3D10DeviceImpl::SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue) {
    VE_CALL("ID3D10Device::SetPredication", "%p, %d", (void*)pPredicate, PredicateValue);
    VeBindSlot(state.predicate, pPredicate);
    state.predicateValue = PredicateValue;
}

void VeD3D10DeviceImpl::GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue) {
    if (ppPredicate) *ppPredicate = VeHandOut(state.predicate);
    if (pPredicateValue) *pPredicateValue = state.predicateValue;
}

// ---- state objects ----

namespace {

bool ValidBlend(D3D10_BLEND b) { return (b >= D3D10_BLEND_ZERO && b <= D3D10_BLEND_SRC_ALPHA_SAT) || (b >= 14 && b <= 19); }
bool ValidBlendOp(D3D10_BLEND_OP op) { return op >= D3D10_BLEND_OP_ADD && op <= D3D10_BLEND_OP_MAX; }
bool ValidCompare(D3D10_COMPARISON_FUNC f) { return f >= D3D10_COMPARISON_NEVER && f <= D3D10_COMPARISON_ALWAYS; }
bool ValidStencilOp(D3D10_STENCIL_OP op) { return op >= D3D10_STENCIL_OP_KEEP && op <= D3D10_STENCIL_OP_DECR; }
bool ValidAddress(D3D10_TEXTURE_ADDRESS_MODE m) {
    return m >= D3D10_TEXTURE_ADDRESS_WRAP && m <= D3D10_TEXTURE_ADDRESS_MIRROR_ONCE;
}
bool ValidStencilFace(const D3D10_DEPTH_STENCILOP_DESC& f) {
    return ValidStencilOp(f.StencilFailOp) && ValidStencilOp(f.StencilDepthFailOp) && ValidStencilOp(f.StencilPassOp) &&
           ValidCompare(f.StencilFunc);
}

}  // namespace

template <class Object, class Interface, class Desc>
static HRESULT CreateState(VeD3D10DeviceImpl* device, const char* call, const Desc* desc, bool valid, Interface** out) {
    if (out) *out = nullptr;
    if (!desc || !valid) {
        device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                        D3D10_MESSAGE_ID_CREATESTATE_INVALIDARG, "%s: the description is %s. Returning E_INVALIDARG.",
                        call, desc ? "invalid" : "null");
        return E_INVALIDARG;
    }
    if (!out) return S_FALSE;
    *out = new Object(device, *desc);
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreateBlendState(const D3D10_BLEND_DESC* d, ID3D10BlendState** ppBlendState) {
    VE_CALL("ID3D10Device::CreateBlendState", "%p", (const void*)d);
    VE_FORCED("ID3D10Device::CreateBlendState");
    bool valid = d && ValidBlend(d->SrcBlend) && ValidBlend(d->DestBlend) && ValidBlendOp(d->BlendOp) &&
                 ValidBlend(d->SrcBlendAlpha) && ValidBlend(d->DestBlendAlpha) && ValidBlendOp(d->BlendOpAlpha);
    return CreateState<VeBlendState>(this, "CreateBlendState", d, valid, ppBlendState);
}

HRESULT VeD3D10DeviceImpl::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* d,
                                                   ID3D10DepthStencilState** ppDepthStencilState) {
    VE_CALL("ID3D10Device::CreateDepthStencilState", "%p", (const void*)d);
    VE_FORCED("ID3D10Device::CreateDepthStencilState");
    bool valid = d && (d->DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ZERO || d->DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL) &&
                 ValidCompare(d->DepthFunc) && ValidStencilFace(d->FrontFace) && ValidStencilFace(d->BackFace);
    return CreateState<VeDepthStencilState>(this, "CreateDepthStencilState", d, valid, ppDepthStencilState);
}

HRESULT VeD3D10DeviceImpl::CreateRasterizerState(const D3D10_RASTERIZER_DESC* d,
                                                 ID3D10RasterizerState** ppRasterizerState) {
    VE_CALL("ID3D10Device::CreateRasterizerState", "%p", (const void*)d);
    VE_FORCED("ID3D10Device::CreateRasterizerState");
    bool valid = d && (d->FillMode == D3D10_FILL_WIREFRAME || d->FillMode == D3D10_FILL_SOLID) &&
                 d->CullMode >= D3D10_CULL_NONE && d->CullMode <= D3D10_CULL_BACK;
    return CreateState<VeRasterizerState>(this, "CreateRasterizerState", d, valid, ppRasterizerState);
}

HRESULT VeD3D10DeviceImpl::CreateSamplerState(const D3D10_SAMPLER_DESC* d, ID3D10SamplerState** ppSamplerState) {
    VE_CALL("ID3D10Device::CreateSamplerState", "%p", (const void*)d);
    VE_FORCED("ID3D10Device::CreateSamplerState");
    bool valid = d && ValidAddress(d->AddressU) && ValidAddress(d->AddressV) && ValidAddress(d->AddressW) &&
                 d->MaxAnisotropy <= 16 && ValidCompare(d->ComparisonFunc) && !(d->MinLOD > d->MaxLOD);
    return CreateState<VeSamplerState>(this, "CreateSamplerState", d, valid, ppSamplerState);
}

// ---- asynchronous objects ----

namespace {

UINT QueryDataSize(D3D10_QUERY query) {
    switch (query) {
        case D3D10_QUERY_EVENT:
        case D3D10_QUERY_OCCLUSION_PREDICATE:
        case D3D10_QUERY_SO_OVERFLOW_PREDICATE:
            return sizeof(BOOL);
        case D3D10_QUERY_OCCLUSION:
        case D3D10_QUERY_TIMESTAMP:
            return sizeof(UINT64);
        case D3D10_QUERY_TIMESTAMP_DISJOINT:
            return sizeof(D3D10_QUERY_DATA_TIMESTAMP_DISJOINT);
        case D3D10_QUERY_PIPELINE_STATISTICS:
            return sizeof(D3D10_QUERY_DATA_PIPELINE_STATISTICS);
        case D3D10_QUERY_SO_STATISTICS:
            return sizeof(D3D10_QUERY_DATA_SO_STATISTICS);
    }
    return 0;
}

// Answers GetData from a forced result, else with zeroed data (no GPU
// measurement yet).
HRESULT AsyncGetData(const char* name, void* data, UINT size, UINT full) {
    if (data && size > full) return E_INVALIDARG;
    HRESULT forced;
    std::vector<unsigned char> bytes;
    if (VeHooks::g_forcedPending && VeHooks::TakeForcedResult(name, &forced, &bytes)) {
        if (data && forced == S_OK) {
            std::memset(data, 0, size);
            std::memcpy(data, bytes.data(), std::min<size_t>(size, bytes.size()));
        }
        return forced;
    }
    if (data) std::memset(data, 0, size);
    return S_OK;
}

template <class I>
class VeQueryImpl : public VeDeviceChild<I> {
public:
    VeQueryImpl(VeD3D10DeviceImpl* device, const D3D10_QUERY_DESC& desc) : VeDeviceChild<I>(device), desc_(desc) {}
    void Begin() override { VE_CALL("ID3D10Query::Begin", "%p", (void*)this); }
    void End() override { VE_CALL("ID3D10Query::End", "%p", (void*)this); }
    HRESULT GetData(void* pData, UINT DataSize, UINT GetDataFlags) override {
        VE_CALL("ID3D10Query::GetData", "%p, %u, 0x%x", (void*)this, DataSize, GetDataFlags);
        return AsyncGetData("ID3D10Query::GetData", pData, DataSize, GetDataSize());
    }
    UINT GetDataSize() override { return QueryDataSize(desc_.Query); }
    void GetDesc(D3D10_QUERY_DESC* out) override {
        if (out) *out = desc_;
    }

protected:
    void* Cast(REFIID riid) override {
        if (riid == __uuidof(ID3D10Asynchronous) || riid == __uuidof(ID3D10Query)) return static_cast<I*>(this);
        return VeDeviceChild<I>::Cast(riid);
    }

private:
    D3D10_QUERY_DESC desc_;
};

class VeCounterImpl : public VeDeviceChild<ID3D10Counter> {
public:
    VeCounterImpl(VeD3D10DeviceImpl* device, const D3D10_COUNTER_DESC& desc) : VeDeviceChild(device), desc_(desc) {}
    void Begin() override {}
    void End() override {}
    HRESULT GetData(void* pData, UINT DataSize, UINT) override {
        return AsyncGetData("ID3D10Counter::GetData", pData, DataSize, GetDataSize());
    }
    UINT GetDataSize() override { return sizeof(float); }
    void GetDesc(D3D10_COUNTER_DESC* out) override {
        if (out) *out = desc_;
    }

protected:
    void* Cast(REFIID riid) override {
        if (riid == __uuidof(ID3D10Asynchronous)) return static_cast<ID3D10Counter*>(this);
        return VeDeviceChild::Cast(riid);
    }

private:
    D3D10_COUNTER_DESC desc_;
};

}  // namespace

HRESULT VeD3D10DeviceImpl::CreateQuery(const D3D10_QUERY_DESC* pQueryDesc, ID3D10Query** ppQuery) {
    VE_CALL("ID3D10Device::CreateQuery", "%d, 0x%x", pQueryDesc ? (int)pQueryDesc->Query : -1,
            pQueryDesc ? pQueryDesc->MiscFlags : 0u);
    if (ppQuery) *ppQuery = nullptr;
    VE_FORCED("ID3D10Device::CreateQuery");
    if (!pQueryDesc || pQueryDesc->Query < D3D10_QUERY_EVENT || pQueryDesc->Query > D3D10_QUERY_SO_OVERFLOW_PREDICATE ||
        pQueryDesc->MiscFlags & ~(UINT)D3D10_QUERY_MISC_PREDICATEHINT)
        return E_INVALIDARG;
    if (!ppQuery) return S_FALSE;
    if (pQueryDesc->Query == D3D10_QUERY_OCCLUSION_PREDICATE || pQueryDesc->Query == D3D10_QUERY_SO_OVERFLOW_PREDICATE)
        *ppQuery = new VeQueryImpl<ID3D10Predicate>(this, *pQueryDesc);
    else
        *ppQuery = new VeQueryImpl<ID3D10Query>(this, *pQueryDesc);
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc, ID3D10Predicate** ppPredicate) {
    VE_CALL("ID3D10Device::CreatePredicate", "%d, 0x%x", pPredicateDesc ? (int)pPredicateDesc->Query : -1,
            pPredicateDesc ? pPredicateDesc->MiscFlags : 0u);
    if (ppPredicate) *ppPredicate = nullptr;
    VE_FORCED("ID3D10Device::CreatePredicate");
    if (!pPredicateDesc ||
        (pPredicateDesc->Query != D3D10_QUERY_OCCLUSION_PREDICATE &&
         pPredicateDesc->Query != D3D10_QUERY_SO_OVERFLOW_PREDICATE) ||
        pPredicateDesc->MiscFlags & ~(UINT)D3D10_QUERY_MISC_PREDICATEHINT)
        return E_INVALIDARG;
    if (!ppPredicate) return S_FALSE;
    *ppPredicate = new VeQueryImpl<ID3D10Predicate>(this, *pPredicateDesc);
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreateCounter(const D3D10_COUNTER_DESC* pCounterDesc, ID3D10Counter** ppCounter) {
    VE_CALL("ID3D10Device::CreateCounter", "%d", pCounterDesc ? (int)pCounterDesc->Counter : -1);
    if (ppCounter) *ppCounter = nullptr;
    VE_FORCED("ID3D10Device::CreateCounter");
    if (!pCounterDesc) return E_INVALIDARG;
    HRESULT hr = VeHooks::CounterCreateResult();
    if (hr != S_OK) return hr;
    if (!ppCounter) return S_FALSE;
    *ppCounter = new VeCounterImpl(this, *pCounterDesc);
    return S_OK;
}
