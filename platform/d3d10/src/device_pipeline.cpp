// The pipeline side of the device: what the setters bind (with Direct3D 10's
// read-write hazards), output targets (a framebuffer cache keyed by the bound
// views), viewports and scissor rectangles, and the draws. Setters record the
// binding and mark what changed; the draw brings GL up to date
// (pipeline_gl.cpp). State objects are in pipeline_states.cpp, asynchronous
// objects and predication in pipeline_queries.cpp.
#include <algorithm>
#include <cstring>
#include <functional>
#include "pipeline_impl.h"

// ---- framebuffers of the bound targets ----

bool VeD3D10DeviceImpl::FramebufferKey::operator<(const FramebufferKey& other) const {
    // The nine entries are the eight colour slots followed by the depth view, and order counts:
    // the same view in slot 0 and in slot 1 gives two different keys. std::less is used because it
    // gives a total order even for pointers to unrelated objects, which the built-in < does not
    // promise and std::map-style lookup needs.
    return std::lexicographical_compare(views, views + 9, other.views, other.views + 9, std::less<const void*>());
}

// Drops every cached framebuffer that has the view as an attachment. The cache keys hold plain
// addresses, so an entry that outlived its view could match a later view created at the same
// address and send draws to the wrong image.
void VeD3D10DeviceImpl::ForgetView(const void* view) {
    // A view that goes away leaves its clear done.
    for (const PendingClear& c : pendingClears_) {
        // Clears are resolved by resource, not by view. The loop is left straight afterwards, so
        // neither c nor the loop's iterator is touched again once ResolveClears has run; keep the
        // break if this block changes.
        if (c.view == view) {
            BindKeepingClears();
            ResolveClears(c.resource);
            break;
        }
    }
    for (auto it = framebuffers.begin(); it != framebuffers.end();) {
        // All nine entries are searched, since the view may sit in a colour slot or in the depth
        // slot. The loop goes on after a hit because one view can be part of several cached
        // combinations.
        if (std::find(it->first.views, it->first.views + 9, view) != it->first.views + 9) {
            // The tracked binding has to go back to 0 together with the GL one. GL may hand out a
            // deleted name again, and ApplyRenderTargets would then find its new framebuffer equal
            // to the stale tracked name and skip the bind.
            if (gl.drawFramebuffer == it->second) {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                gl.drawFramebuffer = 0;
            }
            glDeleteFramebuffers(1, &it->second);
            // erase returns the iterator after the removed entry, which is why only the other
            // branch advances.
            it = framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

// Turns the bound views into a GL framebuffer: looks the combination up in the cache, builds it on
// a miss, and binds it if it is not the one already bound. It reads only the state, so
// OMSetRenderTargets has to fill in all the slots before calling it. Unlike most bindings here,
// this one reaches GL at once instead of through a dirty bit.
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
                // Entry i routes shader output i to attachment i, and an empty slot becomes
                // GL_NONE so that later outputs keep their numbers. With views in slots 0 and 2
                // the list is attachment 0, none, attachment 2, and count ends up as 3, the
                // highest used slot plus one.
                buffers[i] = view ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
                if (view) {
                    VeAttachImage(fbo, GL_COLOR_ATTACHMENT0 + i, view->image);
                    count = (GLsizei)i + 1;
                }
            }
            // With only a depth view count is still 0. One entry is passed anyway, and it is
            // GL_NONE, which switches off the colour attachment 0 that a new framebuffer object
            // draws to by default.
            glNamedFramebufferDrawBuffers(fbo, count ? count : 1, buffers);
            if (auto* depth = static_cast<VeDepthStencilView*>(state.depthStencil)) {
                // A format with stencil has to be attached at the combined point, or stencil tests
                // would have no buffer to work on; a depth-only format is not accepted there.
                bool stencil = (depth->info->flags & VE_FF_STENCIL) != 0;
                VeAttachImage(fbo, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth->image);
            }
            // From here on the cache owns the name, and ForgetView deletes it once one of its
            // views goes away.
            framebuffers[key] = fbo;
        }
    } else {
        // Draws without targets still rasterize (occlusion queries count,
        // stream output runs): GL needs a framebuffer with a size for them.
        VePipelineGL& p = VePipeline(this);
        // Made on first need and then reused for each draw without targets. It is kept outside the
        // framebuffers map, so ForgetView does not touch it. Without attachments the default width
        // and height define the raster area, and GL would call the framebuffer incomplete if they
        // stayed at zero.
        if (!p.emptyFramebuffer) {
            glCreateFramebuffers(1, &p.emptyFramebuffer);
            glNamedFramebufferParameteri(p.emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION);
            glNamedFramebufferParameteri(p.emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION);
        }
        fbo = p.emptyFramebuffer;
    }
    // gl.drawFramebuffer mirrors the GL binding to save redundant binds. Code that binds or
    // deletes a draw framebuffer has to keep it in step, as ForgetView does.
    if (gl.drawFramebuffer != fbo) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        gl.drawFramebuffer = fbo;
    }
}

// Clears each shader input slot that reads from the resource, for OMSetRenderTargets and
// SOSetTargets. The match is on the resource, not on the view, so a view of another mip level or
// format of the same texture is taken out as well. The scan does not stop at a hit, because the
// resource may be bound in several slots and stages.
void VeD3D10DeviceImpl::UnbindShaderResourcesOf(ID3D10Resource* resource) {
    if (!resource) return;
    for (VeStageBindings* stage : {&state.vs, &state.gs, &state.ps}) {
        for (auto& slot : stage->views) {
            if (slot && static_cast<VeShaderResourceView*>(slot)->resource == resource) {
                VeBindSlot(slot, (ID3D10ShaderResourceView*)nullptr);
                VePipelineGL& p = VePipeline(this);
                // One bit per stage: 0 for VS, 1 for GS, 2 for PS, so a hit in the pixel shader
                // sets 4. The numbers have to agree with the index arguments given to
                // VE_STAGE_SETTERS.
                p.resourceDirty |= (uint8_t)(1u << (stage == &state.vs ? 0 : stage == &state.gs ? 1 : 2));
                p.dirty |= VE_DIRTY_RESOURCES;
                Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING,
                        D3D10_MESSAGE_ID_DEVICE_HAZARD,
                        "a resource bound as render target was still bound as shader input; the input is set to null");
            }
        }
    }
}

// Tells the SetShaderResources methods whether a view would read what the output merger writes. It
// covers render targets and the depth view only; stream output targets are asked for separately
// through IsStreamOutTarget.
bool VeD3D10DeviceImpl::IsBoundAsOutput(ID3D10Resource* resource) const {
    // Render-target slots from numRenderTargets on are always empty.
    for (UINT i = 0; i < state.numRenderTargets; ++i) {
        if (state.renderTargets[i] && static_cast<VeRenderTargetView*>(state.renderTargets[i])->resource == resource)
            return true;
    }
    return state.depthStencil && static_cast<VeDepthStencilView*>(state.depthStencil)->resource == resource;
}

// Replaces the whole set of outputs: slots from NumViews on are emptied, not kept, and
// IsBoundAsOutput relies on that. Shader inputs that read the new outputs are unbound first, then
// the slots are filled, and ApplyRenderTargets comes last because it builds its key from them.
// More than 8 views leaves everything as it was.
void VeD3D10DeviceImpl::OMSetRenderTargets(UINT NumViews, ID3D10RenderTargetView* const* ppRenderTargetViews,
                                           ID3D10DepthStencilView* pDepthStencilView) {
    VE_CALL("ID3D10Device::OMSetRenderTargets", "%u, %p, %p", NumViews,
            NumViews && ppRenderTargetViews ? (void*)ppRenderTargetViews[0] : nullptr, (void*)pDepthStencilView);
    if (NumViews > D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                "OMSetRenderTargets: NumViews %u is above 8; the call is ignored.", NumViews);
        return;
    }
    BindKeepingClears();
    // In a conflict the output wins whichever side is bound later: here the new target pushes out
    // existing inputs, while SetShaderResources puts null in the slot when the resource is already
    // an output.
    for (UINT i = 0; i < NumViews && ppRenderTargetViews; ++i) {
        if (auto* view = static_cast<VeRenderTargetView*>(ppRenderTargetViews[i]))
            UnbindShaderResourcesOf(view->resource);
    }
    if (auto* depth = static_cast<VeDepthStencilView*>(pDepthStencilView)) UnbindShaderResourcesOf(depth->resource);
    // The loop runs over all eight slots whatever NumViews is. A null array with a nonzero
    // NumViews therefore empties every slot, just like NumViews 0.
    for (UINT i = 0; i < D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
        VeBindSlot(state.renderTargets[i], i < NumViews && ppRenderTargetViews ? ppRenderTargetViews[i] : nullptr);
    state.numRenderTargets = NumViews;
    VeBindSlot(state.depthStencil, pDepthStencilView);
    ApplyRenderTargets();
}

void VeD3D10DeviceImpl::OMGetRenderTargets(UINT NumViews, ID3D10RenderTargetView** ppRenderTargetViews,
                                           ID3D10DepthStencilView** ppDepthStencilView) {
    // NumViews is not limited here, so the index is checked per entry: a caller that asks for 10
    // gets the eight slots and two nulls, without a read past the state array.
    for (UINT i = 0; ppRenderTargetViews && i < NumViews; ++i)
        ppRenderTargetViews[i] = i < D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT ? VeHandOut(state.renderTargets[i]) : nullptr;
    if (ppDepthStencilView) *ppDepthStencilView = VeHandOut(state.depthStencil);
}

void VeD3D10DeviceImpl::OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) {
    VE_CALL("ID3D10Device::OMSetBlendState", "%p, (%g, %g, %g, %g), 0x%x", (void*)pBlendState,
            BlendFactor ? (double)BlendFactor[0] : 1.0, BlendFactor ? (double)BlendFactor[1] : 1.0,
            BlendFactor ? (double)BlendFactor[2] : 1.0, BlendFactor ? (double)BlendFactor[3] : 1.0, SampleMask);
    static const FLOAT ones[4] = {1, 1, 1, 1};
    // A null factor stands for all ones, and it is replaced before the comparison, so passing null
    // and passing four ones count as the same binding.
    const FLOAT* factor = BlendFactor ? BlendFactor : ones;
    // memcmp compares bits, not values, so 0.0 and -0.0 count as different. That costs at most one
    // needless update, while a real change is not missed.
    if (state.blendState == pBlendState && std::memcmp(state.blendFactor, factor, sizeof(state.blendFactor)) == 0 &&
        state.sampleMask == SampleMask)
        return;
    VeBindSlot(state.blendState, pBlendState);
    std::memcpy(state.blendFactor, factor, sizeof(state.blendFactor));
    state.sampleMask = SampleMask;
    VePipeline(this).dirty |= VE_DIRTY_BLEND;
}

void VeD3D10DeviceImpl::OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask) {
    if (ppBlendState) *ppBlendState = VeHandOut(state.blendState);
    if (BlendFactor) std::memcpy(BlendFactor, state.blendFactor, sizeof(state.blendFactor));
    if (pSampleMask) *pSampleMask = state.sampleMask;
}

void VeD3D10DeviceImpl::OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState, UINT StencilRef) {
    VE_CALL("ID3D10Device::OMSetDepthStencilState", "%p, %u", (void*)pDepthStencilState, StencilRef);
    // State objects are immutable in Direct3D 10, so comparing the pointer is enough to know that
    // the contents are the same. The reference value shares the dirty bit because GL takes it
    // together with the stencil function, in one call.
    if (state.depthStencilState == pDepthStencilState && state.stencilRef == StencilRef) return;
    VeBindSlot(state.depthStencilState, pDepthStencilState);
    state.stencilRef = StencilRef;
    VePipeline(this).dirty |= VE_DIRTY_DEPTH_STENCIL;
}

void VeD3D10DeviceImpl::OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState, UINT* pStencilRef) {
    if (ppDepthStencilState) *ppDepthStencilState = VeHandOut(state.depthStencilState);
    if (pStencilRef) *pStencilRef = state.stencilRef;
}

// ---- shader stages ----

namespace {

// Checks that the slots from start on fit an array of N. The first test keeps N - start from going
// below zero, and the second avoids start + count, which could wrap around. For N = 16, start 14
// with count 2 passes and count 3 fails; start 1 with count 0xFFFFFFFF also fails, although the
// sum would wrap to 0. A start equal to N fails even with count 0.
template <class T, size_t N>
bool SlotRangeOK(UINT start, UINT count, T* const (&)[N]) {
    return start < N && count <= N - start;
}

// Hands out count bound objects from slot start on; slots past the end read as null.
template <class T, size_t N>
void GetSlots(T* const (&slots)[N], UINT start, UINT count, T** out) {
    // A null out ends the loop before the first step, so the getters built on this need no check
    // of their own.
    for (UINT i = 0; out && i < count; ++i)
        out[i] = start + i < N ? VeHandOut(slots[start + i]) : nullptr;
}

// The check used by the buffer setters and by SetShaderResources to keep a stream output target
// from being read as input at the same time. Targets are compared as ID3D10Resource pointers, so
// it takes a buffer as well as the resource behind a view.
bool IsStreamOutTarget(const VePipelineState& s, ID3D10Resource* resource) {
    if (!resource) return false;
    for (ID3D10Buffer* target : s.soTargets)
        if (target && static_cast<ID3D10Resource*>(target) == resource) return true;
    return false;
}

}  // namespace

// Generates the three setters and three getters of one shader stage. member picks the stage's
// bindings in state; index is its place in constantDirty and its bit in resourceDirty. A null
// array or a range that does not fit makes a setter drop the whole call. Constant buffers are
// tracked per slot: new buffers in slots 2 and 3 add 0x0C to the stage's mask. Views and samplers
// share one bit per stage. Setting what is already bound marks nothing. A buffer or view in
// conflict with an output is replaced by null, with a warning.
#define VE_STAGE_SETTERS(STAGE, member, index)                                                                        \
    void VeD3D10DeviceImpl::STAGE##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                                \
                                                      ID3D10Buffer* const* ppConstantBuffers) {                       \
        VE_CALL("ID3D10Device::" #STAGE "SetConstantBuffers", "%u, %u, %p", StartSlot, NumBuffers,                   \
                NumBuffers && ppConstantBuffers ? (void*)ppConstantBuffers[0] : nullptr);                            \
        if (!ppConstantBuffers || !SlotRangeOK(StartSlot, NumBuffers, state.member.constantBuffers)) return;         \
        uint16_t changed = 0;                                                                                         \
        for (UINT i = 0; i < NumBuffers; ++i) {                                                                       \
            ID3D10Buffer* buffer = ppConstantBuffers[i];                                                              \
            if (buffer && IsStreamOutTarget(state, buffer)) {                                                         \
                Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING,                         \
                        D3D10_MESSAGE_ID_DEVICE_HAZARD,                                                               \
                        #STAGE "SetConstantBuffers: the buffer of slot %u is bound as stream output; the slot is set " \
                               "to null",                                                                             \
                        StartSlot + i);                                                                               \
                buffer = nullptr;                                                                                     \
            }                                                                                                         \
            ID3D10Buffer*& slot = state.member.constantBuffers[StartSlot + i];                                        \
            if (slot == buffer) continue;                                                                             \
            VeBindSlot(slot, buffer);                                                                                 \
            changed |= (uint16_t)(1u << (StartSlot + i));                                                             \
        }                                                                                                             \
        if (changed) {                                                                                                \
            VePipelineGL& p = VePipeline(this);                                                                       \
            p.constantDirty[index] |= changed;                                                                        \
            p.dirty |= VE_DIRTY_CONSTANTS;                                                                            \
        }                                                                                                             \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##SetShaderResources(UINT StartSlot, UINT NumViews,                                  \
                                                      ID3D10ShaderResourceView* const* ppViews) {                     \
        VE_CALL("ID3D10Device::" #STAGE "SetShaderResources", "%u, %u, %p", StartSlot, NumViews,                     \
                NumViews && ppViews ? (void*)ppViews[0] : nullptr);                                                  \
        if (!ppViews || !SlotRangeOK(StartSlot, NumViews, state.member.views)) return;                               \
        bool changed = false;                                                                                         \
        for (UINT i = 0; i < NumViews; ++i) {                                                                         \
            ID3D10ShaderResourceView* view = ppViews[i];                                                              \
            ID3D10Resource* resource = view ? static_cast<VeShaderResourceView*>(view)->resource : nullptr;          \
            if (view && (IsBoundAsOutput(resource) || IsStreamOutTarget(state, resource))) {                         \
                Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING,                         \
                        D3D10_MESSAGE_ID_DEVICE_HAZARD,                                                               \
                        #STAGE "SetShaderResources: the resource of slot %u is bound as output; the slot is set to null", \
                        StartSlot + i);                                                                               \
                view = nullptr;                                                                                       \
            }                                                                                                         \
            ID3D10ShaderResourceView*& slot = state.member.views[StartSlot + i];                                      \
            if (slot == view) continue;                                                                               \
            VeBindSlot(slot, view);                                                                                   \
            changed = true;                                                                                           \
        }                                                                                                             \
        if (changed) {                                                                                                \
            VePipelineGL& p = VePipeline(this);                                                                       \
            p.resourceDirty |= 1u << index;                                                                           \
            p.dirty |= VE_DIRTY_RESOURCES;                                                                            \
        }                                                                                                             \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##SetSamplers(UINT StartSlot, UINT NumSamplers,                                      \
                                               ID3D10SamplerState* const* ppSamplers) {                               \
        VE_CALL("ID3D10Device::" #STAGE "SetSamplers", "%u, %u, %p", StartSlot, NumSamplers,                         \
                NumSamplers && ppSamplers ? (void*)ppSamplers[0] : nullptr);                                         \
        if (!ppSamplers || !SlotRangeOK(StartSlot, NumSamplers, state.member.samplers)) return;                      \
        bool changed = false;                                                                                         \
        for (UINT i = 0; i < NumSamplers; ++i) {                                                                      \
            ID3D10SamplerState*& slot = state.member.samplers[StartSlot + i];                                         \
            if (slot == ppSamplers[i]) continue;                                                                      \
            VeBindSlot(slot, ppSamplers[i]);                                                                          \
            changed = true;                                                                                           \
        }                                                                                                             \
        if (changed) {                                                                                                \
            VePipelineGL& p = VePipeline(this);                                                                       \
            p.resourceDirty |= 1u << index;                                                                           \
            p.dirty |= VE_DIRTY_RESOURCES;                                                                            \
        }                                                                                                             \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##GetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** out) {          \
        GetSlots(state.member.constantBuffers, StartSlot, NumBuffers, out);                                           \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##GetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** out) { \
        GetSlots(state.member.views, StartSlot, NumViews, out);                                                       \
    }                                                                                                                 \
    void VeD3D10DeviceImpl::STAGE##GetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** out) {          \
        GetSlots(state.member.samplers, StartSlot, NumSamplers, out);                                                 \
    }

// The order VS 0, GS 1, PS 2 is also written out in UnbindShaderResourcesOf and in the stage loop
// of SOSetTargets. All three places have to agree, or a change in one stage would be marked as a
// change in another.
VE_STAGE_SETTERS(VS, vs, 0)
VE_STAGE_SETTERS(GS, gs, 1)
VE_STAGE_SETTERS(PS, ps, 2)
#undef VE_STAGE_SETTERS

namespace {

// A stage's slot only ever holds shaders of the stage's kind I, so the old
// one is released through its typed pointer too.
template <class I>
void SetShader(VeD3D10DeviceImpl* device, ID3D10DeviceChild*& slot, I* shader) {
    // The new shader gets its reference before the old one loses its own, and the slot is switched
    // in between, so the state does not point at a shader whose reference is already gone. All
    // stages share one dirty bit. A null shader is valid and empties the stage.
    if (slot == shader) return;
    if (shader) VeIntAddRef(shader);
    I* old = static_cast<I*>(slot);
    slot = shader;
    if (old) VeIntRelease(old);
    VePipeline(device).dirty |= VE_DIRTY_SHADERS;
}

}  // namespace

void VeD3D10DeviceImpl::VSSetShader(ID3D10VertexShader* pVertexShader) {
    VE_CALL("ID3D10Device::VSSetShader", "%p", (void*)pVertexShader);
    SetShader(this, state.vs.shader, pVertexShader);
}
void VeD3D10DeviceImpl::GSSetShader(ID3D10GeometryShader* pShader) {
    VE_CALL("ID3D10Device::GSSetShader", "%p", (void*)pShader);
    SetShader(this, state.gs.shader, pShader);
}
void VeD3D10DeviceImpl::PSSetShader(ID3D10PixelShader* pPixelShader) {
    VE_CALL("ID3D10Device::PSSetShader", "%p", (void*)pPixelShader);
    SetShader(this, state.ps.shader, pPixelShader);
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
    if (state.inputLayout == pInputLayout) return;
    VeBindSlot(state.inputLayout, pInputLayout);
    VePipeline(this).dirty |= VE_DIRTY_LAYOUT;
}

// Strides and offsets may each be null and then read as 0 for every slot of the call. A slot
// outside the range is not partly applied: the call is dropped as a whole, before anything is
// recorded.
void VeD3D10DeviceImpl::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppVertexBuffers,
                                           const UINT* pStrides, const UINT* pOffsets) {
    VE_CALL("ID3D10Device::IASetVertexBuffers", "%u, %u, %p, %u, %u", StartSlot, NumBuffers,
            NumBuffers && ppVertexBuffers ? (void*)ppVertexBuffers[0] : nullptr, NumBuffers && pStrides ? pStrides[0] : 0u,
            NumBuffers && pOffsets ? pOffsets[0] : 0u);
    if (!ppVertexBuffers || !SlotRangeOK(StartSlot, NumBuffers, state.vertexBuffers)) return;
    uint16_t changed = 0;
    for (UINT i = 0; i < NumBuffers; ++i) {
        UINT slot = StartSlot + i;
        ID3D10Buffer* buffer = ppVertexBuffers[i];
        if (buffer && IsStreamOutTarget(state, buffer)) {
            Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING,
                    D3D10_MESSAGE_ID_DEVICE_HAZARD,
                    "IASetVertexBuffers: the buffer of slot %u is bound as stream output; the slot is set to null", slot);
            buffer = nullptr;
        }
        UINT stride = pStrides ? pStrides[i] : 0;
        UINT offset = pOffsets ? pOffsets[i] : 0;
        // Buffer, stride and offset count as one binding, since GL sets the three together. A new
        // offset on the same buffer therefore has to mark the slot too.
        if (state.vertexBuffers[slot] == buffer && state.strides[slot] == stride && state.offsets[slot] == offset)
            continue;
        VeBindSlot(state.vertexBuffers[slot], buffer);
        state.strides[slot] = stride;
        state.offsets[slot] = offset;
        // One bit per input slot: a call with StartSlot 1 that changes two buffers gives 0x6. The
        // bits are added to those of earlier calls, as several calls may come before the next
        // draw.
        changed |= (uint16_t)(1u << slot);
    }
    if (changed) {
        VePipelineGL& p = VePipeline(this);
        p.vertexBufferDirty |= changed;
        p.dirty |= VE_DIRTY_VERTEX_BUFFERS;
    }
}

// Only the buffer itself has a dirty bit. Format and offset are arguments of the GL draw call, and
// IndexData reads them from the state at each indexed draw, so recording them is enough and they
// are stored even when the buffer stays the same. A format other than the two index formats is
// recorded as well, and IndexData then refuses the draw.
void VeD3D10DeviceImpl::IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {
    VE_CALL("ID3D10Device::IASetIndexBuffer", "%p, %s, %u", (void*)pIndexBuffer, VeFormatName(Format), Offset);
    if (pIndexBuffer && IsStreamOutTarget(state, pIndexBuffer)) {
        Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_ID_DEVICE_HAZARD,
                "IASetIndexBuffer: the buffer is bound as stream output; the index buffer is set to null");
        pIndexBuffer = nullptr;
    }
    if (pIndexBuffer && Format != DXGI_FORMAT_R16_UINT && Format != DXGI_FORMAT_R32_UINT)
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                "IASetIndexBuffer: the format %s is not R16_UINT or R32_UINT; indexed draws draw nothing",
                VeFormatName(Format));
    state.indexFormat = Format;
    state.indexOffset = Offset;
    if (state.indexBuffer == pIndexBuffer) return;
    VeBindSlot(state.indexBuffer, pIndexBuffer);
    VePipeline(this).dirty |= VE_DIRTY_INDEX_BUFFER;
}

void VeD3D10DeviceImpl::IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology) {
    VE_CALL("ID3D10Device::IASetPrimitiveTopology", "%d", (int)Topology);
    // No dirty bit is needed: BeginDraw translates the topology into a GL mode at every draw.
    state.topology = Topology;
}

void VeD3D10DeviceImpl::IAGetInputLayout(ID3D10InputLayout** out) {
    if (out) *out = VeHandOut(state.inputLayout);
}

void VeD3D10DeviceImpl::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppVertexBuffers,
                                           UINT* pStrides, UINT* pOffsets) {
    // Each of the three arrays is optional. Entries past the last input slot come back as null and
    // 0, so the caller's arrays are filled completely.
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
    VE_CALL("ID3D10Device::SOSetTargets", "%u, %p, %d", NumBuffers,
            NumBuffers && ppSOTargets ? (void*)ppSOTargets[0] : nullptr,
            NumBuffers && pOffsets ? (int)pOffsets[0] : 0);
    if (NumBuffers > D3D10_SO_BUFFER_SLOT_COUNT) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_SETTING, D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                "SOSetTargets: NumBuffers %u is above 4; the call is ignored.", NumBuffers);
        return;
    }
    // The request is first spread over all four slots, so that targets not named by the call count
    // as null and the comparison covers the complete binding. An empty slot gets offset 0 whatever
    // the caller passed, or a leftover offset would make equal bindings look different.
    ID3D10Buffer* targets[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    UINT offsets[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    bool same = true;
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) {
        targets[i] = i < NumBuffers && ppSOTargets ? ppSOTargets[i] : nullptr;
        offsets[i] = targets[i] && pOffsets ? pOffsets[i] : 0;
        same = same && targets[i] == state.soTargets[i] && offsets[i] == state.soOffsets[i];
    }
    // Rebinding the same targets with append offsets carries on as if unchanged.
    if (same) {
        // With the same targets and append offsets there is nothing to restart; four empty slots
        // on both sides end up here too. An explicit offset such as 0 asks for writing to begin
        // again at that place, so a running session has to be ended. Without a session the
        // recorded state already says what the call asks for.
        bool append = true;
        for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) append = append && (!targets[i] || offsets[i] == (UINT)-1);
        if (append || !VePipeline(this).session) return;
    }
    Bind();
    VePipelineGL& p = VePipeline(this);
    // The session is ended while the state still names the old targets, before the loop below
    // replaces them.
    p.EndSession();
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) {
        ID3D10Buffer* target = targets[i];
        if (target) {
            // Output unbinds the buffer from every input.
            for (UINT slot = 0; slot < D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
                if (state.vertexBuffers[slot] == target) {
                    VeBindSlot(state.vertexBuffers[slot], (ID3D10Buffer*)nullptr);
                    p.vertexBufferDirty |= (uint16_t)(1u << slot);
                    p.dirty |= VE_DIRTY_VERTEX_BUFFERS;
                }
            }
            if (state.indexBuffer == target) {
                VeBindSlot(state.indexBuffer, (ID3D10Buffer*)nullptr);
                p.dirty |= VE_DIRTY_INDEX_BUFFER;
            }
            // Counts along with the stage list, to address the mask of the same stage in
            // constantDirty. The dirty bits have to be set here because these slots are emptied
            // without going through the regular setters.
            unsigned index = 0;
            for (VeStageBindings* stage : {&state.vs, &state.gs, &state.ps}) {
                for (UINT slot = 0; slot < D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++slot) {
                    if (stage->constantBuffers[slot] == target) {
                        VeBindSlot(stage->constantBuffers[slot], (ID3D10Buffer*)nullptr);
                        p.constantDirty[index] |= (uint16_t)(1u << slot);
                        p.dirty |= VE_DIRTY_CONSTANTS;
                    }
                }
                ++index;
            }
            // Shader resource slots hold views, not buffers, so they are searched by the resource
            // behind each view.
            UnbindShaderResourcesOf(target);
        }
        VeBindSlot(state.soTargets[i], target);
        state.soOffsets[i] = offsets[i];
    }
    p.dirty |= VE_DIRTY_STREAM_OUT;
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
    if (state.rasterizerState == pRasterizerState) return;
    VeBindSlot(state.rasterizerState, pRasterizerState);
    VePipeline(this).dirty |= VE_DIRTY_RASTERIZER;
}

void VeD3D10DeviceImpl::RSGetState(ID3D10RasterizerState** out) {
    if (out) *out = VeHandOut(state.rasterizerState);
}

void VeD3D10DeviceImpl::RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports) {
    VE_CALL("ID3D10Device::RSSetViewports", "%u, (%d, %d, %u, %u, %g, %g)", NumViewports,
            NumViewports && pViewports ? pViewports[0].TopLeftX : 0, NumViewports && pViewports ? pViewports[0].TopLeftY : 0,
            NumViewports && pViewports ? pViewports[0].Width : 0u, NumViewports && pViewports ? pViewports[0].Height : 0u,
            NumViewports && pViewports ? pViewports[0].MinDepth : 0.0, NumViewports && pViewports ? pViewports[0].MaxDepth : 0.0);
    // Too many viewports, or a count without an array, drops the call with the old viewports still
    // in force. A count of 0 is valid and needs no array.
    if (NumViewports > D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumViewports && !pViewports)) return;
    state.numViewports = NumViewports;
    // Entries from NumViewports on keep their old contents, so readers have to go by numViewports,
    // as RSGetViewports does.
    for (UINT i = 0; i < NumViewports; ++i) state.viewports[i] = pViewports[i];
    VePipeline(this).dirty |= VE_DIRTY_VIEWPORTS;
}

void VeD3D10DeviceImpl::RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects) {
    VE_CALL("ID3D10Device::RSSetScissorRects", "%u, (%d, %d, %d, %d)", NumRects,
            NumRects && pRects ? pRects[0].left : 0, NumRects && pRects ? pRects[0].top : 0,
            NumRects && pRects ? pRects[0].right : 0, NumRects && pRects ? pRects[0].bottom : 0);
    // Same rules as for viewports. The rectangles have a dirty bit of their own, so changing them
    // does not cause the viewports to be set again.
    if (NumRects > D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumRects && !pRects)) return;
    state.numScissors = NumRects;
    for (UINT i = 0; i < NumRects; ++i) state.scissors[i] = pRects[i];
    VePipeline(this).dirty |= VE_DIRTY_SCISSORS;
}

void VeD3D10DeviceImpl::RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports) {
    // Works in two ways: without an array it reports how many viewports are bound, with one it
    // fills as many entries as the caller's count says. With one viewport bound and a count of 3,
    // entry 0 is the viewport and entries 1 and 2 are zeros.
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

namespace {

// GL mode of the bound topology once GL has the bound state; kVeNoMode when
// nothing can be drawn (no vertex shader, no topology, or a predicate skips it).
GLenum BeginDraw(VeD3D10DeviceImpl* device, VePipelineGL& p) {
    // Clears still pending were requested before this draw, so they are carried out before it can
    // write over the same targets. Prepare then brings GL up to date, predication follows, and
    // capture starts last. That order matters because callers skip EndDraw when they get
    // kVeNoMode: a capture begun before a failing check would stay open.
    device->BindKeepingClears();
    if (device->HasPendingClears()) device->ResolveClearsOfDraw();
    GLenum mode = VeTopologyMode(device->state.topology);
    if (!p.Prepare() || mode == kVeNoMode) return kVeNoMode;
    if (!p.BeginPredicated()) return kVeNoMode;
    p.BeginCapture(mode);
    return mode;
}

void EndDraw(VePipelineGL& p) {
    // Undoes BeginDraw in reverse order. Capture is paused, not ended, so the next draw continues
    // writing behind this one; SOSetTargets is where the session is ended. glEndConditionalRender
    // is an error when no conditional rendering is active, hence the flag.
    p.PauseCapture();
    if (p.predicated) {
        glEndConditionalRender();
        p.predicated = false;
    }
}

// GL type and byte offset of the bound indices from the start index; false
// without a usable index buffer.
bool IndexData(const VePipelineState& s, UINT start, GLenum* type, const void** offset) {
    // type and offset stay unset when the result is false, so callers have to return before using
    // them. The offset is in bytes and passed as a pointer, as GL expects with an element buffer
    // bound. With indexOffset 8 and start 3 it is 14 for 16-bit indices and 20 for 32-bit ones.
    if (!s.indexBuffer) return false;
    UINT size;
    if (s.indexFormat == DXGI_FORMAT_R16_UINT) {
        *type = GL_UNSIGNED_SHORT;
        size = 2;
    } else if (s.indexFormat == DXGI_FORMAT_R32_UINT) {
        *type = GL_UNSIGNED_INT;
        size = 4;
    } else {
        return false;
    }
    *offset = (const void*)((uintptr_t)s.indexOffset + (uintptr_t)start * size);
    return true;
}

// Counterpart of IndexData, which produces just these two types.
UINT IndexSize(GLenum type) { return type == GL_UNSIGNED_SHORT ? 2 : 4; }

// Indices the bound index buffer holds from the start index on.
UINT IndicesInBuffer(const VePipelineState& s, UINT start, UINT size) {
    // Needs a bound index buffer, which IndexData has checked by the time this is called. An
    // offset at or past the end counts as 0 bytes instead of wrapping around, and a partial index
    // at the end is not counted. For 100 bytes, offset 10 and 4-byte indices, 90 / 4 gives 22
    // held: start 20 leaves 2, start 30 leaves 0.
    const VeBuffer* b = static_cast<const VeBuffer*>(s.indexBuffer);
    const uint64_t bytes = b->desc.ByteWidth > s.indexOffset ? b->desc.ByteWidth - s.indexOffset : 0;
    const uint64_t held = bytes / size;
    return held > start ? (UINT)(held - start) : 0;
}

// Direct3D 10 reads indices past the end of the bound index buffer as 0; GL
// leaves such reads undefined. A range that runs past the end is drawn from
// scratch buffers instead: first the indices the buffer holds followed by
// zeros up to a whole number of primitives of any topology (12 indices),
// then the rest as runs of zeros. draw(count, offset) issues the GL call
// for the element buffer bound at the time.
template <class Draw>
void DrawPastTheEnd(VePipelineGL& p, const VePipelineState& s, GLenum type, UINT start, UINT count, Draw draw) {
    const UINT size = IndexSize(type);
    const UINT held = std::min(IndicesInBuffer(s, start, size), count);
    const VeBuffer* b = static_cast<const VeBuffer*>(s.indexBuffer);
    if (!b->name) return;
    // Rounds the held indices up to the next multiple of 12, which 1, 2, 3, 4 and 6 all divide, so
    // points, lines and triangles with or without adjacency come out whole. With 10 held and a
    // count of 100, the first run is 21 / 12 * 12 = 12 indices, two of them zeros, and 88 remain.
    // With nothing held it is 0 and everything is drawn as zero runs.
    const uint64_t firstRun = std::min<uint64_t>(count, ((uint64_t)held + 11) / 12 * 12);
    // The cap of 786432 indices keeps the scratch buffer at 3 MB or less, however large the count
    // is. It is a multiple of 12 too, so a list is not cut inside a primitive. With nothing held,
    // a count of 2000000 becomes two full runs and one of 427136.
    const uint64_t zeroRun = std::min<uint64_t>((uint64_t)count - firstRun, 12u << 16);
    GLuint scratch = 0;
    glCreateBuffers(1, &scratch);
    // One buffer serves both kinds of run, one after the other, so it takes the size of the
    // larger.
    const uint64_t scratchBytes = std::max<uint64_t>(firstRun, zeroRun) * size;
    glNamedBufferData(scratch, (GLsizeiptr)scratchBytes, nullptr, GL_STREAM_DRAW);
    // Null data fills the buffer with zeros. Clearing by single bytes works for both index sizes.
    // The copy that follows overwrites the front and leaves the zeros behind it as the padding of
    // the first run.
    glClearNamedBufferData(scratch, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    // Skipped when nothing is held: the source offset may then lie past the end of the buffer,
    // which GL rejects.
    if (held) glCopyNamedBufferSubData(b->name, scratch, (GLintptr)(s.indexOffset + (uint64_t)start * size), 0, (GLsizeiptr)held * size);
    glVertexArrayElementBuffer(p.vao, scratch);
    if (firstRun) draw((GLsizei)firstRun, nullptr);
    if (zeroRun) {
        // The first run left real indices at the front, which have to be zeroed before the runs of
        // zeros. If nothing was held, the buffer is still all zeros. GL keeps commands in order,
        // so the first draw has its indices before they are cleared.
        if (held) glClearNamedBufferData(scratch, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
        for (uint64_t left = count - firstRun; left > 0;) {
            const uint64_t n = std::min(left, zeroRun);
            draw((GLsizei)n, nullptr);
            left -= n;
        }
    }
    // The switch to the scratch buffer was made behind the back of the dirty bits, so the real
    // index buffer has to be put back here; otherwise the next indexed draw would read from the
    // deleted scratch buffer's place. Deleting right away is fine for the draws already issued, as
    // GL keeps the storage until they are done with it.
    glVertexArrayElementBuffer(p.vao, b->name);
    glDeleteBuffers(1, &scratch);
}

}  // namespace

void VeD3D10DeviceImpl::Draw(UINT VertexCount, UINT StartVertexLocation) {
    VE_CALL("ID3D10Device::Draw", "%u, %u", VertexCount, StartVertexLocation);
    VePipelineGL& p = VePipeline(this);
    // An empty draw returns before BeginDraw, so pending clears and dirty state simply wait for
    // the next real draw.
    if (!VertexCount) return;
    GLenum mode = BeginDraw(this, p);
    if (mode == kVeNoMode) return;
    glDrawArrays(mode, (GLint)StartVertexLocation, (GLsizei)VertexCount);
    EndDraw(p);
}

void VeD3D10DeviceImpl::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                      UINT StartInstanceLocation) {
    VE_CALL("ID3D10Device::DrawInstanced", "%u, %u, %u, %u", VertexCountPerInstance, InstanceCount,
            StartVertexLocation, StartInstanceLocation);
    VePipelineGL& p = VePipeline(this);
    if (!VertexCountPerInstance || !InstanceCount) return;
    GLenum mode = BeginDraw(this, p);
    if (mode == kVeNoMode) return;
    // The start instance goes in as the base instance, which shifts the fetch of per-instance
    // attributes but not gl_InstanceID. That matches Direct3D, where SV_InstanceID also counts
    // from 0 whatever the start instance is.
    glDrawArraysInstancedBaseInstance(mode, (GLint)StartVertexLocation, (GLsizei)VertexCountPerInstance,
                                      (GLsizei)InstanceCount, StartInstanceLocation);
    EndDraw(p);
}

void VeD3D10DeviceImpl::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
    VE_CALL("ID3D10Device::DrawIndexed", "%u, %u, %d", IndexCount, StartIndexLocation, BaseVertexLocation);
    VePipelineGL& p = VePipeline(this);
    GLenum type;
    const void* offset;
    // The index checks come before BeginDraw, so a draw without usable indices returns with no
    // capture or conditional rendering left to close.
    if (!IndexCount || !IndexData(state, StartIndexLocation, &type, &offset)) return;
    GLenum mode = BeginDraw(this, p);
    if (mode == kVeNoMode) return;
    // The normal case draws straight from the bound buffer; the scratch path is taken only if at
    // least one index lies past its end.
    if ((uint64_t)IndexCount <= IndicesInBuffer(state, StartIndexLocation, IndexSize(type)))
        glDrawElementsBaseVertex(mode, (GLsizei)IndexCount, type, offset, BaseVertexLocation);
    else
        DrawPastTheEnd(p, state, type, StartIndexLocation, IndexCount, [&](GLsizei n, const void* at) {
            // at is an offset into the element buffer attached at that moment, the scratch buffer,
            // and not into the application's. The base vertex is still added, so an index read as
            // 0 fetches vertex BaseVertexLocation.
            glDrawElementsBaseVertex(mode, n, type, at, BaseVertexLocation);
        });
    EndDraw(p);
}

void VeD3D10DeviceImpl::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                                             INT BaseVertexLocation, UINT StartInstanceLocation) {
    VE_CALL("ID3D10Device::DrawIndexedInstanced", "%u, %u, %u, %d, %u", IndexCountPerInstance, InstanceCount,
            StartIndexLocation, BaseVertexLocation, StartInstanceLocation);
    VePipelineGL& p = VePipeline(this);
    GLenum type;
    const void* offset;
    if (!IndexCountPerInstance || !InstanceCount || !IndexData(state, StartIndexLocation, &type, &offset)) return;
    GLenum mode = BeginDraw(this, p);
    if (mode == kVeNoMode) return;
    if ((uint64_t)IndexCountPerInstance <= IndicesInBuffer(state, StartIndexLocation, IndexSize(type)))
        glDrawElementsInstancedBaseVertexBaseInstance(mode, (GLsizei)IndexCountPerInstance, type, offset,
                                                      (GLsizei)InstanceCount, BaseVertexLocation,
                                                      StartInstanceLocation);
    else
        DrawPastTheEnd(p, state, type, StartIndexLocation, IndexCountPerInstance, [&](GLsizei n, const void* at) {
            // Each run is issued with the full instance count and the same start instance, so
            // every instance gets the held indices as well as the zeros.
            glDrawElementsInstancedBaseVertexBaseInstance(mode, n, type, at, (GLsizei)InstanceCount,
                                                          BaseVertexLocation, StartInstanceLocation);
        });
    EndDraw(p);
}

// Draws as many vertices as stream output last wrote into the buffer at input
// slot 0 (none when nothing has written it).
void VeD3D10DeviceImpl::DrawAuto() {
    VE_CALL("ID3D10Device::DrawAuto", " ");
    VePipelineGL& p = VePipeline(this);
    Bind();
    // State is brought up to date before the fill record of the buffer is looked at. BeginDraw
    // calls Prepare once more further down, after the early returns have been passed.
    if (!p.Prepare()) return;
    VeBuffer* b = state.vertexBuffers[0] ? static_cast<VeBuffer*>(state.vertexBuffers[0]) : nullptr;
    VeStreamOutSession* written = b ? b->soFill.session : nullptr;
    // The buffer can be a source only after the session that filled it has ended and is not
    // capturing again. glDrawTransformFeedback also needs this: GL reports an error for an object
    // whose capture has never been ended.
    if (!written || !written->ended || written->begun) return;
    GLsizei count = 0;
    // The result tells whether the vertex count is known as a number; offset and stride of slot 0
    // go into working it out. A known count of 0 or less draws nothing and returns before
    // BeginDraw.
    bool counted = VeDrawAutoCount(p, b, state.offsets[0], state.strides[0], &count);
    if (counted && count <= 0) return;
    GLenum mode = BeginDraw(this, p);
    if (mode == kVeNoMode) return;
    // With a known count this is an ordinary draw from vertex 0. Otherwise GL takes the count from
    // the transform feedback object that captured the vertices, so it does not have to be read
    // back.
    if (counted)
        glDrawArrays(mode, 0, count);
    else
        glDrawTransformFeedback(mode, written->tfo);
    EndDraw(p);
}
