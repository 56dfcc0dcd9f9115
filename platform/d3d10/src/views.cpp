// Shader-resource, render-target and depth-stencil views: D3D10's checks of
// the view description against its resource, and the GL image each view
// reads or renders (the resource's texture, or a texture view of it when the
// format, dimension or range differs).
#include <cstring>
#include "device_impl.h"

// Turns D3D10 view requests into GL images that shaders can read or framebuffers can attach. Each
// creation method fills in a default description when none is given, checks bind flags, format,
// dimension and range, and only then touches GL. The result is a VeGLImage that names either the
// resource's own texture, with level and layer counted in the resource, or a new texture view,
// with both counted from the view's own start. The attach helpers read that image back when a
// framebuffer is set up. The device is told when a render-target or depth-stencil view is
// destroyed.
void VeApplyFormatSwizzle(GLuint name, const VeFormatInfo& info);

namespace {

// The D3D10 count of -1, meaning everything from the first mip or slice to the end.
const UINT kAll = 0xffffffffu;

// Checks the view format against the resource format: equal, or a typed
// member of the resource's typeless family.
bool FormatFits(const VeTexture& t, DXGI_FORMAT view) {
    // A typeless view format is refused even when it equals the resource's. A null description
    // copies the resource format, so a typeless texture cannot be viewed without an explicit typed
    // format.
    if (view == t.format) return t.info->kind != VE_FK_TYPELESS;
    if (t.info->kind != VE_FK_TYPELESS) return false;
    const VeFormatInfo& v = VeGetFormatInfo(view);
    // A zero internal format marks a format without GL support. Sharing a family is what allows,
    // for example, an R8G8B8A8_UNORM_SRGB view of an R8G8B8A8_TYPELESS texture.
    return v.internal && v.kind != VE_FK_TYPELESS && v.family == t.info->family;
}

// These are the formats a depth-stencil view must have. Shader-resource views refuse the same set,
// so both creation methods depend on this list.
bool IsDepthTargetFormat(DXGI_FORMAT f) {
    return f == DXGI_FORMAT_D32_FLOAT_S8X24_UINT || f == DXGI_FORMAT_D32_FLOAT || f == DXGI_FORMAT_D24_UNORM_S8_UINT ||
           f == DXGI_FORMAT_D16_UNORM;
}

// The image of a view: the storage itself when it matches exactly, else a new
// texture view of the storage.
void MakeImage(const VeTexture& t, DXGI_FORMAT viewFormat, GLenum target, UINT level, UINT levels, UINT layer,
               UINT layers, bool ownView, VeGLImage* image) {
    const VeFormatInfo& v = VeGetFormatInfo(viewFormat);
    // GL lets a depth texture be viewed only in its exact internal format, so a depth texture
    // keeps its storage format whatever the D3D view format says.
    GLenum internal = t.depthStorage ? t.storage : v.internal;
    // GL counts a 3D texture as a single layer; its W slices are not layers of a texture view.
    UINT totalLayers = t.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? 1 : t.arraySize;
    // Each condition guards one way the view could differ from the storage. A caller that will
    // change texture parameters passes ownView, because parameters set on the shared name would
    // affect every other user of the resource.
    bool same = !ownView && internal == t.storage && target == t.target && level == 0 && levels == t.mipLevels &&
                layer == 0 && layers == totalLayers;
    if (same) {
        image->name = t.name;
        image->ownsName = false;
    } else {
        // glTextureView needs a name that has never been given a target, so the name comes from
        // glGenTextures and not from glCreateTextures.
        glGenTextures(1, &image->name);
        glTextureView(image->name, target, t.name, internal, level, levels, layer, layers);
        image->ownsName = true;
        VeApplyFormatSwizzle(image->name, v);
    }
    image->target = target;
    // Level and layer are relative to image->name. For mips 2 to 4 of a texture, glTextureView
    // gets level 2 and levels 3, and level 0 of the new view is then the resource's mip 2. When
    // the storage itself is used, both were already 0.
    image->level = 0;
    image->levels = levels;
    image->layer = 0;
    image->layers = layers;
}

}  // namespace

void VeAttachLayer(GLuint fbo, GLenum attachment, GLuint name, GLenum target, UINT level, UINT layer) {
    // The layer argument is dropped for targets without layers, because
    // glNamedFramebufferTextureLayer accepts only targets that have them. For a 3D texture the
    // layer is the W slice.
    if (VeIsLayerless(target))
        glNamedFramebufferTexture(fbo, attachment, name, (GLint)level);
    else
        glNamedFramebufferTextureLayer(fbo, attachment, name, (GLint)level, (GLint)layer);
}

void VeAttachImage(GLuint fbo, GLenum attachment, const VeGLImage& image) {
    // A layered image attaches the whole level, so that a geometry shader can choose the slice. In
    // that case image.layer is not used, and a partial array range has to be narrowed by a texture
    // view beforehand.
    if (!image.layered)
        VeAttachLayer(fbo, attachment, image.name, image.target, image.level, image.layer);
    else
        glNamedFramebufferTexture(fbo, attachment, image.name, (GLint)image.level);
}

VeShaderResourceView::~VeShaderResourceView() {
    // Both names stay 0 until they are needed: bufferTexture is made for buffer views only,
    // reshaped_ on the first ImageFor call that asks for the other shape.
    if (bufferTexture) glDeleteTextures(1, &bufferTexture);
    if (reshaped_) glDeleteTextures(1, &reshaped_);
}

// Returns a texture for the target the caller wants to bind, converting between the array and
// non-array forms of 2D and multisampled images. With a GL_TEXTURE_2D image, a request for
// GL_TEXTURE_2D_ARRAY gives a one-layer array view. A zero target means no preference.
GLuint VeShaderResourceView::ImageFor(GLenum target) {
    if (!target || target == image.target) return image.name;
    GLenum other = 0;
    switch (image.target) {
        case GL_TEXTURE_2D: other = GL_TEXTURE_2D_ARRAY; break;
        case GL_TEXTURE_2D_ARRAY: other = GL_TEXTURE_2D; break;
        case GL_TEXTURE_2D_MULTISAMPLE: other = GL_TEXTURE_2D_MULTISAMPLE_ARRAY; break;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: other = GL_TEXTURE_2D_MULTISAMPLE; break;
        default: break;
    }
    // Other mismatches, such as a 3D image asked for as 2D, fall back to the view's own image,
    // since no conversion is defined for them.
    if (target != other) return image.name;
    // One cached name is enough because each image target has just one counterpart. The view is
    // made once and reused until the destructor deletes it.
    if (!reshaped_) {
        GLint internal = 0;
        // The format is asked of GL because image.name may be the storage or a view in another
        // format, and the new view has to be compatible with whichever it is.
        glGetTextureLevelParameteriv(image.name, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glGenTextures(1, &reshaped_);
        // Level 0 and layer 0 count from image.name, so the range chosen at creation is kept. The
        // layer count is 1 in both directions: a non-array target allows no more, and a non-array
        // source has no more. An array image seen as 2D therefore shows its first slice.
        glTextureView(reshaped_, target, image.name, (GLenum)internal, 0, image.levels, 0, 1);
        // Views start with the default swizzle and depth-stencil mode.
        GLint swizzle[4];
        glGetTextureParameteriv(image.name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glTextureParameteriv(reshaped_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        if (readsStencil) glTextureParameteri(reshaped_, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
    }
    return reshaped_;
}

VeRenderTargetView::~VeRenderTargetView() {
    // The device is told while the object still exists, with the same interface pointer type that
    // CreateRenderTargetView hands out. An fbo of 0 means there is no framebuffer to delete.
    device_->ForgetView(static_cast<ID3D10RenderTargetView*>(this));
    if (fbo) glDeleteFramebuffers(1, &fbo);
}

VeDepthStencilView::~VeDepthStencilView() {
    // Same order as for render-target views: the device drops the view first, then its framebuffer
    // goes.
    device_->ForgetView(static_cast<ID3D10DepthStencilView*>(this));
    if (fbo) glDeleteFramebuffers(1, &fbo);
}

// ---- shader-resource views ----

HRESULT VeD3D10DeviceImpl::CreateShaderResourceView(ID3D10Resource* pResource,
                                                    const D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                    ID3D10ShaderResourceView** ppSRView) {
    VE_CALL("ID3D10Device::CreateShaderResourceView", "%p, %s, dimension %d", (void*)pResource,
            pDesc ? VeFormatName(pDesc->Format) : "null", pDesc ? (int)pDesc->ViewDimension : 0);
    // Cleared before any check, so every refusal leaves the caller with null and not a stale
    // pointer.
    if (ppSRView) *ppSRView = nullptr;
    VE_FORCED("ID3D10Device::CreateShaderResourceView");
    // Logs the reason as a D3D10 error message and gives the return value, which keeps each check
    // to one line. It prints the caller's description, so a null one shows as "default" and not as
    // the values filled in below.
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATEVIEW_INVALIDARG,
                "CreateShaderResourceView: %s (view format %s, dimension %d). Returning E_INVALIDARG.", why,
                pDesc ? VeFormatName(pDesc->Format) : "default", pDesc ? (int)pDesc->ViewDimension : 0);
        return E_INVALIDARG;
    };
    if (!pResource) return refuse("pResource is null");
    VeTexture* t = VeTextureOf(pResource);
    VeBuffer* b = VeBufferOf(pResource);
    // A resource that is neither texture nor buffer gets 0 and fails the next test. Past that test
    // one of t and b is set, which is why the code after the buffer branch can use t unchecked.
    UINT bind = t ? t->bindFlags : b ? b->desc.BindFlags : 0;
    if (!(bind & D3D10_BIND_SHADER_RESOURCE)) return refuse("the resource was not created with BIND_SHADER_RESOURCE");

    D3D10_SHADER_RESOURCE_VIEW_DESC d = {};
    if (pDesc) {
        d = *pDesc;
    } else {
        // A buffer carries no element format or count from which a default could be built.
        if (!t) return refuse("a buffer view needs a description");
        d.Format = t->format;
        if (t->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D) {
            d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE3D;
            d.Texture3D = {0, t->mipLevels};
        } else if (t->samples > 1) {
            d.ViewDimension = t->arraySize > 1 ? D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D10_SRV_DIMENSION_TEXTURE2DMS;
            // TEXTURE2DMS has no fields of its own that are read, so filling the array member of
            // the union serves both dimensions.
            d.Texture2DMSArray = {0, t->arraySize};
        } else if ((t->miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE) && t->arraySize == 6) {
            // The default is a cube only for exactly six faces. A cube texture with more slices
            // falls through to a 2D array view that covers all of them.
            d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURECUBE;
            d.TextureCube = {0, t->mipLevels};
        } else if (t->arraySize > 1) {
            d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
            d.Texture2DArray = {0, t->mipLevels, 0, t->arraySize};
        } else {
            d.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
            d.Texture2D = {0, t->mipLevels};
        }
    }
    const VeFormatInfo& vf = VeGetFormatInfo(d.Format);
    if (!vf.internal) return refuse("the view format is invalid or unsupported");

    if (b) {
        if (d.ViewDimension != D3D10_SRV_DIMENSION_BUFFER) return refuse("a buffer needs a BUFFER view");
        if (VeIsCompressed(vf) || VeIsDepth(vf) || vf.kind == VE_FK_TYPELESS)
            return refuse("the format cannot view a buffer");
        // Computed in 64 bits so that a large offset or width cannot wrap and pass the test. With
        // offset 4, width 12 and a 16-byte format, end is 256, which fits a 256-byte buffer
        // exactly.
        UINT64 end = ((UINT64)d.Buffer.ElementOffset + d.Buffer.ElementWidth) * vf.bytes;
        if (d.Buffer.ElementWidth == 0 || end > b->desc.ByteWidth) return refuse("the element range is out of range");
        // A null output pointer asks for validation only: the answer is S_FALSE once all checks
        // have passed, before any GL object is made.
        if (!ppSRView) return S_FALSE;
        Bind();
        VeShaderResourceView* view = new VeShaderResourceView(this, pResource);
        view->desc = d;
        // glCreateTextures, unlike glGenTextures, makes the object at once, which the
        // direct-access call below needs. Offset and width are in elements and are turned into
        // bytes for GL.
        glCreateTextures(GL_TEXTURE_BUFFER, 1, &view->bufferTexture);
        glTextureBufferRange(view->bufferTexture, vf.internal, b->name, (GLintptr)d.Buffer.ElementOffset * vf.bytes,
                             (GLsizeiptr)d.Buffer.ElementWidth * vf.bytes);
        view->image.name = view->bufferTexture;
        view->image.target = GL_TEXTURE_BUFFER;
        *ppSRView = view;
        return S_OK;
    }
    if (!FormatFits(*t, d.Format)) return refuse("the view format does not fit the resource format");
    // FormatFits accepts a D32_FLOAT view of a D32_FLOAT texture because the formats are equal, so
    // this case needs its own refusal. Reading depth takes a typeless resource and a view such as
    // R32_FLOAT.
    if (IsDepthTargetFormat(d.Format)) return refuse("depth formats read through their R-typed view formats");

    bool is3D = t->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    bool ms = t->samples > 1;
    // These defaults stand for any dimension that sets no range: TEXTURE2D sees slice 0 of an
    // array, and TEXTURE2DMS sees the single mip of slice 0.
    UINT level = 0, levels = 1, layer = 0, layers = 1;
    GLenum target = 0;
    // Stores the range and tells whether it fits. With 10 mips, most 3 and count kAll give 7
    // levels; most 10 gives 0 and is refused. The sum is 64-bit because 0xfffffffe + 3 would wrap
    // to 1 in 32 bits and look valid.
    auto mipRange = [&](UINT most, UINT count) {
        level = most;
        levels = count == kAll ? (most < t->mipLevels ? t->mipLevels - most : 0) : count;
        return levels >= 1 && (UINT64)level + levels <= t->mipLevels;
    };
    auto sliceRange = [&](UINT first, UINT count) {
        layer = first;
        layers = count == kAll ? (first < t->arraySize ? t->arraySize - first : 0) : count;
        return layers >= 1 && (UINT64)layer + layers <= t->arraySize;
    };
    switch (d.ViewDimension) {
        case D3D10_SRV_DIMENSION_TEXTURE2D:
            if (is3D || ms) return refuse("TEXTURE2D views a single-sampled 2D texture");
            if (!mipRange(d.Texture2D.MostDetailedMip, d.Texture2D.MipLevels)) return refuse("mip range out of range");
            target = GL_TEXTURE_2D;
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2DARRAY:
            if (is3D || ms) return refuse("TEXTURE2DARRAY views a single-sampled 2D texture");
            if (!mipRange(d.Texture2DArray.MostDetailedMip, d.Texture2DArray.MipLevels))
                return refuse("mip range out of range");
            if (!sliceRange(d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize))
                return refuse("array range out of range");
            target = GL_TEXTURE_2D_ARRAY;
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2DMS:
            if (is3D || !ms) return refuse("TEXTURE2DMS views a multisampled texture");
            target = GL_TEXTURE_2D_MULTISAMPLE;
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY:
            if (is3D || !ms) return refuse("TEXTURE2DMSARRAY views a multisampled texture");
            if (!sliceRange(d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize))
                return refuse("array range out of range");
            target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
            break;
        case D3D10_SRV_DIMENSION_TEXTURECUBE:
            if (is3D || ms || !(t->miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE))
                return refuse("TEXTURECUBE views a cube texture");
            if (!mipRange(d.TextureCube.MostDetailedMip, d.TextureCube.MipLevels))
                return refuse("mip range out of range");
            // The D3D10 cube description has no first face, so the view covers slices 0 to 5.
            layers = 6;
            target = GL_TEXTURE_CUBE_MAP;
            break;
        case D3D10_SRV_DIMENSION_TEXTURE3D:
            if (!is3D) return refuse("TEXTURE3D views a 3D texture");
            if (!mipRange(d.Texture3D.MostDetailedMip, d.Texture3D.MipLevels)) return refuse("mip range out of range");
            target = GL_TEXTURE_3D;
            break;
        default:
            return refuse("the view dimension is not supported for this resource");
    }
    if (!ppSRView) return S_FALSE;
    Bind();
    VeShaderResourceView* view = new VeShaderResourceView(this, pResource);
    view->desc = d;
    view->readsStencil = (vf.flags & VE_FF_STENCIL_READ) != 0;
    // A stencil view forces its own texture view, because the mode and swizzle set below would
    // otherwise change how the resource's own texture is sampled.
    MakeImage(*t, d.Format, target, level, levels, layer, layers, view->readsStencil, &view->image);
    if (view->readsStencil) {
        // Stencil is the green channel of the X24_TYPELESS_G8_UINT and X32_TYPELESS_G8X24_UINT views.
        glTextureParameteri(view->image.name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
        // GL returns stencil in red while D3D shaders read it from green. This comes after
        // MakeImage, which applies the format's general swizzle and would overwrite it.
        glTextureParameteri(view->image.name, GL_TEXTURE_SWIZZLE_G, GL_RED);
    }
    *ppSRView = view;
    return S_OK;
}

// ---- render-target views ----

HRESULT VeD3D10DeviceImpl::CreateRenderTargetView(ID3D10Resource* pResource, const D3D10_RENDER_TARGET_VIEW_DESC* pDesc,
                                                  ID3D10RenderTargetView** ppRTView) {
    VE_CALL("ID3D10Device::CreateRenderTargetView", "%p, %s, dimension %d", (void*)pResource,
            pDesc ? VeFormatName(pDesc->Format) : "null", pDesc ? (int)pDesc->ViewDimension : 0);
    if (ppRTView) *ppRTView = nullptr;
    VE_FORCED("ID3D10Device::CreateRenderTargetView");
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATEVIEW_INVALIDARG,
                "CreateRenderTargetView: %s (view format %s, dimension %d). Returning E_INVALIDARG.", why,
                pDesc ? VeFormatName(pDesc->Format) : "default", pDesc ? (int)pDesc->ViewDimension : 0);
        return E_INVALIDARG;
    };
    if (!pResource) return refuse("pResource is null");
    VeTexture* t = VeTextureOf(pResource);
    // This also covers any resource that is not a texture, so t is valid from here on.
    if (!t) return refuse("render targets of buffers are not supported");
    if (!(t->bindFlags & D3D10_BIND_RENDER_TARGET)) return refuse("the resource was not created with BIND_RENDER_TARGET");
    bool is3D = t->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    bool ms = t->samples > 1;
    D3D10_RENDER_TARGET_VIEW_DESC d = {};
    if (pDesc) {
        d = *pDesc;
    } else {
        d.Format = t->format;
        if (is3D) {
            d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE3D;
            // Mip 0 with all its W slices, which makes the default view of a 3D texture deeper
            // than 1 a layered one.
            d.Texture3D = {0, 0, t->depth};
        } else if (ms) {
            d.ViewDimension = t->arraySize > 1 ? D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D10_RTV_DIMENSION_TEXTURE2DMS;
            d.Texture2DMSArray = {0, t->arraySize};
        } else if (t->arraySize > 1) {
            d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
            d.Texture2DArray = {0, 0, t->arraySize};
        } else {
            d.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2D;
            d.Texture2D = {0};
        }
    }
    const VeFormatInfo& vf = VeGetFormatInfo(d.Format);
    if (!vf.internal) return refuse("the view format is invalid or unsupported");
    if (!FormatFits(*t, d.Format)) return refuse("the view format does not fit the resource format");
    // Fitting the resource is not enough: a format may belong to the right family and still not be
    // usable as a colour target.
    if (!(vf.flags & VE_FF_RENDER) || VeIsDepth(vf)) return refuse("the format is not renderable");

    UINT level = 0, layer = 0, layers = 1;
    bool layered = false;
    GLenum target = t->target;
    // The total is a parameter because array slices are the same at each mip, while the W slices
    // of a 3D texture shrink with the level.
    auto slices = [&](UINT first, UINT count, UINT total) {
        layer = first;
        layers = count == kAll ? (first < total ? total - first : 0) : count;
        return layers >= 1 && (UINT64)layer + layers <= total;
    };
    switch (d.ViewDimension) {
        case D3D10_RTV_DIMENSION_TEXTURE2D:
            if (is3D || ms) return refuse("TEXTURE2D views a single-sampled 2D texture");
            level = d.Texture2D.MipSlice;
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2DARRAY:
            if (is3D || ms) return refuse("TEXTURE2DARRAY views a single-sampled 2D texture");
            level = d.Texture2DArray.MipSlice;
            if (!slices(d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize, t->arraySize))
                return refuse("array range out of range");
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2DMS:
            if (is3D || !ms) return refuse("TEXTURE2DMS views a multisampled texture");
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY:
            if (is3D || !ms) return refuse("TEXTURE2DMSARRAY views a multisampled texture");
            if (!slices(d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize, t->arraySize))
                return refuse("array range out of range");
            break;
        case D3D10_RTV_DIMENSION_TEXTURE3D:
            if (!is3D) return refuse("TEXTURE3D views a 3D texture");
            level = d.Texture3D.MipSlice;
            // The level is tested first so that LevelDepth is asked only about mips that exist; a
            // level out of range reaches the shared mip check below. For a texture 16 deep, level
            // 2 has 4 slices, so first 1 with kAll gives 3.
            if (level < t->mipLevels && !slices(d.Texture3D.FirstWSlice, d.Texture3D.WSize, t->LevelDepth(level)))
                return refuse("W range out of range");
            break;
        default:
            return refuse("the view dimension is not supported for this resource");
    }
    if (level >= t->mipLevels) return refuse("the mip slice is out of range");
    if (!ppRTView) return S_FALSE;
    Bind();
    VeRenderTargetView* view = new VeRenderTargetView(this, pResource);
    view->desc = d;
    // Keeps the address of the format entry, so the entry has to outlive the view.
    view->info = &vf;
    if (is3D) {
        // A 3D level is attached whole (layered) or one W slice at a time.
        MakeImage(*t, d.Format, GL_TEXTURE_3D, level, 1, 0, 1, false, &view->image);
        // A new view already begins at the chosen mip, so its level stays 0. Only the resource's
        // own name is addressed with the resource's mip number.
        if (view->image.name == t->name) view->image.level = level;
        view->image.layer = layer;
        view->image.layers = layers;
        layered = layers > 1;
    } else {
        UINT total = t->arraySize;
        bool whole = layer == 0 && layers == total;
        bool sameFormat = vf.internal == t->storage;
        // The storage can be attached directly for one slice or for the whole array. A range in
        // between needs a texture view, since a layered attachment always takes every layer:
        // slices 2 to 4 of 8 become a three-layer view whose layer 0 is slice 2. A different
        // format also needs a view, even for one slice.
        if (sameFormat && (layers == 1 || whole)) {
            view->image.name = t->name;
            view->image.target = target;
            view->image.level = level;
            view->image.layer = layer;
            view->image.layers = layers;
            layered = layers > 1;
        } else {
            MakeImage(*t, d.Format, target, level, 1, layer, layers, true, &view->image);
            layered = layers > 1;
        }
    }
    view->image.layered = layered;
    *ppRTView = view;
    return S_OK;
}

// ---- depth-stencil views ----

HRESULT VeD3D10DeviceImpl::CreateDepthStencilView(ID3D10Resource* pResource, const D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                  ID3D10DepthStencilView** ppDepthStencilView) {
    VE_CALL("ID3D10Device::CreateDepthStencilView", "%p, %s, dimension %d", (void*)pResource,
            pDesc ? VeFormatName(pDesc->Format) : "null", pDesc ? (int)pDesc->ViewDimension : 0);
    if (ppDepthStencilView) *ppDepthStencilView = nullptr;
    VE_FORCED("ID3D10Device::CreateDepthStencilView");
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATEVIEW_INVALIDARG,
                "CreateDepthStencilView: %s (view format %s, dimension %d). Returning E_INVALIDARG.", why,
                pDesc ? VeFormatName(pDesc->Format) : "default", pDesc ? (int)pDesc->ViewDimension : 0);
        return E_INVALIDARG;
    };
    if (!pResource) return refuse("pResource is null");
    VeTexture* t = VeTextureOf(pResource);
    // Null covers buffers here, and the dimension test rules out 1D and 3D textures.
    if (!t || t->dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D) return refuse("depth-stencil views need a 2D texture");
    if (!(t->bindFlags & D3D10_BIND_DEPTH_STENCIL)) return refuse("the resource was not created with BIND_DEPTH_STENCIL");
    bool ms = t->samples > 1;
    D3D10_DEPTH_STENCIL_VIEW_DESC d = {};
    if (pDesc) {
        d = *pDesc;
    } else {
        d.Format = t->format;
        if (ms) {
            d.ViewDimension = t->arraySize > 1 ? D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY : D3D10_DSV_DIMENSION_TEXTURE2DMS;
            d.Texture2DMSArray = {0, t->arraySize};
        } else if (t->arraySize > 1) {
            d.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
            d.Texture2DArray = {0, 0, t->arraySize};
        } else {
            d.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
            d.Texture2D = {0};
        }
    }
    const VeFormatInfo& vf = VeGetFormatInfo(d.Format);
    if (!vf.internal) return refuse("the view format is invalid or unsupported");
    // Both tests are needed: FormatFits alone would accept an R32_FLOAT view of an R32_TYPELESS
    // texture, which is readable but not a depth target.
    if (!FormatFits(*t, d.Format) || !IsDepthTargetFormat(d.Format))
        return refuse("the view format is not a depth format of the resource's family");
    UINT level = 0, layer = 0, layers = 1;
    // Same rule as for render targets, but the total is always arraySize because 3D textures were
    // refused above.
    auto slices = [&](UINT first, UINT count) {
        layer = first;
        layers = count == kAll ? (first < t->arraySize ? t->arraySize - first : 0) : count;
        return layers >= 1 && (UINT64)layer + layers <= t->arraySize;
    };
    switch (d.ViewDimension) {
        case D3D10_DSV_DIMENSION_TEXTURE2D:
            if (ms) return refuse("TEXTURE2D views a single-sampled texture");
            level = d.Texture2D.MipSlice;
            break;
        case D3D10_DSV_DIMENSION_TEXTURE2DARRAY:
            if (ms) return refuse("TEXTURE2DARRAY views a single-sampled texture");
            level = d.Texture2DArray.MipSlice;
            if (!slices(d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize))
                return refuse("array range out of range");
            break;
        case D3D10_DSV_DIMENSION_TEXTURE2DMS:
            if (!ms) return refuse("TEXTURE2DMS views a multisampled texture");
            break;
        case D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY:
            if (!ms) return refuse("TEXTURE2DMSARRAY views a multisampled texture");
            if (!slices(d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize))
                return refuse("array range out of range");
            break;
        default:
            return refuse("the view dimension is not supported for this resource");
    }
    if (level >= t->mipLevels) return refuse("the mip slice is out of range");
    // Validation only, as for the other views: S_FALSE and no GL work.
    if (!ppDepthStencilView) return S_FALSE;
    Bind();
    VeDepthStencilView* view = new VeDepthStencilView(this, pResource);
    view->desc = d;
    view->info = &vf;
    bool whole = layer == 0 && layers == t->arraySize;
    // Unlike render targets, the view format plays no part in this choice. Slices 1 and 2 of a
    // six-slice array are neither single nor whole, so they get a texture view and level and layer
    // restart at 0.
    if (layers == 1 || whole) {
        view->image.name = t->name;
        view->image.target = t->target;
        view->image.level = level;
        view->image.layer = layer;
        view->image.layers = layers;
    } else {
        MakeImage(*t, d.Format, t->target, level, 1, layer, layers, true, &view->image);
    }
    // A single slice is attached by its layer number, even when it is the whole of a one-slice
    // array.
    view->image.layered = layers > 1;
    *ppDepthStencilView = view;
    return S_OK;
}
