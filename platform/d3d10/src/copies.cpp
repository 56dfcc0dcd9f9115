// Clears, copies, resolves, subresource updates and mip generation. Clears
// and copies ignore the scissor and the write masks, as in D3D10.
#include <algorithm>
#include <cstring>
#include "device_impl.h"

namespace {

// Switches off the GL state that clears must ignore, and puts it back;
// drawBuffer is the draw buffer a colour clear writes.
class ClearGuard {
public:
    // The guard works from the device's cached GL state and leaves that cache untouched, so the
    // destructor can read the values to put back from it. The cache must therefore not change
    // while a guard lives. The three flags say which write masks the coming operation needs open.
    ClearGuard(VeD3D10DeviceImpl* device, bool color, bool depth, bool stencil, GLuint drawBuffer = 0)
        : gl_(device->gl), drawBuffer_(drawBuffer) {
        if (gl_.scissorTest) glDisable(GL_SCISSOR_TEST);
        // With rasterizer discard enabled GL ignores clear commands altogether, so it has to be
        // off and not merely the scissor.
        if (gl_.rasterizerDiscard) glDisable(GL_RASTERIZER_DISCARD);
        // The mask is opened for one draw buffer alone, because each colour clear here writes a
        // single one. When the cache says that the masks are already open, no GL call is made.
        restoreColor_ = color && !gl_.colorMaskAll;
        if (restoreColor_) glColorMaski(drawBuffer_, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        restoreDepth_ = depth && !gl_.depthMask;
        if (restoreDepth_) glDepthMask(GL_TRUE);
        // A stencil clear obeys the stencil write mask bit by bit. With a mask of 0x0F, for
        // example, a clear to 0xFF would leave the upper four bits as they were.
        restoreStencil_ = stencil && gl_.stencilWriteMask != 0xFFFFFFFFu;
        if (restoreStencil_) glStencilMask(0xFFFFFFFFu);
    }
    // Puts back what the constructor changed, on each way out of the enclosing scope, including
    // the early returns in the clear functions.
    ~ClearGuard() {
        if (gl_.scissorTest) glEnable(GL_SCISSOR_TEST);
        if (gl_.rasterizerDiscard) glEnable(GL_RASTERIZER_DISCARD);
        if (restoreColor_) {
            const GLboolean* m = gl_.colorMask[drawBuffer_];
            glColorMaski(drawBuffer_, m[0], m[1], m[2], m[3]);
        }
        // The flag is set only when the cached depth mask was off, so false is the value to return
        // to.
        if (restoreDepth_) glDepthMask(GL_FALSE);
        if (restoreStencil_) glStencilMask(gl_.stencilWriteMask);
    }

private:
    // A reference, not a snapshot: the destructor sees the cache as it is when the guard ends.
    const VeGLStateCache& gl_;
    GLuint drawBuffer_;
    bool restoreColor_, restoreDepth_, restoreStencil_;
};

// Chooses the GL clear call by the kind of the view's format, since GL leaves the result undefined
// when the value type does not match an integer or non-integer buffer. The drawBuffer argument is
// an index into the framebuffer's draw buffers, not an attachment name.
void ClearColorAttachment(GLuint fbo, const VeFormatInfo& info, const FLOAT color[4], GLint drawBuffer = 0) {
    if (info.kind == VE_FK_UINT) {
        GLuint values[4];
        // Floats are cut to whole numbers, so 2.7 clears to 2. Values at or below zero become 0
        // first, because converting a float such as -3.0 to an unsigned type is undefined in C++.
        for (int i = 0; i < 4; ++i) values[i] = color[i] <= 0 ? 0u : (GLuint)color[i];
        glClearNamedFramebufferuiv(fbo, GL_COLOR, drawBuffer, values);
    } else if (info.kind == VE_FK_SINT) {
        GLint values[4];
        for (int i = 0; i < 4; ++i) values[i] = (GLint)color[i];
        glClearNamedFramebufferiv(fbo, GL_COLOR, drawBuffer, values);
    } else {
        glClearNamedFramebufferfv(fbo, GL_COLOR, drawBuffer, color);
    }
}

// Textures of one family can exchange texels bit for bit, with no conversion, and the copy paths
// below rely on that.
bool SameFamily(const VeTexture& a, const VeTexture& b) { return a.info->family == b.info->family; }

// Byte offset of texel (x, y, z) in a tightly packed subresource.
size_t TexelOffset(const VeTexture& t, UINT level, UINT x, UINT y, UINT z) {
    const VeFormatInfo& f = *t.info;
    // Compressed formats are stored in 4x4 blocks, with f.bytes counting one block. At 16 bytes a
    // block, texel (12, 8) lies in block column 3 and block row 2, so its column offset is 48. The
    // division drops remainders, so callers must pass block-aligned positions.
    size_t row = VeIsCompressed(f) ? y / 4 : y;
    size_t column = VeIsCompressed(f) ? (size_t)(x / 4) * f.bytes : (size_t)x * f.bytes;
    return (size_t)z * t.DepthPitch(level) + row * t.RowPitch(level) + column;
}

}  // namespace

// ---- region transfers between GL, CPU copies and tight buffers ----

// Reads a region of a subresource into a tight buffer.
static bool ReadRegion(VeTexture& t, UINT sub, UINT x, UINT y, UINT z, UINT w, UINT h, UINT d,
                       std::vector<unsigned char>& out) {
    // Subresources are numbered level first, then layer. With 4 mip levels, index 6 is level 2 of
    // layer 1.
    UINT level = sub % t.mipLevels, layer = sub / t.mipLevels;
    UINT pitch = VeRowPitch(*t.info, w), rows = VeRowCount(*t.info, h);
    out.resize((size_t)pitch * rows * d);
    // A texture with a CPU copy is read from there, without waiting for GL. This holds only as
    // long as each write to the GL texture also reaches the CPU copy, which WriteRegion and
    // CopyRegion see to.
    if (!t.memory.empty()) {
        const unsigned char* base = t.memory[sub].bytes.data();
        // The output is packed with the region's own pitch, while the source steps by the pitch of
        // the whole level. TexelOffset finds the first row of each slice and r walks down from it.
        for (UINT k = 0; k < d; ++k)
            for (UINT r = 0; r < rows; ++r)
                std::memcpy(&out[((size_t)k * rows + r) * pitch],
                            base + TexelOffset(t, level, x, y, z + k) + (size_t)r * t.RowPitch(level), pitch);
        return true;
    }
    // Without a CPU copy the texels must come from GL, and GL cannot read a multisampled texture
    // back this way. Callers have to check the result, as the buffer has already been resized but
    // holds no texels.
    if (!t.name || t.samples > 1) return false;
    bool is3D = t.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    // GL takes the slice of a 3D texture and the layer of an array through the same argument. For
    // textures that are not 3D, z is ignored and the layer comes from the subresource index.
    GLint gz = is3D ? (GLint)z : (GLint)layer;
    if (VeIsCompressed(*t.info)) {
        glGetCompressedTextureSubImage(t.name, (GLint)level, (GLint)x, (GLint)y, gz, (GLsizei)w, (GLsizei)h,
                                       (GLsizei)d, (GLsizei)out.size(), out.data());
    } else {
        GLenum format, type;
        t.Transfer(&format, &type);
        glGetTextureSubImage(t.name, (GLint)level, (GLint)x, (GLint)y, gz, (GLsizei)w, (GLsizei)h, (GLsizei)d, format,
                             type, (GLsizei)out.size(), out.data());
        // GL and Direct3D order the depth and stencil bits of a packed texel differently. The
        // conversion is made here and undone in WriteRegion, so a tight buffer has the same layout
        // whether it came from GL or from a CPU copy.
        if (t.info->flags & VE_FF_D24S8) VeRotateD24S8(out.data(), out.size(), false);
    }
    return true;
}

// Writes a tight buffer into a region of a subresource (GL and CPU copy).
static void WriteRegion(VeTexture& t, UINT sub, UINT x, UINT y, UINT z, UINT w, UINT h, UINT d,
                        std::vector<unsigned char>& data) {
    UINT level = sub % t.mipLevels, layer = sub / t.mipLevels;
    UINT pitch = VeRowPitch(*t.info, w), rows = VeRowCount(*t.info, h);
    // The CPU copy is written before the GL upload because the D24S8 conversion further down
    // changes the data in place. In the other order the CPU copy would receive GL's bit layout.
    if (!t.memory.empty()) {
        unsigned char* base = t.memory[sub].bytes.data();
        for (UINT k = 0; k < d; ++k)
            for (UINT r = 0; r < rows; ++r)
                std::memcpy(base + TexelOffset(t, level, x, y, z + k) + (size_t)r * t.RowPitch(level),
                            &data[((size_t)k * rows + r) * pitch], pitch);
    }
    // A texture that lives in CPU memory alone is finished at this point.
    if (!t.name || t.samples > 1) return;
    bool is3D = t.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    // This overwrites the caller's buffer, which is why the parameter is not const. The contents
    // should not be used again after the call.
    if (t.info->flags & VE_FF_D24S8) VeRotateD24S8(data.data(), data.size(), true);
    VeTexSubImage(t, level, x, y, is3D ? z : layer, w, h, d, data.size(), data.data());
}

// Copies a region between two textures of one family.
static void CopyRegion(VeTexture& dst, UINT dstSub, UINT dx, UINT dy, UINT dz, VeTexture& src, UINT srcSub, UINT sx,
                       UINT sy, UINT sz, UINT w, UINT h, UINT d) {
    UINT dstLevel = dstSub % dst.mipLevels, srcLevel = srcSub % src.mipLevels;
    bool dst3D = dst.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    bool src3D = src.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    // The direct GPU copy needs GL storage on both sides and the same sort of storage:
    // glCopyImageSubData does not copy between depth and colour formats. Other pairs take the way
    // through a tight buffer at the end.
    if (dst.name && src.name && dst.depthStorage == src.depthStorage) {
        // Slices and layers are again one argument, chosen for each side on its own. With 3 mip
        // levels, subresource 7 gives level 1 and layer 2.
        glCopyImageSubData(src.name, src.target, (GLint)srcLevel, (GLint)sx, (GLint)sy,
                           src3D ? (GLint)sz : (GLint)(srcSub / src.mipLevels), dst.name, dst.target, (GLint)dstLevel,
                           (GLint)dx, (GLint)dy, dst3D ? (GLint)dz : (GLint)(dstSub / dst.mipLevels), (GLsizei)w,
                           (GLsizei)h, (GLsizei)d);
        // A DYNAMIC destination's CPU copy follows.
        if (!dst.memory.empty()) {
            // The bytes are read from the source, which still holds the region just copied, and go
            // straight into the memory. Going through WriteRegion would upload them to GL a second
            // time.
            std::vector<unsigned char> bytes;
            if (ReadRegion(src, srcSub, sx, sy, sz, w, h, d, bytes)) {
                unsigned char* base = dst.memory[dstSub].bytes.data();
                UINT pitch = VeRowPitch(*dst.info, w), rows = VeRowCount(*dst.info, h);
                for (UINT k = 0; k < d; ++k)
                    for (UINT r = 0; r < rows; ++r)
                        std::memcpy(base + TexelOffset(dst, dstLevel, dx, dy, dz + k) + (size_t)r * dst.RowPitch(dstLevel),
                                    &bytes[((size_t)k * rows + r) * pitch], pitch);
            }
        }
        return;
    }
    // Reached when one side has no GL storage, or when depth storage meets colour storage. Nothing
    // is written if the source cannot be read.
    std::vector<unsigned char> bytes;
    if (ReadRegion(src, srcSub, sx, sy, sz, w, h, d, bytes)) WriteRegion(dst, dstSub, dx, dy, dz, w, h, d, bytes);
}

// The given box, or the whole level when none is given; false when it is empty
// or reaches past the level.
static bool BoxWithinLevel(const VeTexture& t, UINT level, const D3D10_BOX* given, D3D10_BOX& box) {
    box = {0, 0, 0, t.LevelWidth(level), t.LevelHeight(level), t.LevelDepth(level)};
    if (given) box = *given;
    // The box ends are exclusive, so left 4 and right 8 span four texels, and equal ends make an
    // empty box. Because left is below right and right is within the level, left needs no check of
    // its own. The box is filled in even when the result is false.
    return box.left < box.right && box.top < box.bottom && box.front < box.back && box.right <= t.LevelWidth(level) &&
           box.bottom <= t.LevelHeight(level) && box.back <= t.LevelDepth(level);
}

// ---- clears ----

void VeD3D10DeviceImpl::ClearRenderTargetView(ID3D10RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
    // The colour is printed component by component, so a null array needs its own log line; the
    // check that refuses it comes afterwards.
    if (VeHooks::g_callLogging) {
        if (ColorRGBA)
            VeHooks::RecordCall("ID3D10Device::ClearRenderTargetView", "%p, (%g, %g, %g, %g)", (void*)pRenderTargetView,
                                ColorRGBA[0], ColorRGBA[1], ColorRGBA[2], ColorRGBA[3]);
        else
            VeHooks::RecordCall("ID3D10Device::ClearRenderTargetView", "%p, null", (void*)pRenderTargetView);
    }
    if (!pRenderTargetView || !ColorRGBA) return;
    BindKeepingClears();
    VeRenderTargetView* view = static_cast<VeRenderTargetView*>(pRenderTargetView);
    const VeGLImage& image = view->image;
    // True for a view of some slices of a 3D level but not all of them. On a level 8 slices deep,
    // layers 2 to 5 are partial, while layer 0 with 8 layers is not. Such a view is cleared slice
    // by slice and is never held back.
    bool partial3D = view->tex->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D && image.layered &&
                     (image.layer != 0 || image.layers != view->tex->LevelDepth(view->desc.Texture3D.MipSlice));
    // A clear of a bound target is not carried out here but recorded, and ResolveClears issues it
    // later. Clears of views that are not bound run at once.
    if (!partial3D && gl.drawFramebuffer) {
        for (UINT i = 0; i < state.numRenderTargets; ++i) {
            if (state.renderTargets[i] != pRenderTargetView) continue;
            // The colour is copied into the record, since the caller's array need not outlive this
            // call.
            PendingClear c = {pRenderTargetView, view->resource, false, {}, 0, 0, 0};
            std::memcpy(c.color, ColorRGBA, sizeof(c.color));
            // A later clear of the same view makes an earlier one moot.
            for (auto it = pendingClears_.begin(); it != pendingClears_.end(); ++it) {
                if (it->view == c.view) {
                    // One removal is enough: as this search precedes each push, a colour view has
                    // at most one entry in the list.
                    pendingClears_.erase(it);
                    break;
                }
            }
            // The new clear goes to the end instead of taking the old entry's place. Another view
            // of the same resource may have been cleared in between, and the latest clear has to
            // win where they overlap.
            pendingClears_.push_back(c);
            return;
        }
    }
    // Earlier clears of this resource, held back through other views, must land first. Otherwise
    // they would run after this one and overwrite it.
    ResolveClears(view->resource);
    DoClearRenderTarget(pRenderTargetView, ColorRGBA);
}

// Carries out a colour clear immediately, either for ClearRenderTargetView or when ResolveClears
// works off the list. It uses the bound framebuffer if the view is in it, a scratch framebuffer
// for part of a 3D level, and otherwise a framebuffer kept with the view.
void VeD3D10DeviceImpl::DoClearRenderTarget(ID3D10RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
    VeRenderTargetView* view = static_cast<VeRenderTargetView*>(pRenderTargetView);
    const VeGLImage& image = view->image;
    bool partial3D = view->tex->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D && image.layered &&
                     (image.layer != 0 || image.layers != view->tex->LevelDepth(view->desc.Texture3D.MipSlice));
    // A bound target is cleared in the framebuffer that draws into it: a
    // clear through another one makes GL switch framebuffers and back, which
    // ends the driver's batch of work (llvmpipe starts a new scene and then
    // loads the cleared tiles again instead of clearing them in place).
    if (gl.drawFramebuffer && !partial3D) {
        for (UINT i = 0; i < state.numRenderTargets; ++i) {
            if (state.renderTargets[i] == pRenderTargetView) {
                // The slot index serves as the draw buffer index as well, so the guard opens the
                // write mask of the same buffer that the clear writes.
                ClearGuard guard(this, true, false, false, i);
                ClearColorAttachment(gl.drawFramebuffer, *view->info, ColorRGBA, (GLint)i);
                return;
            }
        }
    }
    // Both remaining ways clear through a framebuffer with a single draw buffer, so the guard's
    // default of draw buffer 0 fits.
    ClearGuard guard(this, true, false, false);
    if (partial3D) {
        GLuint fbo = ScratchFramebuffer(1);
        glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
        // Each slice is attached and cleared in turn, counted from the view's first one: layer 2
        // with 3 layers clears slices 2, 3 and 4.
        for (UINT i = 0; i < image.layers; ++i) {
            glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0, image.name, (GLint)image.level,
                                           (GLint)(image.layer + i));
            ClearColorAttachment(fbo, *view->info, ColorRGBA);
        }
        // The scratch framebuffer is shared, so it is left without an attachment for its next
        // user.
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, 0, 0);
        return;
    }
    // The framebuffer is made at the first clear that needs it and reused afterwards. Views that
    // are cleared only while bound never get one.
    if (!view->fbo) {
        glCreateFramebuffers(1, &view->fbo);
        VeAttachImage(view->fbo, GL_COLOR_ATTACHMENT0, image);
        glNamedFramebufferDrawBuffer(view->fbo, GL_COLOR_ATTACHMENT0);
    }
    ClearColorAttachment(view->fbo, *view->info, ColorRGBA);
}

void VeD3D10DeviceImpl::ClearDepthStencilView(ID3D10DepthStencilView* pDepthStencilView, UINT ClearFlags, FLOAT Depth,
                                              BYTE Stencil) {
    VE_CALL("ID3D10Device::ClearDepthStencilView", "%p, 0x%x, %g, %u", (void*)pDepthStencilView, ClearFlags, Depth,
            (unsigned)Stencil);
    if (!pDepthStencilView) return;
    BindKeepingClears();
    VeDepthStencilView* view = static_cast<VeDepthStencilView*>(pDepthStencilView);
    bool hasStencil = (view->info->flags & VE_FF_STENCIL) != 0;
    // The stencil flag is dropped for formats without stencil. A stencil-only clear of such a view
    // ends up with no flags and returns without touching the list.
    UINT flags = ClearFlags & (D3D10_CLEAR_DEPTH | (hasStencil ? D3D10_CLEAR_STENCIL : 0u));
    if (!flags) return;
    if (gl.drawFramebuffer && state.depthStencil == pDepthStencilView) {
        PendingClear c = {pDepthStencilView, view->resource, true, {}, flags, Depth, Stencil};
        // A later clear of the same view makes moot an earlier one that
        // clears no more than it does.
        for (auto it = pendingClears_.begin(); it != pendingClears_.end(); ++it) {
            // Depth is flag 1 and stencil flag 2. An earlier depth clear followed by one of both
            // gives 1 & ~3 = 0 and is removed. An earlier clear of both followed by depth alone
            // gives 3 & ~1 = 2 and stays, because its stencil value is still needed. Entries left
            // behind do no harm, as the list runs in order.
            if (it->view == c.view && (it->flags & ~flags) == 0) {
                pendingClears_.erase(it);
                break;
            }
        }
        pendingClears_.push_back(c);
        return;
    }
    // As with colour, held-back clears of this resource have to run before the immediate one, or
    // they would undo it.
    ResolveClears(view->resource);
    DoClearDepthStencil(pDepthStencilView, flags, Depth, Stencil);
}

// Carries out a depth or stencil clear immediately. The flags may still name stencil for a format
// that has none, so they are checked against the view again.
void VeD3D10DeviceImpl::DoClearDepthStencil(ID3D10DepthStencilView* pDepthStencilView, UINT flags, FLOAT Depth,
                                            BYTE Stencil) {
    VeDepthStencilView* view = static_cast<VeDepthStencilView*>(pDepthStencilView);
    bool hasStencil = (view->info->flags & VE_FF_STENCIL) != 0;
    bool depth = (flags & D3D10_CLEAR_DEPTH) != 0;
    bool stencil = (flags & D3D10_CLEAR_STENCIL) != 0 && hasStencil;
    if (!depth && !stencil) return;
    // As for colour: a bound depth target is cleared where it is drawn.
    const bool bound = gl.drawFramebuffer && state.depthStencil == pDepthStencilView;
    // The view's own framebuffer is needed only when the view is not bound. It has no colour
    // attachment, so its draw and read buffers are both set to none.
    if (!bound && !view->fbo) {
        glCreateFramebuffers(1, &view->fbo);
        VeAttachImage(view->fbo, hasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, view->image);
        glNamedFramebufferDrawBuffer(view->fbo, GL_NONE);
        glNamedFramebufferReadBuffer(view->fbo, GL_NONE);
    }
    ClearGuard guard(this, false, depth, stencil);
    const GLuint fbo = bound ? gl.drawFramebuffer : view->fbo;
    // GL does not clamp the clear value for floating-point depth buffers, so it is done here: 1.5
    // becomes 1. A NaN becomes 0, since std::max returns its first argument when the comparison
    // fails.
    GLfloat d = std::min(1.0f, std::max(0.0f, Depth));
    GLint s = Stencil;
    // Depth and stencil are cleared together in one call when both are asked for. The single forms
    // leave the other half of a packed buffer as it was.
    if (depth && stencil) {
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, d, s);
    } else if (depth) {
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &d);
    } else {
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    }
}

// Carries out the held-back clears of one resource, or the whole list when the argument is null.
// Clears of other resources stay in the list in their old order.
void VeD3D10DeviceImpl::ResolveClears(ID3D10Resource* resource) {
    if (pendingClears_.empty()) return;
    // Taken out first: the clears below do not add to the list.
    std::vector<PendingClear> due;
    for (auto it = pendingClears_.begin(); it != pendingClears_.end();) {
        if (!resource || it->resource == resource) {
            due.push_back(*it);
            // erase returns the entry after the removed one, so the iterator must not be advanced
            // as well.
            it = pendingClears_.erase(it);
        } else {
            ++it;
        }
    }
    // The clears run in the order they were recorded, so where two views of a resource overlap the
    // later value remains.
    for (const PendingClear& c : due) {
        if (c.depthView)
            DoClearDepthStencil(static_cast<ID3D10DepthStencilView*>(c.view), c.flags, c.depth, c.stencil);
        else
            DoClearRenderTarget(static_cast<ID3D10RenderTargetView*>(c.view), c.color);
    }
}

// Carries out the held-back clears that a draw could see or draw over, and leaves the others
// waiting. It must run before the draw is issued, while the bindings in state are those of that
// draw.
void VeD3D10DeviceImpl::ResolveClearsOfDraw() {
    // Resources are compared, not views: a shader may read a texture through one view while the
    // pending clear was made through a different one.
    auto touches = [&](ID3D10Resource* resource) {
        for (UINT i = 0; i < state.numRenderTargets; ++i)
            if (state.renderTargets[i] && static_cast<VeRenderTargetView*>(state.renderTargets[i])->resource == resource)
                return true;
        if (state.depthStencil && static_cast<VeDepthStencilView*>(state.depthStencil)->resource == resource)
            return true;
        // The views of the vertex, geometry and pixel stages all count, because a shader must read
        // the cleared texels and not what was there before.
        for (const VeStageBindings* stage : {&state.vs, &state.gs, &state.ps})
            for (ID3D10ShaderResourceView* view : stage->views)
                if (view && static_cast<VeShaderResourceView*>(view)->resource == resource) return true;
        return false;
    };
    // ResolveClears may remove entries anywhere in the list, before or after i, so the scan starts
    // over after each call. It ends because each restart follows the removal of at least one
    // entry.
    for (size_t i = 0; i < pendingClears_.size();) {
        ID3D10Resource* resource = pendingClears_[i].resource;
        if (touches(resource)) {
            ResolveClears(resource);   // every clear of it, in order
            i = 0;
        } else {
            ++i;
        }
    }
}

// ---- copies ----

void VeD3D10DeviceImpl::CopyResource(ID3D10Resource* pDstResource, ID3D10Resource* pSrcResource) {
    VE_CALL("ID3D10Device::CopyResource", "%p, %p", (void*)pDstResource, (void*)pSrcResource);
    // Reports the reason and does nothing else. It returns void, so the checks can report and
    // leave in one return statement.
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                D3D10_MESSAGE_ID_COPY_INVALIDARG, "CopyResource: %s. The copy is skipped.", why);
    };
    if (!pDstResource || !pSrcResource) return refuse("a resource is null");
    if (pDstResource == pSrcResource) return refuse("source and destination are the same resource");
    Bind();
    VeBuffer* db = VeBufferOf(pDstResource);
    VeBuffer* sb = VeBufferOf(pSrcResource);
    if (db || sb) {
        if (!db || !sb) return refuse("a buffer can only be copied to a buffer");
        if (db->desc.ByteWidth != sb->desc.ByteWidth) return refuse("the buffers differ in size");
        if (db->desc.Usage == D3D10_USAGE_IMMUTABLE) return refuse("the destination is IMMUTABLE");
        if (db->mapped || sb->mapped) return refuse("a buffer is mapped");
        UINT size = db->desc.ByteWidth;
        // Either buffer may have GL storage or live in CPU memory alone, which gives four cases: a
        // copy inside GL, an upload, a readback and a plain memory copy. The readback has to wait
        // until the GPU has finished writing the source.
        if (db->name && sb->name) {
            glCopyNamedBufferSubData(sb->name, db->name, 0, 0, size);
        } else if (db->name) {
            glNamedBufferSubData(db->name, 0, size, sb->memory.data());
        } else if (sb->name) {
            glGetNamedBufferSubData(sb->name, 0, size, db->memory.data());
        } else {
            // The two blocks cannot overlap, since copying a resource to itself was refused above.
            std::memcpy(db->memory.data(), sb->memory.data(), size);
        }
        return;
    }
    VeTexture* dt = VeTextureOf(pDstResource);
    VeTexture* st = VeTextureOf(pSrcResource);
    if (!dt || !st || dt->dimension != st->dimension) return refuse("the resources differ in type");
    // With identical shapes a subresource index means the same level and layer on both sides,
    // which the loop at the end depends on.
    if (dt->width != st->width || dt->height != st->height || dt->depth != st->depth ||
        dt->mipLevels != st->mipLevels || dt->arraySize != st->arraySize || dt->samples != st->samples)
        return refuse("the resources differ in size, mip levels, array size or sample count");
    if (!SameFamily(*dt, *st)) return refuse("the formats are not of one family");
    if (dt->usage == D3D10_USAGE_IMMUTABLE) return refuse("the destination is IMMUTABLE");
    if (dt->mappedCount || st->mappedCount) return refuse("a resource is mapped");
    // Multisampled textures have no mip chain and cannot pass through ReadRegion, so level 0 of
    // the whole array is copied inside GL in a single call.
    if (dt->samples > 1) {
        glCopyImageSubData(st->name, st->target, 0, 0, 0, 0, dt->name, dt->target, 0, 0, 0, 0, (GLsizei)st->width,
                           (GLsizei)st->height, (GLsizei)st->arraySize);
        return;
    }
    for (UINT s = 0; s < st->SubresourceCount(); ++s) {
        UINT level = s % st->mipLevels;
        // The layouts match, so the destination's own memory can serve as the read buffer and no
        // temporary one is needed.
        if (!dt->name && st->name && dt->info->family == st->info->family) {
            // GPU to STAGING: straight into the CPU copy.
            ReadSubresource(*st, s, dt->memory[s].bytes.data());
            continue;
        }
        CopyRegion(*dt, s, 0, 0, 0, *st, s, 0, 0, 0, st->LevelWidth(level), st->LevelHeight(level),
                   st->LevelDepth(level));
    }
}

void VeD3D10DeviceImpl::CopySubresourceRegion(ID3D10Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY,
                                              UINT DstZ, ID3D10Resource* pSrcResource, UINT SrcSubresource,
                                              const D3D10_BOX* pSrcBox) {
    if (VeHooks::g_callLogging) {
        if (pSrcBox)
            VeHooks::RecordCall("ID3D10Device::CopySubresourceRegion", "%p, %u, %u, %u, %u, %p, %u, (%u, %u, %u)-(%u, %u, %u)",
                                (void*)pDstResource, DstSubresource, DstX, DstY, DstZ, (void*)pSrcResource, SrcSubresource,
                                pSrcBox->left, pSrcBox->top, pSrcBox->front, pSrcBox->right, pSrcBox->bottom,
                                pSrcBox->back);
        else
            VeHooks::RecordCall("ID3D10Device::CopySubresourceRegion", "%p, %u, %u, %u, %u, %p, %u, null",
                                (void*)pDstResource, DstSubresource, DstX, DstY, DstZ, (void*)pSrcResource,
                                SrcSubresource);
    }
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                D3D10_MESSAGE_ID_COPY_INVALIDARG, "CopySubresourceRegion: %s. The copy is skipped.", why);
    };
    if (!pDstResource || !pSrcResource) return refuse("a resource is null");
    Bind();
    VeBuffer* db = VeBufferOf(pDstResource);
    VeBuffer* sb = VeBufferOf(pSrcResource);
    if (db || sb) {
        if (!db || !sb) return refuse("a buffer can only be copied to a buffer");
        if (DstSubresource || SrcSubresource) return refuse("buffers have one subresource");
        // For buffers only left and right of the box count, and they are byte offsets.
        UINT begin = pSrcBox ? pSrcBox->left : 0;
        UINT end = pSrcBox ? pSrcBox->right : sb->desc.ByteWidth;
        // The empty-range test comes first so that end - begin cannot wrap. The sum is taken in 64
        // bits: DstX 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32 bits and pass the check.
        if (begin >= end || end > sb->desc.ByteWidth || (UINT64)DstX + (end - begin) > db->desc.ByteWidth)
            return refuse("the range is out of bounds");
        if (db->desc.Usage == D3D10_USAGE_IMMUTABLE) return refuse("the destination is IMMUTABLE");
        if (db->mapped || sb->mapped) return refuse("a buffer is mapped");
        UINT size = end - begin;
        if (db->name && sb->name) {
            glCopyNamedBufferSubData(sb->name, db->name, begin, DstX, size);
        } else if (db->name) {
            glNamedBufferSubData(db->name, DstX, size, sb->memory.data() + begin);
        } else if (sb->name) {
            glGetNamedBufferSubData(sb->name, begin, size, db->memory.data() + DstX);
        } else {
            // memmove, because source and destination may be the same buffer here with overlapping
            // ranges.
            std::memmove(db->memory.data() + DstX, sb->memory.data() + begin, size);
        }
        return;
    }
    VeTexture* dt = VeTextureOf(pDstResource);
    VeTexture* st = VeTextureOf(pSrcResource);
    if (!dt || !st || dt->dimension != st->dimension) return refuse("the resources differ in type");
    // This has to precede the mapped checks below, which use the indices to reach into the CPU
    // copies.
    if (DstSubresource >= dt->SubresourceCount() || SrcSubresource >= st->SubresourceCount())
        return refuse("a subresource index is out of range");
    if (dt->samples > 1 || st->samples > 1) return refuse("multisampled resources cannot be copied by region");
    if (!SameFamily(*dt, *st)) return refuse("the formats are not of one family");
    if (dt->usage == D3D10_USAGE_IMMUTABLE) return refuse("the destination is IMMUTABLE");
    // Only the two subresources taking part must be unmapped, whereas CopyResource refuses when
    // any subresource is mapped.
    if (dt->memory.size() && dt->memory[DstSubresource].mapped) return refuse("the destination is mapped");
    if (st->memory.size() && st->memory[SrcSubresource].mapped) return refuse("the source is mapped");
    UINT sl = SrcSubresource % st->mipLevels, dl = DstSubresource % dt->mipLevels;
    D3D10_BOX box;
    if (!BoxWithinLevel(*st, sl, pSrcBox, box)) return refuse("the source box is empty or out of bounds");
    UINT w = box.right - box.left, h = box.bottom - box.top, d = box.back - box.front;
    // Widened to 64 bits for the same reason as the buffer range: a large offset must not wrap
    // round and seem to fit.
    if ((UINT64)DstX + w > dt->LevelWidth(dl) || (UINT64)DstY + h > dt->LevelHeight(dl) ||
        (UINT64)DstZ + d > dt->LevelDepth(dl))
        return refuse("the destination region is out of bounds");
    if (VeIsCompressed(*st->info)) {
        // A region must start on a block corner, and its size may be no multiple of 4 only where
        // it reaches the source level's edge. On a level 10 texels wide, 8 to 10 is accepted and 8
        // to 9 is refused. TexelOffset would otherwise round a position down to the wrong texels.
        bool aligned = box.left % 4 == 0 && box.top % 4 == 0 && DstX % 4 == 0 && DstY % 4 == 0 &&
                       (w % 4 == 0 || box.right == st->LevelWidth(sl)) && (h % 4 == 0 || box.bottom == st->LevelHeight(sl));
        if (!aligned) return refuse("block-compressed copies must be aligned to 4x4 blocks");
    }
    CopyRegion(*dt, DstSubresource, DstX, DstY, DstZ, *st, SrcSubresource, box.left, box.top, box.front, w, h, d);
}

void VeD3D10DeviceImpl::UpdateSubresource(ID3D10Resource* pDstResource, UINT DstSubresource, const D3D10_BOX* pDstBox,
                                          const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) {
    VE_CALL("ID3D10Device::UpdateSubresource", "%p, %u, %p, %p, %u, %u", (void*)pDstResource, DstSubresource,
            (const void*)pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch);
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                D3D10_MESSAGE_ID_COPY_INVALIDARG, "UpdateSubresource: %s. The update is skipped.", why);
    };
    if (!pDstResource || !pSrcData) return refuse("the resource or the data is null");
    // Only the destination's held-back clears come first (buffers have none).
    BindKeepingClears();
    ResolveClears(pDstResource);
    if (VeBuffer* b = VeBufferOf(pDstResource)) {
        if (b->desc.Usage != D3D10_USAGE_DEFAULT) return refuse("only DEFAULT resources can be updated");
        if (DstSubresource) return refuse("buffers have one subresource");
        UINT begin = pDstBox ? pDstBox->left : 0;
        UINT end = pDstBox ? pDstBox->right : b->desc.ByteWidth;
        if (begin >= end || end > b->desc.ByteWidth) return refuse("the range is out of bounds");
        // The source pointer stands for the first byte of the range, not of the buffer, so begin
        // is added to the destination alone.
        glNamedBufferSubData(b->name, begin, end - begin, pSrcData);
        return;
    }
    VeTexture* t = VeTextureOf(pDstResource);
    if (!t || t->usage != D3D10_USAGE_DEFAULT) return refuse("only DEFAULT resources can be updated");
    if (t->samples > 1 || (t->bindFlags & D3D10_BIND_DEPTH_STENCIL))
        return refuse("multisampled and depth-stencil textures cannot be updated");
    if (DstSubresource >= t->SubresourceCount()) return refuse("the subresource index is out of range");
    UINT level = DstSubresource % t->mipLevels;
    D3D10_BOX box;
    if (!BoxWithinLevel(*t, level, pDstBox, box)) return refuse("the box is empty or out of bounds");
    UINT w = box.right - box.left, h = box.bottom - box.top, d = box.back - box.front;
    UINT pitch = VeRowPitch(*t->info, w), rows = VeRowCount(*t->info, h);
    // A pitch of 0 is taken to mean tightly packed. The depth pitch is derived after the row
    // pitch, so it includes any row padding: 3 rows at a pitch of 256 give 768.
    if (SrcRowPitch == 0) SrcRowPitch = pitch;
    if (SrcDepthPitch == 0) SrcDepthPitch = SrcRowPitch * rows;
    // The caller's rows may be padded, and WriteRegion both expects a tight buffer and may change
    // it. Gathering the rows here satisfies the first and leaves the caller's data alone.
    std::vector<unsigned char> bytes((size_t)pitch * rows * d);
    for (UINT k = 0; k < d; ++k)
        for (UINT r = 0; r < rows; ++r)
            std::memcpy(&bytes[((size_t)k * rows + r) * pitch],
                        (const unsigned char*)pSrcData + (size_t)k * SrcDepthPitch + (size_t)r * SrcRowPitch, pitch);
    WriteRegion(*t, DstSubresource, box.left, box.top, box.front, w, h, d, bytes);
}

// ---- resolve and mips ----

void VeD3D10DeviceImpl::ResolveSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                           ID3D10Resource* pSrcResource, UINT SrcSubresource, DXGI_FORMAT Format) {
    VE_CALL("ID3D10Device::ResolveSubresource", "%p, %u, %p, %u, %s", (void*)pDstResource, DstSubresource,
            (void*)pSrcResource, SrcSubresource, VeFormatName(Format));
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                D3D10_MESSAGE_ID_COPY_INVALIDARG, "ResolveSubresource: %s. The resolve is skipped.", why);
    };
    VeTexture* dt = VeTextureOf(pDstResource);
    VeTexture* st = VeTextureOf(pSrcResource);
    if (!dt || !st || dt->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D ||
        st->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D)
        return refuse("both resources must be 2D textures");
    if (st->samples < 2 || dt->samples != 1) return refuse("the source must be multisampled and the destination not");
    if (DstSubresource >= dt->SubresourceCount() || SrcSubresource >= st->SubresourceCount())
        return refuse("a subresource index is out of range");
    // The caller's format must be a typed colour format, and both textures must belong to its
    // family, as the blit below is not meant to convert between families.
    const VeFormatInfo& f = VeGetFormatInfo(Format);
    if (!f.internal || f.kind == VE_FK_TYPELESS || VeIsDepth(f) || f.family != st->info->family ||
        f.family != dt->info->family)
        return refuse("the format must be a typed format of both resources' family");
    UINT dl = DstSubresource % dt->mipLevels;
    // The source is read at level 0, so its full size is compared with the destination's chosen
    // level. Level 1 of a 512x512 texture matches a 256x256 source.
    if (dt->LevelWidth(dl) != st->width || dt->LevelHeight(dl) != st->height)
        return refuse("the subresources differ in size");
    if (!dt->name) return refuse("the destination has no GPU storage");
    Bind();
    GLuint read = ScratchFramebuffer(0), draw = ScratchFramebuffer(1);
    VeAttachLayer(read, GL_COLOR_ATTACHMENT0, st->name, st->target, 0, SrcSubresource / st->mipLevels);
    VeAttachLayer(draw, GL_COLOR_ATTACHMENT0, dt->name, dt->target, dl, DstSubresource / dt->mipLevels);
    glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(draw, GL_COLOR_ATTACHMENT0);
    // Blits obey the scissor test like clears do, so the guard is needed here too.
    ClearGuard guard(this, true, false, false);
    // Blitting from a multisampled to a single-sampled framebuffer is what resolves the samples.
    // GL demands rectangles of equal size for this, which the size check above ensures.
    glBlitNamedFramebuffer(read, draw, 0, 0, (GLint)st->width, (GLint)st->height, 0, 0, (GLint)st->width,
                           (GLint)st->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(draw, GL_COLOR_ATTACHMENT0, 0, 0);
}

void VeD3D10DeviceImpl::GenerateMips(ID3D10ShaderResourceView* pShaderResourceView) {
    VE_CALL("ID3D10Device::GenerateMips", "%p", (void*)pShaderResourceView);
    if (!pShaderResourceView) return;
    VeShaderResourceView* view = static_cast<VeShaderResourceView*>(pShaderResourceView);
    VeTexture* t = view->tex;
    // A view without a texture is refused with the same message as a texture that lacks the flag.
    if (!t || !(t->miscFlags & D3D10_RESOURCE_MISC_GENERATE_MIPS)) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                "GenerateMips: the resource was not created with D3D10_RESOURCE_MISC_GENERATE_MIPS.");
        return;
    }
    const VeFormatInfo& f = VeGetFormatInfo(view->desc.Format);
    if (f.kind == VE_FK_UINT || f.kind == VE_FK_SINT) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                "GenerateMips: the view format %s is an integer format, which cannot be filtered.",
                VeFormatName(view->desc.Format));
        return;
    }
    const VeGLImage& image = view->image;
    // The count is that of the view, not of the texture. With a single level there is nothing
    // below it to fill.
    if (image.levels < 2) return;
    Bind();
    // A view of the whole resource is the storage itself: the driver builds
    // the whole chain. A 3D view always spans every slice and differs only in
    // its first level, which its texture view's own level range expresses.
    if (image.name == t->name || t->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D) {
        glGenerateTextureMipmap(image.name);
        return;
    }
    // Otherwise the chain is filtered down level by level and slice by slice
    // within the view only: not every driver keeps mipmap generation, nor
    // framebuffer attachments, of a texture view inside the view's range. The
    // storage is attached by absolute level and layer instead.
    const D3D10_SHADER_RESOURCE_VIEW_DESC& d = view->desc;
    bool array = d.ViewDimension == D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
    UINT firstLevel = array ? d.Texture2DArray.MostDetailedMip
                            : d.ViewDimension == D3D10_SRV_DIMENSION_TEXTURECUBE ? d.TextureCube.MostDetailedMip
                                                                                 : d.Texture2D.MostDetailedMip;
    // Views other than 2D arrays begin at slice 0.
    UINT firstLayer = array ? d.Texture2DArray.FirstArraySlice : 0;
    // A view that reads the texels in another format builds each slice's
    // chain in a scratch texture of that format, copied in and out bit for bit.
    GLenum internal = VeGetFormatInfo(d.Format).internal;
    GLuint scratch = 0;
    // Filtering depends on how the texels are read. If a view reads them as sRGB and the storage
    // does not, averaging in the storage format would mix the encoded values and give other
    // colours.
    if (internal != t->storage) {
        glCreateTextures(GL_TEXTURE_2D, 1, &scratch);
        // The scratch texture starts at the size of the view's first level, so its level n stands
        // for level firstLevel + n of the storage.
        glTextureStorage2D(scratch, (GLsizei)image.levels, internal, (GLsizei)t->LevelWidth(firstLevel),
                           (GLsizei)t->LevelHeight(firstLevel));
    }
    GLuint read = ScratchFramebuffer(0), draw = ScratchFramebuffer(1);
    glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(draw, GL_COLOR_ATTACHMENT0);
    ClearGuard guard(this, true, false, false);
    for (UINT layer = 0; layer < image.layers; ++layer) {
        UINT slice = firstLayer + layer;
        if (scratch) {
            glCopyImageSubData(t->name, t->target, (GLint)firstLevel, 0, 0, (GLint)slice, scratch, GL_TEXTURE_2D, 0,
                               0, 0, 0, (GLsizei)t->LevelWidth(firstLevel), (GLsizei)t->LevelHeight(firstLevel), 1);
            glGenerateTextureMipmap(scratch);
            // Level 0 is left out because it came from the storage unchanged. With firstLevel 2
            // and 3 levels, scratch levels 1 and 2 go to storage levels 3 and 4.
            for (UINT level = 1; level < image.levels; ++level)
                glCopyImageSubData(scratch, GL_TEXTURE_2D, (GLint)level, 0, 0, 0, t->name, t->target,
                                   (GLint)(firstLevel + level), 0, 0, (GLint)slice,
                                   (GLsizei)t->LevelWidth(firstLevel + level),
                                   (GLsizei)t->LevelHeight(firstLevel + level), 1);
            continue;
        }
        // Each step reads the level that the previous one wrote, so the order from large to small
        // matters. Three levels take two blits, and the last level is only ever written.
        for (UINT level = 0; level + 1 < image.levels; ++level) {
            UINT from = firstLevel + level;
            VeAttachLayer(read, GL_COLOR_ATTACHMENT0, t->name, t->target, from, slice);
            VeAttachLayer(draw, GL_COLOR_ATTACHMENT0, t->name, t->target, from + 1, slice);
            // Source and destination are different levels of one texture, so the blit never reads
            // what it writes. When an even size is halved, linear filtering samples midway between
            // texels and averages each 2x2 group.
            glBlitNamedFramebuffer(read, draw, 0, 0, (GLint)t->LevelWidth(from), (GLint)t->LevelHeight(from), 0, 0,
                                   (GLint)t->LevelWidth(from + 1), (GLint)t->LevelHeight(from + 1),
                                   GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
    }
    if (scratch) glDeleteTextures(1, &scratch);
    // Both scratch framebuffers are emptied again, so neither keeps a level of this texture
    // attached after the call.
    glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(draw, GL_COLOR_ATTACHMENT0, 0, 0);
}
