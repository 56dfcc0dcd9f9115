// Buffers and textures: D3D10's validation of their descriptions, GL storage,
// initial data, CPU copies for STAGING and DYNAMIC resources, and mapping.
#include <algorithm>
#include <cstring>
#include "device_impl.h"

namespace {

// Gives message texts a readable usage. The fallback is needed because the refusal messages also
// print usages that validation has just rejected.
const char* UsageName(D3D10_USAGE usage) {
    switch (usage) {
        case D3D10_USAGE_DEFAULT: return "DEFAULT";
        case D3D10_USAGE_IMMUTABLE: return "IMMUTABLE";
        case D3D10_USAGE_DYNAMIC: return "DYNAMIC";
        case D3D10_USAGE_STAGING: return "STAGING";
    }
    return "(invalid usage)";
}

// Lists the depth formats together with the typeless formats they can be viewed through. A texture
// that is to be both depth-stencil target and shader resource has to use the typeless one, since
// ValidateTexture refuses shader binding for depth formats.
bool IsDepthFamilyFormat(DXGI_FORMAT format) {
    switch (format) {
        case DXGI_FORMAT_R32G8X24_TYPELESS:
        case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        case DXGI_FORMAT_R32_TYPELESS:
        case DXGI_FORMAT_D32_FLOAT:
        case DXGI_FORMAT_R24G8_TYPELESS:
        case DXGI_FORMAT_D24_UNORM_S8_UINT:
        case DXGI_FORMAT_R16_TYPELESS:
        case DXGI_FORMAT_D16_UNORM:
            return true;
        default:
            return false;
    }
}

// Counts halvings of the largest dimension, rounding down, until it reaches 1. For 640x480x1 the
// sizes run 640, 320, 160, 80, 40, 20, 10, 5, 2, 1, which makes 10 levels.
UINT FullMipCount(UINT w, UINT h, UINT d) {
    UINT size = std::max(w, std::max(h, d));
    UINT levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Works on the GL storage format actually chosen, not the DXGI format, because a typeless format
// may be stored as depth or as colour depending on its bind flags.
bool IsGLDepthFormat(GLenum storage) {
    return storage == GL_DEPTH_COMPONENT16 || storage == GL_DEPTH_COMPONENT32F || storage == GL_DEPTH24_STENCIL8 ||
           storage == GL_DEPTH32F_STENCIL8;
}

}  // namespace

// Direct3D keeps depth in the low 24 bits and stencil in the top 8; GL's packed 24_8 layout has
// stencil at the bottom. Going to GL, 0xAB123456 becomes 0x123456AB, and the other direction
// undoes it. The data is changed in place, so callers must pass memory they may overwrite.
void VeRotateD24S8(void* data, size_t bytes, bool toGL) {
    uint32_t* words = (uint32_t*)data;
    for (size_t i = 0; i < bytes / 4; ++i) {
        uint32_t v = words[i];
        words[i] = toGL ? (v << 8) | (v >> 24) : (v >> 8) | (v << 24);
    }
}

// ---- lookups ----

VeTexture* VeTextureOf(ID3D10Resource* resource) {
    // Null gives null, as does a resource of another kind, so a caller can use the result as a
    // type test.
    if (!resource) return nullptr;
    D3D10_RESOURCE_DIMENSION type;
    resource->GetType(&type);
    // The dimension tells which class is behind the interface. The cast goes through
    // ID3D10Texture2D step by step so that the compiler adjusts the pointer correctly at each
    // level.
    if (type == D3D10_RESOURCE_DIMENSION_TEXTURE2D)
        return &static_cast<VeTexture2D*>(static_cast<ID3D10Texture2D*>(resource))->tex;
    if (type == D3D10_RESOURCE_DIMENSION_TEXTURE3D)
        return &static_cast<VeTexture3D*>(static_cast<ID3D10Texture3D*>(resource))->tex;
    return nullptr;
}

VeBuffer* VeBufferOf(ID3D10Resource* resource) {
    if (!resource) return nullptr;
    D3D10_RESOURCE_DIMENSION type;
    resource->GetType(&type);
    if (type == D3D10_RESOURCE_DIMENSION_BUFFER) return static_cast<VeBuffer*>(static_cast<ID3D10Buffer*>(resource));
    return nullptr;
}

// Data for storage that GL treats as depth must be transferred with a depth format, even when the
// DXGI format is typeless and its table entry describes colour data.
void VeTexture::Transfer(GLenum* format, GLenum* type) const {
    if (depthStorage) {
        VeStorageTransfer(storage, format, type);
    } else {
        *format = info->transfer;
        *type = info->type;
    }
}

// ---- subresource transfer ----

void VeD3D10DeviceImpl::WriteSubresource(VeTexture& tex, UINT subresource, const void* data, UINT rowPitch,
                                         UINT depthPitch) {
    // Subresources are numbered mip by mip within one array layer, then layer by layer. With 4
    // mips, subresource 6 is level 2 of layer 1. A 3D texture has one layer, and its slices belong
    // to the same subresource.
    UINT level = subresource % tex.mipLevels;
    UINT layer = subresource / tex.mipLevels;
    UINT tight = tex.RowPitch(level);
    UINT rows = tex.RowCount(level);
    UINT slices = tex.LevelDepth(level);
    size_t size = tex.SubresourceSize(level);
    // A zero pitch means tightly packed. The row pitch has to be settled first because the default
    // slice pitch is derived from it.
    if (rowPitch == 0) rowPitch = tight;
    if (depthPitch == 0) depthPitch = rowPitch * rows;
    // Tight copy of the subresource.
    std::vector<unsigned char> packed;
    const unsigned char* bytes = (const unsigned char*)data;
    // Repacking is needed when the source rows or slices have gaps. The slice pitch is looked at
    // only with more than one slice, so a meaningless value for a 2D texture does no harm.
    if (rowPitch != tight || (slices > 1 && depthPitch != (size_t)tight * rows)) {
        packed.resize(size);
        // Source offsets use the caller's pitches and destination offsets the tight ones. With a
        // tight row of 16 bytes, a source pitch of 32 and 4 rows, row 1 of slice 1 is read at
        // depthPitch + 32 and written at (4 + 1) * 16 = 80. Rows here are the units RowCount
        // reports.
        for (UINT z = 0; z < slices; ++z)
            for (UINT y = 0; y < rows; ++y)
                std::memcpy(&packed[((size_t)z * rows + y) * tight], bytes + (size_t)z * depthPitch + (size_t)y * rowPitch,
                            tight);
        bytes = packed.data();
    }
    // The CPU copy, where there is one, stays tight and in Direct3D's byte order; it must be
    // filled before the rotation below.
    if (!tex.memory.empty()) std::memcpy(tex.memory[subresource].bytes.data(), bytes, size);
    // A STAGING texture has no GL name, so its CPU copy is all there is to update.
    if (!tex.name) return;
    Bind();
    if (tex.info->flags & VE_FF_D24S8) {
        // The caller's data is const and the CPU copy must keep its order, so the rotation works
        // on a private copy. If the data was already repacked, that buffer is reused.
        if (packed.empty()) packed.assign(bytes, bytes + size);
        VeRotateD24S8(packed.data(), size, true);
        bytes = packed.data();
    }
    bool is3D = tex.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    // A 3D texture is written from slice 0 through its whole depth, while an array texture is
    // written at one layer with depth 1.
    VeTexSubImage(tex, level, 0, 0, is3D ? 0 : layer, tex.LevelWidth(level), tex.LevelHeight(level), is3D ? slices : 1,
                  size, bytes);
}

// The data must be tightly packed and already in GL's byte order; no conversion happens here. For
// a plain 2D target z and d are ignored.
void VeTexSubImage(const VeTexture& t, UINT level, UINT x, UINT y, UINT z, UINT w, UINT h, UINT d, size_t size,
                   const void* data) {
    bool flat = t.target == GL_TEXTURE_2D;
    // Compressed data is passed with the internal format and an explicit byte count, since GL has
    // no pixel format and type to describe blocks.
    if (VeIsCompressed(*t.info)) {
        if (flat)
            glCompressedTextureSubImage2D(t.name, (GLint)level, (GLint)x, (GLint)y, (GLsizei)w, (GLsizei)h, t.storage,
                                          (GLsizei)size, data);
        else
            glCompressedTextureSubImage3D(t.name, (GLint)level, (GLint)x, (GLint)y, (GLint)z, (GLsizei)w, (GLsizei)h,
                                          (GLsizei)d, t.storage, (GLsizei)size, data);
        return;
    }
    GLenum format, type;
    t.Transfer(&format, &type);
    if (flat)
        glTextureSubImage2D(t.name, (GLint)level, (GLint)x, (GLint)y, (GLsizei)w, (GLsizei)h, format, type, data);
    else
        glTextureSubImage3D(t.name, (GLint)level, (GLint)x, (GLint)y, (GLint)z, (GLsizei)w, (GLsizei)h, (GLsizei)d,
                            format, type, data);
}

// Writes SubresourceSize bytes, tightly packed and in Direct3D's layout, so out must have that
// much room. On false nothing has been written to it.
bool VeD3D10DeviceImpl::ReadSubresource(VeTexture& tex, UINT subresource, void* out) {
    if (subresource >= tex.SubresourceCount()) return false;
    UINT level = subresource % tex.mipLevels;
    UINT layer = subresource / tex.mipLevels;
    size_t size = tex.SubresourceSize(level);
    // The CPU copy is preferred when present: it avoids a read back from the GPU and needs no
    // rotation.
    if (!tex.memory.empty()) {
        std::memcpy(out, tex.memory[subresource].bytes.data(), size);
        return true;
    }
    // GL cannot return the texels of a multisampled texture through these calls, so the caller has
    // to find another way on false.
    if (!tex.name || tex.samples > 1) return false;
    Bind();
    GLint z = tex.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? 0 : (GLint)layer;
    GLsizei depth = tex.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D ? (GLsizei)tex.LevelDepth(level) : 1;
    if (VeIsCompressed(*tex.info)) {
        glGetCompressedTextureSubImage(tex.name, (GLint)level, 0, 0, z, (GLsizei)tex.LevelWidth(level),
                                       (GLsizei)tex.LevelHeight(level), depth, (GLsizei)size, out);
    } else {
        GLenum format, type;
        tex.Transfer(&format, &type);
        glGetTextureSubImage(tex.name, (GLint)level, 0, 0, z, (GLsizei)tex.LevelWidth(level),
                             (GLsizei)tex.LevelHeight(level), depth, format, type, (GLsizei)size, out);
        // Only data that came from GL is in GL's order, so the rotation back belongs on this path
        // alone.
        if (tex.info->flags & VE_FF_D24S8) VeRotateD24S8(out, size, false);
    }
    return true;
}

// ---- validation shared by textures and buffers ----

namespace {

// Checks usage, CPU access and bind flags against each other. Returns the
// refusal text or null.
const char* CheckUsage(D3D10_USAGE usage, UINT cpu, UINT bind, bool haveData) {
    // Bits other than read and write are refused first, so the switch below can compare the flags
    // as a whole.
    if (cpu & ~(UINT)(D3D10_CPU_ACCESS_READ | D3D10_CPU_ACCESS_WRITE)) return "unknown CPUAccessFlags bits";
    switch (usage) {
        case D3D10_USAGE_DEFAULT:
            if (cpu) return "a DEFAULT resource cannot have CPU access";
            break;
        case D3D10_USAGE_IMMUTABLE:
            if (cpu) return "an IMMUTABLE resource cannot have CPU access";
            if (!haveData) return "an IMMUTABLE resource needs initial data";
            break;
        case D3D10_USAGE_DYNAMIC:
            // The comparison is for equality, not for the bit: read and write together is refused
            // too, as is no access.
            if (cpu != D3D10_CPU_ACCESS_WRITE) return "a DYNAMIC resource needs CPU write access (and no read access)";
            if (bind & (D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_STREAM_OUTPUT))
                return "a DYNAMIC resource cannot be bound for output";
            break;
        case D3D10_USAGE_STAGING:
            if (bind) return "a STAGING resource cannot have bind flags";
            break;
        default:
            return "unknown Usage";
    }
    return nullptr;
}

}  // namespace

// ---- textures ----

static HRESULT ValidateTexture(VeD3D10DeviceImpl* device, const char* call, VeTexture& t, bool is3D,
                               const D3D10_SUBRESOURCE_DATA* init) {
    // Prints the values as they stand in t at the moment of refusal, so a MipLevels of 0 already
    // appears as the full count once that step has been passed.
    auto refuse = [&](const char* why) {
        device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                        D3D10_MESSAGE_ID_CREATERESOURCE_INVALIDARG, "%s: %s (Format %s (%u), Usage %s, %ux%ux%u, "
                        "MipLevels %u, ArraySize %u, SampleCount %u, BindFlags 0x%x, CPUAccessFlags 0x%x, "
                        "MiscFlags 0x%x). Returning E_INVALIDARG.",
                        call, why, VeFormatName(t.format), (unsigned)t.format, UsageName(t.usage), t.width, t.height,
                        t.depth, t.mipLevels, t.arraySize, t.samples, t.bindFlags, t.cpuAccess, t.miscFlags);
        return E_INVALIDARG;
    };
    t.info = &VeGetFormatInfo(t.format);
    // The format is settled before the other rules because they rely on its table entry and would
    // have nothing to judge for an unknown one.
    if (t.format == DXGI_FORMAT_UNKNOWN || (unsigned)t.format > 88) return refuse("the format is invalid");
    if (!t.info->internal) return refuse("the format has no GL counterpart and is not supported");
    UINT maxSize = is3D ? D3D10_REQ_TEXTURE3D_U_V_OR_W_DIMENSION : D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    if (t.width < 1 || t.height < 1 || t.depth < 1 || t.width > maxSize || t.height > maxSize || t.depth > maxSize)
        return refuse("the size is out of range");
    // For a 3D texture the caller sets the array size to 1, so this passes.
    if (t.arraySize < 1 || t.arraySize > D3D10_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
        return refuse("ArraySize is out of range");
    UINT fullMips = FullMipCount(t.width, t.height, t.depth);
    // Zero asks for the whole mip chain. The count is written back into t, and from here on
    // allocation, subresource numbering and GetDesc use the real number.
    if (t.mipLevels == 0) t.mipLevels = fullMips;
    if (t.mipLevels > fullMips) return refuse("MipLevels is larger than the full mip chain");
    if (const char* why = CheckUsage(t.usage, t.cpuAccess, t.bindFlags, init != nullptr)) return refuse(why);
    if (t.bindFlags & ~(UINT)(D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL))
        return refuse("textures can only be bound as shader resource, render target or depth-stencil");
    bool rt = (t.bindFlags & D3D10_BIND_RENDER_TARGET) != 0;
    bool ds = (t.bindFlags & D3D10_BIND_DEPTH_STENCIL) != 0;
    bool srv = (t.bindFlags & D3D10_BIND_SHADER_RESOURCE) != 0;
    // These combinations are tested on the bind flags as given; the format rules that follow may
    // then assume at most one kind of output.
    if (rt && ds) return refuse("a texture cannot be both render target and depth-stencil");
    if (ds && (!IsDepthFamilyFormat(t.format) || is3D)) return refuse("the format cannot be a depth-stencil target");
    if (rt && (!(t.info->flags & VE_FF_RENDER) || VeIsDepth(*t.info) || VeIsCompressed(*t.info)))
        return refuse("the format cannot be a render target");
    if (srv && t.info->kind == VE_FK_DEPTH) return refuse("a depth format cannot be bound as a shader resource; "
                                                          "use its typeless format");
    if (VeIsDepth(*t.info) && is3D) return refuse("3D textures cannot have a depth format");
    if (t.miscFlags & ~(UINT)(D3D10_RESOURCE_MISC_GENERATE_MIPS | D3D10_RESOURCE_MISC_TEXTURECUBE))
        return refuse("unsupported MiscFlags");
    // Mip generation renders into the smaller levels while reading the larger ones, which is why
    // both bindings are demanded.
    if ((t.miscFlags & D3D10_RESOURCE_MISC_GENERATE_MIPS) && !(rt && srv))
        return refuse("GENERATE_MIPS needs both render-target and shader-resource binding");
    if (t.miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE) {
        // Six array layers make one cube, so an array size of 12 describes two cubes.
        if (is3D || t.arraySize % 6 != 0 || t.width != t.height)
            return refuse("a cube texture needs square faces and an array size that is a multiple of 6");
    }
    if (t.samples == 0) return refuse("SampleDesc.Count is 0");
    if (t.samples == 1 && t.quality != 0) return refuse("SampleDesc.Quality must be 0 without multisampling");
    if (t.samples > 1) {
        UINT levels = 0;
        // Asks the device how many quality levels it has for this format and sample count. Zero
        // means the combination is not supported; otherwise quality must be below the number, so
        // with 1 level just quality 0 is accepted.
        device->CheckMultisampleQualityLevels(t.format, t.samples, &levels);
        if (!levels || t.quality >= levels) return refuse("the sample count or quality is not supported");
        if (t.mipLevels != 1) return refuse("multisampled textures have one mip level");
        if (t.usage != D3D10_USAGE_DEFAULT || !(rt || ds))
            return refuse("multisampled textures must be DEFAULT render or depth-stencil targets");
        if (t.miscFlags) return refuse("multisampled textures cannot be cubes or generate mips");
        // Multisampled storage cannot be filled by an upload in GL, nor does Direct3D allow it.
        if (init) return refuse("multisampled textures cannot have initial data");
    }
    // This has to come last: the loop length and the pitch limits depend on the mip count, array
    // size and format checked above. The array must have one entry per subresource, in subresource
    // order.
    if (init) {
        for (UINT s = 0; s < t.mipLevels * t.arraySize; ++s) {
            UINT level = s % t.mipLevels;
            if (!init[s].pSysMem) return refuse("initial data is missing for a subresource");
            // A pitch of 0 is let through because WriteSubresource takes it as tightly packed.
            if (init[s].SysMemPitch && init[s].SysMemPitch < t.RowPitch(level))
                return refuse("SysMemPitch of the initial data is smaller than a row");
            // The slice pitch counts only where a level has more than one slice. The small levels
            // of a volume can shrink to depth 1, and then it is not used.
            if (is3D && t.LevelDepth(level) > 1 && init[s].SysMemSlicePitch &&
                init[s].SysMemSlicePitch < (UINT)t.DepthPitch(level))
                return refuse("SysMemSlicePitch of the initial data is smaller than a slice");
        }
    }
    return S_OK;
}

static void ApplySwizzle(GLuint name, const VeFormatInfo& info) {
    if (info.flags & VE_FF_SWIZZLE_A8) {
        // This storage keeps alpha in the red channel. The swizzle returns red as alpha and zero
        // for the colours, which is what a shader expects from an alpha-only format.
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (info.flags & VE_FF_SWIZZLE_X1) {
        // The X channel has no defined content, so reads of alpha are pinned to one.
        glTextureParameteri(name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

// Gives code outside this file the same swizzle. GL keeps swizzles per texture name, so another
// name for the same storage has to be set up separately.
void VeApplyFormatSwizzle(GLuint name, const VeFormatInfo& info) { ApplySwizzle(name, info); }

static HRESULT AllocateTexture(VeD3D10DeviceImpl* device, VeTexture& t, const D3D10_SUBRESOURCE_DATA* init) {
    bool is3D = t.dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    // STAGING textures live in this memory alone, while DYNAMIC ones have it beside a GL texture,
    // so Map can hand out a plain pointer for both. The bytes start at zero and are sized per mip
    // level.
    if (t.usage == D3D10_USAGE_STAGING || t.usage == D3D10_USAGE_DYNAMIC) {
        t.memory.resize(t.SubresourceCount());
        for (UINT s = 0; s < t.SubresourceCount(); ++s) t.memory[s].bytes.assign(t.SubresourceSize(s % t.mipLevels), 0);
    }
    if (t.usage != D3D10_USAGE_STAGING) {
        device->Bind();
        // The bind flag influences the storage because a typeless format needs real depth storage
        // to be attachable as a depth-stencil target.
        t.storage = VeStorageFormat(t.format, (t.bindFlags & D3D10_BIND_DEPTH_STENCIL) != 0);
        // Must be set before any upload, since Transfer picks the pixel format from it.
        t.depthStorage = IsGLDepthFormat(t.storage);
        // Clears errors left by earlier GL calls, so that the check after allocation reports this
        // texture's failure and not an older one.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (is3D) {
            t.target = GL_TEXTURE_3D;
            glCreateTextures(t.target, 1, &t.name);
            glTextureStorage3D(t.name, (GLsizei)t.mipLevels, t.storage, (GLsizei)t.width, (GLsizei)t.height,
                               (GLsizei)t.depth);
        } else if (t.arraySize == 1 && !(t.miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE)) {
            // A cube is kept out of this branch. Its array size is at least 6, so it lands in the
            // array branch and its faces become array layers.
            t.target = t.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
            glCreateTextures(t.target, 1, &t.name);
            if (t.samples > 1)
                glTextureStorage2DMultisample(t.name, (GLsizei)t.samples, t.storage, (GLsizei)t.width,
                                              (GLsizei)t.height, GL_TRUE);
            else
                glTextureStorage2D(t.name, (GLsizei)t.mipLevels, t.storage, (GLsizei)t.width, (GLsizei)t.height);
        } else if (t.samples > 1) {
            t.target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
            glCreateTextures(t.target, 1, &t.name);
            glTextureStorage3DMultisample(t.name, (GLsizei)t.samples, t.storage, (GLsizei)t.width, (GLsizei)t.height,
                                          (GLsizei)t.arraySize, GL_TRUE);
        } else {
            t.target = GL_TEXTURE_2D_ARRAY;
            glCreateTextures(t.target, 1, &t.name);
            glTextureStorage3D(t.name, (GLsizei)t.mipLevels, t.storage, (GLsizei)t.width, (GLsizei)t.height,
                               (GLsizei)t.arraySize);
        }
        GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                            D3D10_MESSAGE_ID_CREATERESOURCE_INVALIDARG,
                            "texture storage of %ux%ux%u %s could not be allocated (GL error 0x%x)", t.width, t.height,
                            std::max(t.depth, t.arraySize), VeFormatName(t.format), error);
            // The GL name may exist already at this point. It is left in t, and the texture
            // object's destructor deletes it.
            return E_OUTOFMEMORY;
        }
        // GL would otherwise expect levels up to its default maximum. Textures with several
        // samples have one level by validation, so they are left out.
        if (t.samples == 1) glTextureParameteri(t.name, GL_TEXTURE_MAX_LEVEL, (GLint)t.mipLevels - 1);
        ApplySwizzle(t.name, *t.info);
    }
    if (init) {
        // init has one entry per subresource, checked in ValidateTexture. WriteSubresource fills
        // the CPU copy and the GL texture, as far as each exists.
        for (UINT s = 0; s < t.SubresourceCount(); ++s)
            device->WriteSubresource(t, s, init[s].pSysMem, init[s].SysMemPitch, init[s].SysMemSlicePitch);
    }
    return S_OK;
}

// Validates the described texture and, unless the caller only asks whether it
// could be made (a null out), makes the object with its storage.
template <class Object, class Interface>
static HRESULT MakeTexture(VeD3D10DeviceImpl* device, const char* call, VeTexture& t, bool is3D,
                           const D3D10_SUBRESOURCE_DATA* init, Interface** out) {
    // Validation also completes t: it sets the format entry and the real mip count. That is why
    // the copy into the object comes after it.
    HRESULT hr = ValidateTexture(device, call, t, is3D, init);
    if (FAILED(hr)) return hr;
    // The description has passed but nothing was asked for, so no storage is touched.
    if (!out) return S_FALSE;
    Object* texture = new Object(device);
    texture->tex = t;
    hr = AllocateTexture(device, texture->tex, init);
    // Releasing the new object also disposes of a GL texture whose storage failed. The caller's
    // pointer is still null, as the calling method cleared it.
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreateTexture2D(const D3D10_TEXTURE2D_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                                           ID3D10Texture2D** ppTexture2D) {
    // The log call reads the fields, so a null description needs its own branch here, ahead of the
    // actual check further down.
    if (pDesc) {
        VE_CALL("ID3D10Device::CreateTexture2D", "%ux%u, mips %u, array %u, %s, samples %u/%u, usage %d, bind 0x%x, "
                "cpu 0x%x, misc 0x%x, init %p", pDesc->Width, pDesc->Height, pDesc->MipLevels, pDesc->ArraySize,
                VeFormatName(pDesc->Format), pDesc->SampleDesc.Count, pDesc->SampleDesc.Quality, (int)pDesc->Usage,
                pDesc->BindFlags, pDesc->CPUAccessFlags, pDesc->MiscFlags, (const void*)pInitialData);
    } else {
        VE_CALL("ID3D10Device::CreateTexture2D", "null");
    }
    // Cleared early so that the later exits leave the caller with null and not an old pointer.
    if (ppTexture2D) *ppTexture2D = nullptr;
    VE_FORCED("ID3D10Device::CreateTexture2D");
    if (!pDesc) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATERESOURCE_INVALIDARG, "CreateTexture2D: pDesc is null. Returning E_INVALIDARG.");
        return E_INVALIDARG;
    }
    VeTexture t;
    t.dimension = D3D10_RESOURCE_DIMENSION_TEXTURE2D;
    t.width = pDesc->Width;
    t.height = pDesc->Height;
    // A 2D texture is described as one slice deep, which lets validation and mip counting share
    // their code with 3D textures.
    t.depth = 1;
    t.mipLevels = pDesc->MipLevels;
    t.arraySize = pDesc->ArraySize;
    t.samples = pDesc->SampleDesc.Count;
    t.quality = pDesc->SampleDesc.Quality;
    t.format = pDesc->Format;
    t.usage = pDesc->Usage;
    t.bindFlags = pDesc->BindFlags;
    t.cpuAccess = pDesc->CPUAccessFlags;
    t.miscFlags = pDesc->MiscFlags;
    return MakeTexture<VeTexture2D>(this, "CreateTexture2D", t, false, pInitialData, ppTexture2D);
}

HRESULT VeD3D10DeviceImpl::CreateTexture3D(const D3D10_TEXTURE3D_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                                           ID3D10Texture3D** ppTexture3D) {
    if (pDesc) {
        VE_CALL("ID3D10Device::CreateTexture3D", "%ux%ux%u, mips %u, %s, usage %d, bind 0x%x, cpu 0x%x, misc 0x%x, "
                "init %p", pDesc->Width, pDesc->Height, pDesc->Depth, pDesc->MipLevels, VeFormatName(pDesc->Format),
                (int)pDesc->Usage, pDesc->BindFlags, pDesc->CPUAccessFlags, pDesc->MiscFlags,
                (const void*)pInitialData);
    } else {
        VE_CALL("ID3D10Device::CreateTexture3D", "null");
    }
    if (ppTexture3D) *ppTexture3D = nullptr;
    VE_FORCED("ID3D10Device::CreateTexture3D");
    if (!pDesc) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATERESOURCE_INVALIDARG, "CreateTexture3D: pDesc is null. Returning E_INVALIDARG.");
        return E_INVALIDARG;
    }
    VeTexture t;
    t.dimension = D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    t.width = pDesc->Width;
    t.height = pDesc->Height;
    t.depth = pDesc->Depth;
    t.mipLevels = pDesc->MipLevels;
    // The description of a 3D texture has neither array size nor sample count. One of each makes
    // the shared rules for arrays and multisampling pass.
    t.arraySize = 1;
    t.samples = 1;
    t.format = pDesc->Format;
    t.usage = pDesc->Usage;
    t.bindFlags = pDesc->BindFlags;
    t.cpuAccess = pDesc->CPUAccessFlags;
    t.miscFlags = pDesc->MiscFlags;
    return MakeTexture<VeTexture3D>(this, "CreateTexture3D", t, true, pInitialData, ppTexture3D);
}

// ---- texture objects ----

static void FreeTexture(VeTexture& t) {
    // Clearing the name afterwards makes a second call harmless.
    if (t.name) glDeleteTextures(1, &t.name);
    t.name = 0;
}

VeTexture2D::~VeTexture2D() { FreeTexture(tex); }
VeTexture3D::~VeTexture3D() { FreeTexture(tex); }

void* VeTexture2D::Cast(REFIID riid) {
    // The result travels as void*, which loses the type, so the cast must produce the base
    // interface pointer before that. Other identifiers are left to the base class.
    if (riid == __uuidof(ID3D10Resource)) return static_cast<ID3D10Texture2D*>(this);
    return VeDeviceChild::Cast(riid);
}

void* VeTexture3D::Cast(REFIID riid) {
    if (riid == __uuidof(ID3D10Resource)) return static_cast<ID3D10Texture3D*>(this);
    return VeDeviceChild::Cast(riid);
}

void VeTexture2D::GetDesc(D3D10_TEXTURE2D_DESC* desc) {
    if (!desc) return;
    desc->Width = tex.width;
    desc->Height = tex.height;
    // Reports the resolved count: a texture created with MipLevels 0 and size 256x256 returns 9
    // here.
    desc->MipLevels = tex.mipLevels;
    desc->ArraySize = tex.arraySize;
    desc->Format = tex.format;
    desc->SampleDesc = {tex.samples, tex.quality};
    desc->Usage = tex.usage;
    desc->BindFlags = tex.bindFlags;
    desc->CPUAccessFlags = tex.cpuAccess;
    desc->MiscFlags = tex.miscFlags;
}

void VeTexture3D::GetDesc(D3D10_TEXTURE3D_DESC* desc) {
    if (!desc) return;
    desc->Width = tex.width;
    desc->Height = tex.height;
    desc->Depth = tex.depth;
    desc->MipLevels = tex.mipLevels;
    desc->Format = tex.format;
    desc->Usage = tex.usage;
    desc->BindFlags = tex.bindFlags;
    desc->CPUAccessFlags = tex.cpuAccess;
    desc->MiscFlags = tex.miscFlags;
}

// Map rules of D3D10 for a texture subresource; returns the refusal or null.
static const char* CheckTextureMap(const VeTexture& t, UINT subresource, D3D10_MAP type, UINT flags) {
    // This comes first because the lines below index the memory with it. The caller must also make
    // sure that memory is not empty.
    if (subresource >= t.SubresourceCount()) return "the subresource index is out of range";
    // DO_NOT_WAIT is accepted and has no further effect: mapping a texture here returns CPU memory
    // without waiting for the GPU.
    if (flags & ~(UINT)D3D10_MAP_FLAG_DO_NOT_WAIT) return "unknown MapFlags";
    if (t.memory[subresource].mapped) return "the subresource is already mapped";
    switch (t.usage) {
        case D3D10_USAGE_DYNAMIC:
            if (type != D3D10_MAP_WRITE_DISCARD) return "a DYNAMIC texture can only be mapped with WRITE_DISCARD";
            return nullptr;
        case D3D10_USAGE_STAGING:
            // READ_WRITE enters this test and the next, so it needs both access flags, while READ
            // and WRITE need one each.
            if (type == D3D10_MAP_READ || type == D3D10_MAP_READ_WRITE) {
                if (!(t.cpuAccess & D3D10_CPU_ACCESS_READ)) return "the texture has no CPU read access";
            }
            if (type == D3D10_MAP_WRITE || type == D3D10_MAP_READ_WRITE) {
                if (!(t.cpuAccess & D3D10_CPU_ACCESS_WRITE)) return "the texture has no CPU write access";
            }
            if (type < D3D10_MAP_READ || type > D3D10_MAP_READ_WRITE)
                return "a STAGING texture is mapped with READ, WRITE or READ_WRITE";
            return nullptr;
        default:
            return "only DYNAMIC and STAGING textures can be mapped";
    }
}

static HRESULT MapTexture(VeD3D10DeviceImpl* device, VeTexture& t, const char* call, UINT subresource, D3D10_MAP type,
                          UINT flags, void** data, UINT* rowPitch, UINT* depthPitch) {
    // A DEFAULT or IMMUTABLE texture has no CPU memory, so it must be refused before
    // CheckTextureMap would index it. An out-of-range index may still go there, because the first
    // check returns before memory is touched.
    const char* why = t.memory.empty() && subresource < t.SubresourceCount()
                          ? "only DYNAMIC and STAGING textures can be mapped"
                          : CheckTextureMap(t, subresource, type, flags);
    if (why) {
        device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                        D3D10_MESSAGE_ID_MAP_INVALIDARG, "%s: %s (subresource %u, map type %d, usage %s).", call, why,
                        subresource, (int)type, UsageName(t.usage));
        return E_INVALIDARG;
    }
    VeSubresourceMemory& memory = t.memory[subresource];
    // The map type is remembered for UnmapTexture, which decides by it whether to upload. Each
    // subresource is mapped on its own, and mappedCount tells how many are at the moment.
    memory.mapped = true;
    memory.mapType = type;
    ++t.mappedCount;
    UINT level = subresource % t.mipLevels;
    *data = memory.bytes.data();
    *rowPitch = t.RowPitch(level);
    // 2D callers pass null because their mapped structure has no slice pitch.
    if (depthPitch) *depthPitch = t.DepthPitch(level);
    return S_OK;
}

static void UnmapTexture(VeD3D10DeviceImpl* device, VeTexture& t, const char* call, UINT subresource) {
    // The order matters: the range and the empty memory are ruled out before the element is read.
    if (subresource >= t.SubresourceCount() || t.memory.empty() || !t.memory[subresource].mapped) {
        device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                        D3D10_MESSAGE_ID_MAP_INVALIDARG, "%s: subresource %u is not mapped.", call, subresource);
        return;
    }
    VeSubresourceMemory& memory = t.memory[subresource];
    memory.mapped = false;
    --t.mappedCount;
    // A DYNAMIC texture's writes reach the GL texture now.
    if (t.name && memory.mapType != D3D10_MAP_READ) {
        UINT level = subresource % t.mipLevels;
        device->WriteSubresource(t, subresource, memory.bytes.data(), t.RowPitch(level), t.DepthPitch(level));
    }
}

HRESULT VeTexture2D::Map(UINT subresource, D3D10_MAP mapType, UINT mapFlags, D3D10_MAPPED_TEXTURE2D* mapped) {
    VE_CALL("ID3D10Texture2D::Map", "%p, %u, %d, 0x%x", (void*)this, subresource, (int)mapType, mapFlags);
    VE_FORCED("ID3D10Texture2D::Map");
    if (!mapped) return E_INVALIDARG;
    // Cleared before the rules are checked, so a refused map leaves a null pointer and zero pitch.
    mapped->pData = nullptr;
    mapped->RowPitch = 0;
    return MapTexture(device_, tex, "ID3D10Texture2D::Map", subresource, mapType, mapFlags, &mapped->pData,
                      &mapped->RowPitch, nullptr);
}

void VeTexture2D::Unmap(UINT subresource) {
    VE_CALL("ID3D10Texture2D::Unmap", "%p, %u", (void*)this, subresource);
    UnmapTexture(device_, tex, "ID3D10Texture2D::Unmap", subresource);
}

HRESULT VeTexture3D::Map(UINT subresource, D3D10_MAP mapType, UINT mapFlags, D3D10_MAPPED_TEXTURE3D* mapped) {
    VE_CALL("ID3D10Texture3D::Map", "%p, %u, %d, 0x%x", (void*)this, subresource, (int)mapType, mapFlags);
    VE_FORCED("ID3D10Texture3D::Map");
    if (!mapped) return E_INVALIDARG;
    mapped->pData = nullptr;
    // The 3D form has a slice pitch as well, which is needed to step from one depth slice to the
    // next in the mapped memory.
    mapped->RowPitch = mapped->DepthPitch = 0;
    return MapTexture(device_, tex, "ID3D10Texture3D::Map", subresource, mapType, mapFlags, &mapped->pData,
                      &mapped->RowPitch, &mapped->DepthPitch);
}

void VeTexture3D::Unmap(UINT subresource) {
    VE_CALL("ID3D10Texture3D::Unmap", "%p, %u", (void*)this, subresource);
    UnmapTexture(device_, tex, "ID3D10Texture3D::Unmap", subresource);
}

// ---- buffers ----

VeBuffer::VeBuffer(VeD3D10DeviceImpl* device, const D3D10_BUFFER_DESC& desc) : VeDeviceChild(device), desc(desc) {}

VeBuffer::~VeBuffer() {
    // An application may release a buffer it still has mapped. STAGING buffers have no name and
    // free their memory with the vector.
    if (mapped && name) glUnmapNamedBuffer(name);
    if (name) glDeleteBuffers(1, &name);
}

void VeBuffer::GetType(D3D10_RESOURCE_DIMENSION* type) { *type = D3D10_RESOURCE_DIMENSION_BUFFER; }

void VeBuffer::GetDesc(D3D10_BUFFER_DESC* out) {
    if (out) *out = desc;
}

void* VeBuffer::Cast(REFIID riid) {
    // As with the textures, the conversion to the base interface must happen while the type is
    // still known.
    if (riid == __uuidof(ID3D10Resource)) return static_cast<ID3D10Buffer*>(this);
    return VeDeviceChild::Cast(riid);
}

HRESULT VeD3D10DeviceImpl::CreateBuffer(const D3D10_BUFFER_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                                        ID3D10Buffer** ppBuffer) {
    if (pDesc) {
        VE_CALL("ID3D10Device::CreateBuffer", "%u bytes, usage %d, bind 0x%x, cpu 0x%x, misc 0x%x, init %p",
                pDesc->ByteWidth, (int)pDesc->Usage, pDesc->BindFlags, pDesc->CPUAccessFlags, pDesc->MiscFlags,
                (const void*)pInitialData);
    } else {
        VE_CALL("ID3D10Device::CreateBuffer", "null");
    }
    if (ppBuffer) *ppBuffer = nullptr;
    VE_FORCED("ID3D10Device::CreateBuffer");
    auto refuse = [&](const char* why) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATERESOURCE_INVALIDARG, "CreateBuffer: %s. Returning E_INVALIDARG.", why);
        return E_INVALIDARG;
    };
    if (!pDesc) return refuse("pDesc is null");
    const D3D10_BUFFER_DESC& d = *pDesc;
    if (d.ByteWidth == 0) return refuse("ByteWidth is 0");
    // Shares the usage rules with textures, here with the buffer's own flags.
    if (const char* why = CheckUsage(d.Usage, d.CPUAccessFlags, d.BindFlags, pInitialData != nullptr))
        return refuse(why);
    if (d.BindFlags & ~(UINT)(D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_INDEX_BUFFER | D3D10_BIND_CONSTANT_BUFFER |
                              D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_RENDER_TARGET))
        return refuse("buffers cannot be bound as depth-stencil targets");
    if (d.BindFlags & D3D10_BIND_CONSTANT_BUFFER) {
        // Equality, not a bit test: the constant buffer flag must stand alone.
        if (d.BindFlags != D3D10_BIND_CONSTANT_BUFFER)
            return refuse("a constant buffer cannot have other bind flags");
        // Constants are laid out in 16-byte registers. 4096 of them give the limit of 65536 bytes,
        // so 64 is fine while 60 is refused.
        if (d.ByteWidth % 16 != 0 || d.ByteWidth > D3D10_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16)
            return refuse("a constant buffer's ByteWidth must be a multiple of 16 up to 65536");
    }
    if (d.MiscFlags) return refuse("buffers take no MiscFlags");
    // Passing the structure counts as having data in CheckUsage, so the pointer inside it needs
    // this check of its own.
    if (pInitialData && !pInitialData->pSysMem) return refuse("initial data without pSysMem");
    if (!ppBuffer) return S_FALSE;
    VeBuffer* buffer = new VeBuffer(this, d);
    // A STAGING buffer is plain memory without a GL object. It starts at zero where no initial
    // data is given.
    if (d.Usage == D3D10_USAGE_STAGING) {
        buffer->memory.assign(d.ByteWidth, 0);
        if (pInitialData) std::memcpy(buffer->memory.data(), pInitialData->pSysMem, d.ByteWidth);
    } else {
        Bind();
        // Old errors are drained first so that the test after the allocation judges this buffer
        // alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        glCreateBuffers(1, &buffer->name);
        // The storage is immutable in size, and GL permits later use only as declared here. This
        // bit allows updates through the buffer sub-data calls; the map bit is added for DYNAMIC
        // because mapping for writing would otherwise fail.
        GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
        if (d.Usage == D3D10_USAGE_DYNAMIC) flags |= GL_MAP_WRITE_BIT;
        glNamedBufferStorage(buffer->name, d.ByteWidth, pInitialData ? pInitialData->pSysMem : nullptr, flags);
        if (glGetError() != GL_NO_ERROR) {
            // The destructor deletes the GL name, and the caller's pointer is still null.
            buffer->Release();
            return E_OUTOFMEMORY;
        }
    }
    *ppBuffer = buffer;
    return S_OK;
}

HRESULT VeBuffer::Map(D3D10_MAP type, UINT flags, void** data) {
    VE_CALL("ID3D10Buffer::Map", "%p, %d, 0x%x", (void*)this, (int)type, flags);
    if (data) *data = nullptr;
    VE_FORCED("ID3D10Buffer::Map");
    const char* why = nullptr;
    // The chain stops at the first rule broken, so the message names one reason. The null test
    // leads because the result could not be delivered.
    if (!data) {
        why = "ppData is null";
    } else if (mapped) {
        why = "the buffer is already mapped";
    } else if (flags & ~(UINT)D3D10_MAP_FLAG_DO_NOT_WAIT) {
        why = "unknown MapFlags";
    } else if (desc.Usage == D3D10_USAGE_DYNAMIC) {
        if (type != D3D10_MAP_WRITE_DISCARD && type != D3D10_MAP_WRITE_NO_OVERWRITE)
            why = "a DYNAMIC buffer can only be mapped with WRITE_DISCARD or WRITE_NO_OVERWRITE";
        else if (type == D3D10_MAP_WRITE_NO_OVERWRITE && (desc.BindFlags & D3D10_BIND_CONSTANT_BUFFER))
            why = "a constant buffer cannot be mapped with WRITE_NO_OVERWRITE";
    } else if (desc.Usage == D3D10_USAGE_STAGING) {
        if (type < D3D10_MAP_READ || type > D3D10_MAP_READ_WRITE)
            why = "a STAGING buffer is mapped with READ, WRITE or READ_WRITE";
        else if ((type != D3D10_MAP_WRITE) && !(desc.CPUAccessFlags & D3D10_CPU_ACCESS_READ))
            why = "the buffer has no CPU read access";
        else if ((type != D3D10_MAP_READ) && !(desc.CPUAccessFlags & D3D10_CPU_ACCESS_WRITE))
            why = "the buffer has no CPU write access";
    } else {
        why = "only DYNAMIC and STAGING buffers can be mapped";
    }
    if (why) {
        device_->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                         D3D10_MESSAGE_ID_MAP_INVALIDARG, "ID3D10Buffer::Map: %s (map type %d, usage %s).", why,
                         (int)type, UsageName(desc.Usage));
        return E_INVALIDARG;
    }
    void* pointer;
    if (desc.Usage == D3D10_USAGE_STAGING) {
        pointer = memory.data();
    } else {
        device_->BindKeepingClears();
        // DISCARD lets the driver give up the old contents, so it can supply fresh memory instead
        // of waiting for the GPU. NO_OVERWRITE keeps the contents and skips synchronisation, which
        // relies on the application's promise not to touch ranges in use.
        GLbitfield access = GL_MAP_WRITE_BIT | (type == D3D10_MAP_WRITE_DISCARD ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                                                : GL_MAP_UNSYNCHRONIZED_BIT);
        pointer = glMapNamedBufferRange(name, 0, desc.ByteWidth, access);
        // Returns before mapped is set, so the buffer counts as unmapped after a failure and the
        // map can be tried again.
        if (!pointer) return E_OUTOFMEMORY;
    }
    mapped = true;
    mapType = type;
    *data = pointer;
    return S_OK;
}

void VeBuffer::Unmap() {
    VE_CALL("ID3D10Buffer::Unmap", "%p", (void*)this);
    if (!mapped) {
        device_->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION,
                         D3D10_MESSAGE_ID_MAP_INVALIDARG, "ID3D10Buffer::Unmap: the buffer is not mapped.");
        return;
    }
    mapped = false;
    // For a STAGING buffer, clearing the flag is all there is to do, as the pointer led straight
    // to its memory. A GL buffer has to be unmapped before the GPU may use it, and the pointer
    // given out by Map is invalid from then on.
    if (name) {
        device_->BindKeepingClears();
        glUnmapNamedBuffer(name);
    }
}
