// The device object: creation, reference counts of the device and its
// children, private data, the debug layer's interfaces and capabilities.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "device_impl.h"
#include "swapchain.h"

// Covers a device's life outside drawing. Creation checks the arguments, picks a GL context and
// constructs a device with one reference. Work that needs GL calls Bind first; s_bound remembers
// which device last set up the context, so a change of device re-applies that device's cached GL
// state. Children hold a device reference while the application holds them, so the device count
// reaches zero when at most bound children are left, and the destructor unbinds those. Messages
// from the layer, the application and the GL driver meet in AddMessage, which fills a bounded
// queue that GetMessage copies from.
VeD3D10DeviceImpl* VeD3D10DeviceImpl::s_bound = nullptr;

// ---- private data ----

VePrivateData::~VePrivateData() {
    for (Entry& entry : entries_) {
        if (entry.object) entry.object->Release();
    }
}

// Stopping at the first match is enough: Set and SetInterface both call this before they append,
// so a guid occurs at most once.
void VePrivateData::Remove(REFGUID guid) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->guid == guid) {
            if (it->object) it->object->Release();
            entries_.erase(it);
            return;
        }
    }
}

// size is both input and output. With 16 stored bytes, a null data pointer sets it to 16 and
// succeeds, a size of 8 sets it to 16 and returns DXGI_ERROR_MORE_DATA, and a size of 16 or more
// copies and reports 16. An interface entry reports the size of a pointer.
HRESULT VePrivateData::Get(REFGUID guid, UINT* size, void* data) const {
    if (!size) return E_INVALIDARG;
    for (const Entry& entry : entries_) {
        if (!(entry.guid == guid)) continue;
        UINT need = entry.object ? (UINT)sizeof(IUnknown*) : (UINT)entry.bytes.size();
        if (!data) {
            *size = need;
            return S_OK;
        }
        if (*size < need) {
            *size = need;
            return DXGI_ERROR_MORE_DATA;
        }
        if (entry.object) {
            // The caller gets a reference of its own and must release it; the entry keeps the one
            // taken in SetInterface.
            entry.object->AddRef();
            std::memcpy(data, &entry.object, sizeof(IUnknown*));
        } else if (need) {
            std::memcpy(data, entry.bytes.data(), need);
        }
        *size = need;
        return S_OK;
    }
    *size = 0;
    return DXGI_ERROR_NOT_FOUND;
}

HRESULT VePrivateData::Set(REFGUID guid, UINT size, const void* data) {
    // Removing first makes replacement and deletion one path: null data or a zero size ends at the
    // next line with the old entry gone.
    Remove(guid);
    if (!data || !size) return S_OK;
    Entry entry;
    entry.guid = guid;
    entry.bytes.assign((const unsigned char*)data, (const unsigned char*)data + size);
    entries_.push_back(std::move(entry));
    return S_OK;
}

HRESULT VePrivateData::SetInterface(REFGUID guid, const IUnknown* object) {
    Remove(guid);
    if (!object) return S_OK;
    Entry entry;
    entry.guid = guid;
    entry.object = const_cast<IUnknown*>(object);
    // This is the entry's own reference, given back by Remove or the destructor. Entry has no
    // destructor that releases, so moving it into the vector copies the pointer without changing
    // the count.
    entry.object->AddRef();
    entries_.push_back(std::move(entry));
    return S_OK;
}

// ---- device children ----

namespace {
// One sequence serves the children of all devices, and the increment is not synchronized.
unsigned g_nextSerial = 1;
}

// external_ starts at 1, so the device reference that goes with a first external reference is
// taken here. ExtReleaseLast gives it back.
VeChildBase::VeChildBase(VeD3D10DeviceImpl* device) : device_(device), serial_(g_nextSerial++) { device_->AddRef(); }

VeChildBase::~VeChildBase() = default;

// Reached when a child kept alive by bindings alone is handed to the application again. Going from
// 0 to 1 takes back the device reference that was dropped when the count last reached 0.
ULONG VeChildBase::ExtAddRefFirst() {
    if (external_++ == 0) device_->AddRef();
    return external_;
}

// Called with external_ at 1 or 0. Zero returns at once, so an extra release does not wrap the
// unsigned count.
ULONG VeChildBase::ExtReleaseLast() {
    if (external_ == 0) return 0;
    ULONG remaining = --external_;
    if (remaining == 0) {
        // The pointer is copied because the member is gone after delete this. The device is
        // released last: the child's destructor may still need it, and this release may destroy
        // the device, which then unbinds and deletes a child that was still bound. Nothing after
        // it may touch members.
        VeD3D10DeviceImpl* device = device_;
        if (internal_ == 0) {
            // Destructors of children delete GL objects, such as a view's own texture, so the
            // device's context must be current before the delete.
            device->Bind();
            delete this;
        }
        device->Release();
    }
    return remaining;
}

// Ends a child that was left only with bindings. The device is not released here, since
// ExtReleaseLast already returned that reference when the external count reached 0.
void VeChildBase::IntReleaseLast() {
    if (internal_ == 0) return;
    if (--internal_ == 0 && external_ == 0) {
        device_->Bind();
        delete this;
    }
}

// ID3D10DeviceChild and VeChildBase are unrelated bases of the same object, so the conversion goes
// sideways and needs run-time type information.
VeChildBase* VeChildOf(ID3D10DeviceChild* object) { return object ? dynamic_cast<VeChildBase*>(object) : nullptr; }

// The body is here, not in the header, because it needs the complete device type. A new child
// interface therefore needs an instantiation in the list below, or GetDevice will not link for it.
template <class I>
void VeDeviceChild<I>::GetDevice(ID3D10Device** device) {
    if (!device) return;
    device_->AddRef();
    *device = device_;
}

// Every child interface the layer implements.
template class VeDeviceChild<ID3D10Buffer>;
template class VeDeviceChild<ID3D10Texture2D>;
template class VeDeviceChild<ID3D10Texture3D>;
template class VeDeviceChild<ID3D10ShaderResourceView>;
template class VeDeviceChild<ID3D10RenderTargetView>;
template class VeDeviceChild<ID3D10DepthStencilView>;
template class VeDeviceChild<ID3D10BlendState>;
template class VeDeviceChild<ID3D10DepthStencilState>;
template class VeDeviceChild<ID3D10RasterizerState>;
template class VeDeviceChild<ID3D10SamplerState>;
template class VeDeviceChild<ID3D10VertexShader>;
template class VeDeviceChild<ID3D10GeometryShader>;
template class VeDeviceChild<ID3D10PixelShader>;
template class VeDeviceChild<ID3D10InputLayout>;
template class VeDeviceChild<ID3D10Query>;
template class VeDeviceChild<ID3D10Predicate>;
template class VeDeviceChild<ID3D10Counter>;

// ---- the device ----

VeD3D10DeviceImpl::VeD3D10DeviceImpl(VeGLContext* context, UINT flags, D3D10_DRIVER_TYPE driverType)
    : context_(context), flags_(flags), driverType_(driverType) {
    // s_bound still names another device or none, so this goes through BindSlow and brings the
    // context to the defaults of the state cache.
    Bind();
}

// The order matters. Bind makes the context current and carries out held-back clears before their
// views can go. Bound children are released while the framebuffer cache still exists, the pipeline
// is reset explicitly because its member destructor would run after the context is released, and
// the context goes last.
VeD3D10DeviceImpl::~VeD3D10DeviceImpl() {
    Bind();
    ReleaseState();
    pipeline.Reset();
    for (auto& entry : framebuffers) glDeleteFramebuffers(1, &entry.second);
    framebuffers.clear();
    // GL ignores zero names, so scratch framebuffers that were never made need no test.
    glDeleteFramebuffers(2, scratch_);
    if (fontProgram) glDeleteProgram(fontProgram);
    if (debugSwapChain_) debugSwapChain_->Release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A later device could be allocated at this same address. With a stale pointer it would look
    // already bound and skip BindSlow.
    if (s_bound == this) s_bound = nullptr;
    context_->Release();
}

void VeD3D10DeviceImpl::BindSlow() {
    // Set before the GL calls below, because DriverMessage finds its device through s_bound and
    // those calls may already raise messages.
    s_bound = this;
    // Several devices may share the windowless context: put back this device's state.
    if (IsDebug()) {
        glEnable(GL_DEBUG_OUTPUT);
        glDebugMessageCallback(&VeD3D10DeviceImpl::DriverMessage, nullptr);
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
    } else {
        // Debug output is state of the context, so a debug device that shared it would otherwise
        // leave it on for this one.
        glDisable(GL_DEBUG_OUTPUT);
    }
    RestoreCachedGL();
}

void VeD3D10DeviceImpl::RestoreCachedGL() {
    if (gl.scissorTest) glEnable(GL_SCISSOR_TEST); else glDisable(GL_SCISSOR_TEST);
    for (GLuint i = 0; i < 8; ++i)
        glColorMaski(i, gl.colorMask[i][0], gl.colorMask[i][1], gl.colorMask[i][2], gl.colorMask[i][3]);
    glDepthMask(gl.depthMask ? GL_TRUE : GL_FALSE);
    glStencilMask(gl.stencilWriteMask);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.drawFramebuffer);
    if (gl.rasterizerDiscard) glEnable(GL_RASTERIZER_DISCARD); else glDisable(GL_RASTERIZER_DISCARD);
    // Stage bindings are not restored here. Marking them dirty makes the pipeline apply them again
    // before the next draw.
    state.vs.dirty = state.gs.dirty = state.ps.dirty = true;
}

HRESULT VeD3D10DeviceImpl::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    VE_FORCED("ID3D10Device::QueryInterface");
    // Each interface is a separate base with its own address, so every branch casts explicitly.
    // IUnknown is answered through ID3D10Device, which gives one stable identity pointer. The two
    // debug interfaces exist only on a device created with the debug flag.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Device)) {
        *object = static_cast<ID3D10Device*>(this);
    } else if (IsDebug() && riid == __uuidof(ID3D10Debug)) {
        *object = static_cast<ID3D10Debug*>(this);
    } else if (IsDebug() && riid == __uuidof(ID3D10InfoQueue)) {
        *object = static_cast<ID3D10InfoQueue*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG VeD3D10DeviceImpl::AddRef() { return ++refs_; }

ULONG VeD3D10DeviceImpl::Release() {
    ULONG remaining = --refs_;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT VeD3D10DeviceImpl::SetExceptionMode(UINT RaiseFlags) {
    exceptionMode_ = RaiseFlags;
    return S_OK;
}

// Drops the internal references but leaves plain values such as strides, offsets and viewports as
// they were; ClearState resets those.
void VeD3D10DeviceImpl::ReleaseState() {
    VePipelineState& s = state;
    for (VeStageBindings* stage : {&s.vs, &s.gs, &s.ps}) {
        // The cast is needed for template deduction: a bare nullptr has no pointee type to match
        // T.
        for (auto& view : stage->views) VeBindSlot(view, (ID3D10ShaderResourceView*)nullptr);
        for (auto& sampler : stage->samplers) VeBindSlot(sampler, (ID3D10SamplerState*)nullptr);
        for (auto& buffer : stage->constantBuffers) VeBindSlot(buffer, (ID3D10Buffer*)nullptr);
        VeBindSlot(stage->shader, (ID3D10DeviceChild*)nullptr);
        stage->dirty = true;
    }
    for (auto& view : s.renderTargets) VeBindSlot(view, (ID3D10RenderTargetView*)nullptr);
    s.numRenderTargets = 0;
    VeBindSlot(s.depthStencil, (ID3D10DepthStencilView*)nullptr);
    VeBindSlot(s.blendState, (ID3D10BlendState*)nullptr);
    VeBindSlot(s.depthStencilState, (ID3D10DepthStencilState*)nullptr);
    VeBindSlot(s.rasterizerState, (ID3D10RasterizerState*)nullptr);
    VeBindSlot(s.inputLayout, (ID3D10InputLayout*)nullptr);
    for (auto& buffer : s.vertexBuffers) VeBindSlot(buffer, (ID3D10Buffer*)nullptr);
    VeBindSlot(s.indexBuffer, (ID3D10Buffer*)nullptr);
    for (auto& buffer : s.soTargets) VeBindSlot(buffer, (ID3D10Buffer*)nullptr);
    VeBindSlot(s.predicate, (ID3D10Predicate*)nullptr);
}

void VeD3D10DeviceImpl::ClearState() {
    VE_CALL("ID3D10Device::ClearState", " ");
    // Held-back clears are done now, while the views they name are still bound.
    Bind();
    // Must come before the assignment below, which overwrites raw pointers and would lose their
    // internal references without releasing them.
    ReleaseState();
    state = VePipelineState();
    // The new state has no targets, and GL has to be told so; the assignment changes only the CPU
    // side.
    ApplyRenderTargets();
}

void VeD3D10DeviceImpl::Flush() {
    VE_CALL("ID3D10Device::Flush", " ");
    // Bind rather than BindKeepingClears, so that held-back clears are part of what is flushed.
    Bind();
    glFlush();
}

// which must be 0 or 1 and is not checked. The context must be current; creating the object this
// way leaves the framebuffer binding alone.
GLuint VeD3D10DeviceImpl::ScratchFramebuffer(int which) {
    if (!scratch_[which]) glCreateFramebuffers(1, &scratch_[which]);
    return scratch_[which];
}

// ---- messages ----

void VeD3D10DeviceImpl::Message(D3D10_MESSAGE_SEVERITY severity, D3D10_MESSAGE_CATEGORY category,
                                D3D10_MESSAGE_ID id, const char* format, ...) {
    // Without the debug flag the message is neither formatted, queued nor logged.
    if (!IsDebug()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off, still with its terminator.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // AddMessage takes the category before the severity, the reverse of this method.
    AddMessage(category, severity, id, text);
}

HRESULT VeD3D10DeviceImpl::AddMessage(D3D10_MESSAGE_CATEGORY Category, D3D10_MESSAGE_SEVERITY Severity,
                                      D3D10_MESSAGE_ID ID, LPCSTR pDescription) {
    if (!pDescription) return E_INVALIDARG;
    // A limit of 0 needs its own path: the loop below would be true even for an empty queue and
    // would pop from it. Such a message counts as discarded and is not logged.
    if (messageLimit_ == 0) {
        ++discarded_;
        return S_OK;
    }
    // Makes room by dropping the oldest. With a limit of 3 and 3 stored, one is removed and the
    // new message brings the count back to 3.
    while (messages_.size() >= messageLimit_) {
        messages_.pop_front();
        ++discarded_;
    }
    messages_.push_back({Category, Severity, ID, pDescription});
    ++allowedByStorage_;
    // Muting affects the log alone; the message is already queued. Application messages are queued
    // but not logged.
    if (!mute_ && Category != D3D10_MESSAGE_CATEGORY_APPLICATION_DEFINED) {
        static const char* const kSeverity[] = {"CORRUPTION", "ERROR", "WARNING", "INFO"};
        VeHooks::Log(Severity <= D3D10_MESSAGE_SEVERITY_ERROR ? 3 : Severity == D3D10_MESSAGE_SEVERITY_WARNING ? 2 : 0,
                     "D3D10 %s: %s", kSeverity[(unsigned)Severity & 3], pDescription);
    }
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::AddApplicationMessage(D3D10_MESSAGE_SEVERITY Severity, LPCSTR pDescription) {
    return AddMessage(D3D10_MESSAGE_CATEGORY_APPLICATION_DEFINED, Severity, D3D10_MESSAGE_ID_STRING_FROM_APPLICATION,
                      pDescription);
}

HRESULT VeD3D10DeviceImpl::SetMessageCountLimit(UINT64 MessageCountLimit) {
    VE_CALL("ID3D10InfoQueue::SetMessageCountLimit", "%llu", (unsigned long long)MessageCountLimit);
    VE_FORCED("ID3D10InfoQueue::SetMessageCountLimit");
    messageLimit_ = MessageCountLimit;
    // Lowering the limit trims from the old end at once: 10 stored with a limit of 4 drops 6 and
    // adds 6 to the discarded count.
    while (messages_.size() > messageLimit_) {
        messages_.pop_front();
        ++discarded_;
    }
    return S_OK;
}

// The discarded and allowed counters keep running; just the stored messages go.
void VeD3D10DeviceImpl::ClearStoredMessages() { messages_.clear(); }

// Meant to be called twice: with a null pMessage to learn the size, then with a buffer of that
// size. Reading does not remove the message from the queue.
HRESULT VeD3D10DeviceImpl::GetMessage(UINT64 MessageIndex, D3D10_MESSAGE* pMessage, SIZE_T* pMessageByteLength) {
    VE_FORCED("ID3D10InfoQueue::GetMessage");
    if (!pMessageByteLength || MessageIndex >= messages_.size()) return E_INVALIDARG;
    const VeStoredMessage& stored = messages_[(size_t)MessageIndex];
    // The text is stored right behind the structure, with its terminator: a text of 13 characters
    // needs the structure size plus 14.
    SIZE_T need = sizeof(D3D10_MESSAGE) + stored.text.size() + 1;
    if (!pMessage) {
        *pMessageByteLength = need;
        return S_OK;
    }
    if (*pMessageByteLength < need) {
        *pMessageByteLength = need;
        return E_INVALIDARG;
    }
    char* text = (char*)(pMessage + 1);
    std::memcpy(text, stored.text.c_str(), stored.text.size() + 1);
    pMessage->Category = stored.category;
    pMessage->Severity = stored.severity;
    pMessage->ID = stored.id;
    // Points into the caller's own buffer, so the text outlives changes to the queue but not that
    // buffer, and copying the structure alone does not copy the text.
    pMessage->pDescription = text;
    pMessage->DescriptionByteLength = stored.text.size() + 1;
    *pMessageByteLength = need;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::SetBreakOnSeverity(D3D10_MESSAGE_SEVERITY, BOOL) { return S_OK; }

void VeD3D10DeviceImpl::DriverMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                                      const GLchar* text, const void*) {
    VeD3D10DeviceImpl* device = s_bound;
    if (!device || !device->IsDebug() || !text) return;
    // Groups and markers are annotations put into the command stream, not reports from the driver.
    if (type == GL_DEBUG_TYPE_PUSH_GROUP || type == GL_DEBUG_TYPE_POP_GROUP || type == GL_DEBUG_TYPE_MARKER) return;
    D3D10_MESSAGE_SEVERITY mapped;
    switch (severity) {
        case GL_DEBUG_SEVERITY_HIGH: mapped = D3D10_MESSAGE_SEVERITY_ERROR; break;
        case GL_DEBUG_SEVERITY_MEDIUM: mapped = D3D10_MESSAGE_SEVERITY_WARNING; break;
        case GL_DEBUG_SEVERITY_LOW: mapped = D3D10_MESSAGE_SEVERITY_INFO; break;
        default: return;
    }
    std::string message = "GL: ";
    // A negative length means the text is null-terminated.
    message.append(text, length >= 0 ? (size_t)length : std::strlen(text));
    // Passed to AddMessage rather than Message, since a percent sign in driver text would be read
    // there as a format.
    device->AddMessage(D3D10_MESSAGE_CATEGORY_EXECUTION, mapped, D3D10_MESSAGE_ID_DRIVER, message.c_str());
}

// ---- ID3D10Debug ----

HRESULT VeD3D10DeviceImpl::SetFeatureMask(UINT Mask) {
    VE_CALL("ID3D10Debug::SetFeatureMask", "0x%x", Mask);
    VE_FORCED("ID3D10Debug::SetFeatureMask");
    // Accepts the low three bits: 0x7 is stored, while 0x8 is refused and leaves the old mask in
    // place.
    if (Mask & ~7u) return E_INVALIDARG;
    featureMask_ = Mask;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::SetPresentPerRenderOpDelay(UINT Milliseconds) {
    presentDelay_ = Milliseconds;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::SetSwapChain(IDXGISwapChain* pSwapChain) {
    // The new reference is taken before the old one is dropped, so setting the current swap chain
    // again cannot destroy it in between.
    if (pSwapChain) pSwapChain->AddRef();
    if (debugSwapChain_) debugSwapChain_->Release();
    debugSwapChain_ = pSwapChain;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::GetSwapChain(IDXGISwapChain** ppSwapChain) {
    if (!ppSwapChain) return E_INVALIDARG;
    *ppSwapChain = VeHandOut(debugSwapChain_);
    return S_OK;
}

// ---- capabilities ----

HRESULT VeD3D10DeviceImpl::CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) {
    if (!pFormatSupport) return E_INVALIDARG;
    const VeFormatInfo& f = VeGetFormatInfo(Format);
    *pFormatSupport = 0;
    // A format with no GL equivalent fails, with the result already set to 0.
    if (!f.internal) return E_FAIL;
    UINT support = D3D10_FORMAT_SUPPORT_TEXTURE2D | D3D10_FORMAT_SUPPORT_TEXTURECUBE | D3D10_FORMAT_SUPPORT_MIP |
                   D3D10_FORMAT_SUPPORT_CPU_LOCKABLE | D3D10_FORMAT_SUPPORT_CAST_WITHIN_BIT_LAYOUT;
    if (!VeIsDepth(f)) support |= D3D10_FORMAT_SUPPORT_TEXTURE3D;
    if (f.kind != VE_FK_TYPELESS) {
        support |= D3D10_FORMAT_SUPPORT_SHADER_LOAD;
        // Integer formats can be loaded but not filtered, so they do not get the sample bit.
        if (f.kind != VE_FK_UINT && f.kind != VE_FK_SINT) support |= D3D10_FORMAT_SUPPORT_SHADER_SAMPLE;
        if (VeIsDepth(f)) {
            // These four are for depth-stencil views, so the load and sample bits set just above
            // are taken away again. Other depth formats that reach this point keep them and gain
            // comparison sampling.
            if (f.format == DXGI_FORMAT_D32_FLOAT || f.format == DXGI_FORMAT_D24_UNORM_S8_UINT ||
                f.format == DXGI_FORMAT_D16_UNORM || f.format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT) {
                support = (support & ~(D3D10_FORMAT_SUPPORT_SHADER_LOAD | D3D10_FORMAT_SUPPORT_SHADER_SAMPLE)) |
                          D3D10_FORMAT_SUPPORT_DEPTH_STENCIL | D3D10_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
            } else {
                support |= D3D10_FORMAT_SUPPORT_SHADER_SAMPLE_COMPARISON;
            }
        }
        if (f.flags & VE_FF_RENDER) {
            support |= D3D10_FORMAT_SUPPORT_RENDER_TARGET | D3D10_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
                       D3D10_FORMAT_SUPPORT_MULTISAMPLE_LOAD;
            // Blending, mip generation and resolving all average or mix values, which integer
            // targets do not support.
            if (f.kind != VE_FK_UINT && f.kind != VE_FK_SINT) {
                support |= D3D10_FORMAT_SUPPORT_BLENDABLE | D3D10_FORMAT_SUPPORT_MIP_AUTOGEN |
                           D3D10_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
            }
        }
    }
    // Outside the typeless test above, so a typeless colour format gets the buffer bits too.
    if (!VeIsCompressed(f) && !VeIsDepth(f)) {
        support |= D3D10_FORMAT_SUPPORT_BUFFER | D3D10_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
        if (Format == DXGI_FORMAT_R16_UINT || Format == DXGI_FORMAT_R32_UINT)
            support |= D3D10_FORMAT_SUPPORT_IA_INDEX_BUFFER;
    }
    if (Format == DXGI_FORMAT_R8G8B8A8_UNORM || Format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
        Format == DXGI_FORMAT_R10G10B10A2_UNORM || Format == DXGI_FORMAT_R16G16B16A16_FLOAT)
        support |= D3D10_FORMAT_SUPPORT_DISPLAY;
    *pFormatSupport = support;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                         UINT* pNumQualityLevels) {
    if (!pNumQualityLevels) return E_INVALIDARG;
    const VeFormatInfo& f = VeGetFormatInfo(Format);
    // One level means that quality 0 is the sole choice. A count of 1 needs just a known format, 2
    // and 4 need a typed colour or depth target, and another count such as 8 yields 0 levels,
    // still with S_OK.
    bool renderable = f.internal && f.kind != VE_FK_TYPELESS && ((f.flags & VE_FF_RENDER) || VeIsDepth(f));
    *pNumQualityLevels = 0;
    if (SampleCount == 1 && f.internal) *pNumQualityLevels = 1;
    if ((SampleCount == 2 || SampleCount == 4) && renderable) *pNumQualityLevels = 1;
    return S_OK;
}

// Reports that no counters are available.
void VeD3D10DeviceImpl::CheckCounterInfo(D3D10_COUNTER_INFO* pCounterInfo) {
    if (!pCounterInfo) return;
    pCounterInfo->LastDeviceDependentCounter = (D3D10_COUNTER)0;
    pCounterInfo->NumSimultaneousCounters = 0;
    pCounterInfo->NumDetectableParallelUnits = 1;
}

// ---- creation ----

namespace {

// out must not be null and is cleared before any check, so it stays null on failure. On success
// the caller owns the device's one reference.
HRESULT CreateDeviceOnContext(D3D10_DRIVER_TYPE driverType, HMODULE software, UINT flags, UINT sdkVersion,
                              SDL_Window* window, VeD3D10DeviceImpl** out) {
    *out = nullptr;
    if (sdkVersion != D3D10_SDK_VERSION) return E_INVALIDARG;
    switch (driverType) {
        case D3D10_DRIVER_TYPE_HARDWARE:
            break;
        case D3D10_DRIVER_TYPE_REFERENCE:
            if (!VeGLContext::Started()) {
                // Mesa reads this variable when GL starts, so it is set only before that. It
                // belongs to the whole process and so affects later contexts as well.
                setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
                VeHooks::Log(0, "reference rasterizer requested: GL starts on the software rasterizer");
            } else {
                VeHooks::Log(0, "reference rasterizer requested, but GL has already started: the device keeps the "
                                "renderer \"%s\"",
                             VeD3D10Hooks::GetRendererName().c_str());
            }
            break;
        case D3D10_DRIVER_TYPE_SOFTWARE:
            // A missing module is a caller's mistake; a given one is a valid request that this
            // layer does not support.
            if (!software) return E_INVALIDARG;
            return DXGI_ERROR_UNSUPPORTED;
        default:
            return DXGI_ERROR_UNSUPPORTED;
    }
    VeGLContext* context = window ? VeGLContext::CreateForWindow(window) : nullptr;
    // Also the fallback when a context for the window could not be made, so a device can succeed
    // without one tied to its window.
    if (!context) context = VeGLContext::GetWindowless();
    if (!context) return E_FAIL;
    *out = new VeD3D10DeviceImpl(context, flags, driverType);
    return S_OK;
}

}  // namespace

HRESULT VeCreateDevice(D3D10_DRIVER_TYPE driverType, HMODULE software, UINT flags, UINT sdkVersion,
                       SDL_Window* window, VeD3D10DeviceImpl** out) {
    return CreateDeviceOnContext(driverType, software, flags, sdkVersion, window, out);
}

HRESULT D3D10CreateDevice(IDXGIAdapter* pAdapter, D3D10_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                          UINT SDKVersion, ID3D10Device** ppDevice) {
    VE_CALL("D3D10CreateDevice", "%p, %d, %p, 0x%x, %u", (void*)pAdapter, (int)DriverType, (void*)Software, Flags,
            SDKVersion);
    if (ppDevice) *ppDevice = nullptr;
    VE_FORCED("D3D10CreateDevice");
    VeD3D10DeviceImpl* device = nullptr;
    // With no window the device gets the windowless context. The adapter is logged above but has
    // no part in the choice.
    HRESULT hr = CreateDeviceOnContext(DriverType, Software, Flags, SDKVersion, nullptr, &device);
    if (FAILED(hr)) return hr;
    if (ppDevice) {
        *ppDevice = device;
    } else {
        // A null ppDevice asks only whether creation would work. The device is really made, then
        // destroyed by this release of its one reference, and S_FALSE reports success without a
        // device.
        device->Release();
        return S_FALSE;
    }
    return S_OK;
}
