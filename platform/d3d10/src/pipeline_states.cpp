// Rasterizer, blend, depth-stencil and sampler state objects: validation as
// Direct3D 10 does it, one shared object per distinct description, and the
// GL values each one stands for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include "pipeline_impl.h"

// ---- GL translations ----

namespace {

// The table is indexed by the Direct3D value itself. Those values start at 1 for NEVER, so slot 0
// is a filler that keeps the rest aligned: LESS_EQUAL is 4 and slot 4 holds GL_LEQUAL.
GLenum CompareFunc(D3D10_COMPARISON_FUNC f) {
    static const GLenum table[] = {GL_NEVER, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // The cast turns a negative value into a very large one, so this single comparison guards both
    // ends of the table. A value past 8 becomes GL_ALWAYS, which lets the test pass.
    return (unsigned)f <= 8 ? table[f] : GL_ALWAYS;
}

// The names cross over between the two interfaces. Direct3D's INCR_SAT and DECR_SAT (4 and 5)
// clamp and match GL_INCR and GL_DECR, while its plain INCR and DECR (7 and 8) wrap around and
// need the _WRAP forms. Slot 0 is again a filler.
GLenum StencilOp(D3D10_STENCIL_OP op) {
    static const GLenum table[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                   GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return (unsigned)op <= 8 ? table[op] : GL_KEEP;
}

// Serves the colour and the alpha equation alike. In the alpha equation GL takes the alpha
// component of a colour factor, so BLEND_FACTOR can become GL_CONSTANT_COLOR in both places.
GLenum BlendFactor(D3D10_BLEND b) {
    switch (b) {
        case D3D10_BLEND_ZERO: return GL_ZERO;
        case D3D10_BLEND_ONE: return GL_ONE;
        case D3D10_BLEND_SRC_COLOR: return GL_SRC_COLOR;
        case D3D10_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3D10_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
        case D3D10_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3D10_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
        case D3D10_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3D10_BLEND_DEST_COLOR: return GL_DST_COLOR;
        case D3D10_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3D10_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
        case D3D10_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
        case D3D10_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
        case D3D10_BLEND_SRC1_COLOR: return GL_SRC1_COLOR;
        case D3D10_BLEND_INV_SRC1_COLOR: return GL_ONE_MINUS_SRC1_COLOR;
        case D3D10_BLEND_SRC1_ALPHA: return GL_SRC1_ALPHA;
        case D3D10_BLEND_INV_SRC1_ALPHA: return GL_ONE_MINUS_SRC1_ALPHA;
    }
    // Reached for values outside the enumeration. CreateBlendState refuses those through
    // ValidBlend before it translates anything.
    return GL_ONE;
}

// With MIN and MAX, GL ignores the blend factors, as Direct3D does, so the factors need no
// adjusting for these two.
GLenum BlendOp(D3D10_BLEND_OP op) {
    switch (op) {
        case D3D10_BLEND_OP_ADD: return GL_FUNC_ADD;
        case D3D10_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case D3D10_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case D3D10_BLEND_OP_MIN: return GL_MIN;
        case D3D10_BLEND_OP_MAX: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum AddressMode(D3D10_TEXTURE_ADDRESS_MODE m) {
    switch (m) {
        case D3D10_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
        case D3D10_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3D10_TEXTURE_ADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3D10_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3D10_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

}  // namespace

// The VeTranslate overloads make no GL calls and touch no device. They differ by description type
// alone, which lets the CreateState template call VeTranslate without knowing which kind of state
// it is making.
VeRasterizerGL VeTranslate(const D3D10_RASTERIZER_DESC& d) {
    VeRasterizerGL r = {};
    r.polygonMode = d.FillMode == D3D10_FILL_WIREFRAME ? GL_LINE : GL_FILL;
    r.cull = d.CullMode != D3D10_CULL_NONE;
    // With CULL_NONE this still yields GL_BACK, but the value has no effect then because cull is
    // false.
    r.cullFace = d.CullMode == D3D10_CULL_FRONT ? GL_FRONT : GL_BACK;
    // With the upper-left clip origin GL sees the winding as it appears on
    // screen, as Direct3D does.
    r.frontFace = d.FrontCounterClockwise ? GL_CCW : GL_CW;
    // GL adds factor times the polygon's depth slope to units times the smallest resolvable depth
    // step. Direct3D's integer bias therefore belongs in units and the slope-scaled bias in
    // factor.
    r.units = (GLfloat)d.DepthBias;
    r.factor = d.SlopeScaledDepthBias;
    r.clamp = d.DepthBiasClamp;
    // A clamp on its own does not switch the offset on: with both biases at zero there is nothing
    // for it to limit.
    r.offset = d.DepthBias != 0 || d.SlopeScaledDepthBias != 0;
    // The sense is inverted. Depth clamping in GL replaces clipping against the near and far
    // planes, so it has to be on exactly when Direct3D's depth clipping is off.
    r.depthClamp = !d.DepthClipEnable;
    r.multisample = d.MultisampleEnable != FALSE;
    // Line antialiasing applies when multisampling is off, so MultisampleEnable wins if both are
    // set.
    r.lineSmooth = d.AntialiasedLineEnable && !d.MultisampleEnable;
    r.scissor = d.ScissorEnable != FALSE;
    return r;
}

VeBlendGL VeTranslate(const D3D10_BLEND_DESC& d) {
    VeBlendGL b = {};
    b.alphaToCoverage = d.AlphaToCoverageEnable != FALSE;
    for (int i = 0; i < 8; ++i) {
        b.enable[i] = d.BlendEnable[i] != FALSE;
        // Bits 0 to 3 of the write mask stand for red, green, blue and alpha, the order in which
        // GL takes its colour mask. A mask of 5 (binary 0101) gives true, false, true, false: red
        // and blue are written.
        for (int c = 0; c < 4; ++c) b.mask[i][c] = (d.RenderTargetWriteMask[i] >> c) & 1 ? GL_TRUE : GL_FALSE;
    }
    // The description has one set of factors and operations for the eight render targets; what
    // varies per target is the enable flag and the write mask filled in above.
    b.src = BlendFactor(d.SrcBlend);
    b.dst = BlendFactor(d.DestBlend);
    b.op = BlendOp(d.BlendOp);
    b.srcAlpha = BlendFactor(d.SrcBlendAlpha);
    b.dstAlpha = BlendFactor(d.DestBlendAlpha);
    b.opAlpha = BlendOp(d.BlendOpAlpha);
    return b;
}

VeDepthStencilGL VeTranslate(const D3D10_DEPTH_STENCIL_DESC& d) {
    VeDepthStencilGL s = {};
    s.depthTest = d.DepthEnable != FALSE;
    s.depthWrite = d.DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL;
    s.depthFunc = CompareFunc(d.DepthFunc);
    s.stencilTest = d.StencilEnable != FALSE;
    s.readMask = d.StencilReadMask;
    s.writeMask = d.StencilWriteMask;
    // Index 0 is the front face and index 1 the back face in the per-face arrays. The read and
    // write masks have no per-face version in the description, so they are stored once.
    const D3D10_DEPTH_STENCILOP_DESC* faces[2] = {&d.FrontFace, &d.BackFace};
    for (int f = 0; f < 2; ++f) {
        s.func[f] = CompareFunc(faces[f]->StencilFunc);
        s.fail[f] = StencilOp(faces[f]->StencilFailOp);
        s.depthFail[f] = StencilOp(faces[f]->StencilDepthFailOp);
        s.pass[f] = StencilOp(faces[f]->StencilPassOp);
    }
    return s;
}

VeSamplerGL VeTranslate(const D3D10_SAMPLER_DESC& d) {
    VeSamplerGL s = {};
    // The one-bit text filter has no GL counterpart: it samples as point filtering.
    unsigned filter = d.Filter == D3D10_FILTER_TEXT_1BIT ? 0u : (unsigned)d.Filter;
    // The filter value is a set of bits: 0x01 for linear between mips, 0x04 for magnification,
    // 0x10 for minification, 0x40 for anisotropic. For example 0x14 gives GL_LINEAR_MIPMAP_NEAREST
    // for minification and GL_LINEAR for magnification. The comparison bit 0x80 is not read here;
    // VeMakeSampler takes that choice as an argument.
    bool anisotropic = (filter & 0x40) != 0;
    bool mipLinear = (filter & 0x01) != 0;
    bool magLinear = (filter & 0x04) != 0;
    bool minLinear = (filter & 0x10) != 0;
    // Filters that pass ValidFilter have the three linear bits set whenever 0x40 is set, so for
    // them this changes nothing. It matters for a description that reaches this function without
    // that check.
    if (anisotropic) mipLinear = magLinear = minLinear = true;
    s.minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                            : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    s.magFilter = magLinear ? GL_LINEAR : GL_NEAREST;
    // A MaxAnisotropy of 0 passes validation, which has only an upper limit, but GL refuses values
    // below 1. Without the anisotropic bit the field is ignored and 1 is used.
    s.anisotropy = anisotropic ? (GLfloat)(d.MaxAnisotropy < 1 ? 1 : d.MaxAnisotropy) : 1.0f;
    s.wrap[0] = AddressMode(d.AddressU);
    s.wrap[1] = AddressMode(d.AddressV);
    s.wrap[2] = AddressMode(d.AddressW);
    s.lodBias = d.MipLODBias;
    s.minLod = d.MinLOD;
    s.maxLod = d.MaxLOD;
    std::memcpy(s.border, d.BorderColor, sizeof(s.border));
    s.compareFunc = CompareFunc(d.ComparisonFunc);
    return s;
}

// Makes a new GL sampler object on each call and hands its name to the caller, who must delete it.
// VeSamplerStateGL::Name stores the result so that this runs once per variant.
GLuint VeMakeSampler(const VeSamplerGL& s, bool comparison) {
    GLuint name = 0;
    // glCreateSamplers makes a complete object straight away, so the parameters can be set by name
    // without disturbing the sampler bindings.
    glCreateSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, (GLint)s.minFilter);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, (GLint)s.magFilter);
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, s.anisotropy);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, (GLint)s.wrap[0]);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, (GLint)s.wrap[1]);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, (GLint)s.wrap[2]);
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, s.lodBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, s.minLod);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, s.maxLod);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, s.border);
    // GL keeps the comparison switch in the sampler. A state read both with and without depth
    // comparison therefore needs two GL samplers that differ in this one parameter.
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, comparison ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, (GLint)s.compareFunc);
    return name;
}

// ---- defaults ----

const D3D10_RASTERIZER_DESC& VeDefaultRasterizerDesc() {
    // The initialiser is positional: after FrontCounterClockwise come the depth bias, its clamp
    // and the slope-scaled bias, and the TRUE is DepthClipEnable. The static object lives until
    // the program ends, so the returned reference may be kept.
    static const D3D10_RASTERIZER_DESC d = {D3D10_FILL_SOLID, D3D10_CULL_BACK, FALSE, 0, 0.0f, 0.0f,
                                            TRUE, FALSE, FALSE, FALSE};
    return d;
}

const D3D10_BLEND_DESC& VeDefaultBlendDesc() {
    // Source ONE, destination ZERO and ADD leave the source colour as it is. The write masks of 15
    // have the four channel bits set.
    static const D3D10_BLEND_DESC d = {FALSE,
                                       {FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE},
                                       D3D10_BLEND_ONE,
                                       D3D10_BLEND_ZERO,
                                       D3D10_BLEND_OP_ADD,
                                       D3D10_BLEND_ONE,
                                       D3D10_BLEND_ZERO,
                                       D3D10_BLEND_OP_ADD,
                                       {15, 15, 15, 15, 15, 15, 15, 15}};
    return d;
}

const D3D10_DEPTH_STENCIL_DESC& VeDefaultDepthStencilDesc() {
    // Depth testing is on with LESS and depth writes enabled. The stencil test is off, and its
    // operations are harmless if it is looked at anyway: ALWAYS passes and KEEP changes nothing.
    static const D3D10_DEPTH_STENCIL_DESC d = {
        TRUE, D3D10_DEPTH_WRITE_MASK_ALL, D3D10_COMPARISON_LESS, FALSE, 0xFF, 0xFF,
        {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_COMPARISON_ALWAYS},
        {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_COMPARISON_ALWAYS}};
    return d;
}

const D3D10_SAMPLER_DESC& VeDefaultSamplerDesc() {
    static const D3D10_SAMPLER_DESC d = {D3D10_FILTER_MIN_MAG_MIP_LINEAR,
                                         D3D10_TEXTURE_ADDRESS_CLAMP,
                                         D3D10_TEXTURE_ADDRESS_CLAMP,
                                         D3D10_TEXTURE_ADDRESS_CLAMP,
                                         0.0f,
                                         16,
                                         D3D10_COMPARISON_NEVER,
                                         {0, 0, 0, 0},
                                         0.0f,
                                         D3D10_FLOAT32_MAX};
    return d;
}

// ---- objects and their cache ----

template <class Base, class GLState>
VeCachedState<Base, GLState>::~VeCachedState() {
    // The cache holds plain pointers without a reference, so a dying object has to take its own
    // entry out; otherwise CreateState would hand out a dangling pointer. The test covers a device
    // whose pipeline data does not exist.
    if (VePipelineGL* p = this->device_->pipeline.gl) {
        auto found = p->states.find(key);
        // The entry is removed only if it points to this object. One stored under the same key for
        // another object has to stay.
        if (found != p->states.end() && found->second == static_cast<ID3D10DeviceChild*>(this))
            p->states.erase(found);
    }
}

VeSamplerStateGL::~VeSamplerStateGL() {
    // glDeleteSamplers ignores zero names, so variants that Name did not create need no test.
    glDeleteSamplers(2, names_);
}

// Slot 0 is the plain sampler and slot 1 the comparison sampler. Each is made on first request and
// kept until the destructor runs; the caller does not own the name.
GLuint VeSamplerStateGL::Name(bool comparison) {
    GLuint& name = names_[comparison ? 1 : 0];
    if (!name) name = VeMakeSampler(gl, comparison);
    return name;
}

namespace {

bool ValidBlend(unsigned b) {
    // The enumeration has a gap: SRC_ALPHA_SAT is 11 and BLEND_FACTOR is 14. Two ranges are needed
    // so that 12 and 13 are refused.
    return (b >= D3D10_BLEND_ZERO && b <= D3D10_BLEND_SRC_ALPHA_SAT) ||
           (b >= D3D10_BLEND_BLEND_FACTOR && b <= D3D10_BLEND_INV_SRC1_ALPHA);
}
// The alpha factors take no colour factors.
bool ValidAlphaBlend(unsigned b) {
    return ValidBlend(b) && b != D3D10_BLEND_SRC_COLOR && b != D3D10_BLEND_INV_SRC_COLOR &&
           b != D3D10_BLEND_DEST_COLOR && b != D3D10_BLEND_INV_DEST_COLOR && b != D3D10_BLEND_SRC1_COLOR &&
           b != D3D10_BLEND_INV_SRC1_COLOR;
}
// These checks take the raw number because an application can pass a value that is no member of
// the enumeration.
bool ValidBlendOp(unsigned op) { return op >= D3D10_BLEND_OP_ADD && op <= D3D10_BLEND_OP_MAX; }
bool ValidCompare(unsigned f) { return f >= D3D10_COMPARISON_NEVER && f <= D3D10_COMPARISON_ALWAYS; }
bool ValidStencilOp(unsigned op) { return op >= D3D10_STENCIL_OP_KEEP && op <= D3D10_STENCIL_OP_DECR; }
bool ValidAddress(unsigned m) { return m >= D3D10_TEXTURE_ADDRESS_WRAP && m <= D3D10_TEXTURE_ADDRESS_MIRROR_ONCE; }
bool ValidStencilFace(const D3D10_DEPTH_STENCILOP_DESC& f) {
    return ValidStencilOp(VeRaw(f.StencilFailOp)) && ValidStencilOp(VeRaw(f.StencilDepthFailOp)) &&
           ValidStencilOp(VeRaw(f.StencilPassOp)) && ValidCompare(VeRaw(f.StencilFunc));
}
bool ValidFilter(unsigned f) {
    // The text filter is a single high bit outside the layout the other filters share, so it must
    // be accepted before the test for bits above 0xFF.
    if (f == (unsigned)D3D10_FILTER_TEXT_1BIT) return true;
    if (f & ~0xFFu) return false;
    unsigned v = f & ~0x80u;
    // With the comparison bit removed, either the value is the full anisotropic pattern 0x55 or
    // just the bits 0x01, 0x04 and 0x10 may be set. So 0x94 becomes 0x14 and passes, while 0x40
    // alone fails both tests.
    return v == 0x55 || (v & ~0x15u) == 0;
}
// A BOOL is an integer, so 1 and 5 both mean true but differ as bytes. Reducing them to TRUE lets
// both find the same cached object.
BOOL Bool(BOOL b) { return b ? TRUE : FALSE; }

// Descriptions copied field by field (no padding bytes, booleans as TRUE or
// FALSE), so that equal descriptions have equal bytes.
D3D10_RASTERIZER_DESC Normal(const D3D10_RASTERIZER_DESC& d) {
    D3D10_RASTERIZER_DESC n;
    std::memset(&n, 0, sizeof(n));
    n.FillMode = d.FillMode;
    n.CullMode = d.CullMode;
    n.FrontCounterClockwise = Bool(d.FrontCounterClockwise);
    n.DepthBias = d.DepthBias;
    n.DepthBiasClamp = d.DepthBiasClamp;
    n.SlopeScaledDepthBias = d.SlopeScaledDepthBias;
    n.DepthClipEnable = Bool(d.DepthClipEnable);
    n.ScissorEnable = Bool(d.ScissorEnable);
    n.MultisampleEnable = Bool(d.MultisampleEnable);
    n.AntialiasedLineEnable = Bool(d.AntialiasedLineEnable);
    return n;
}

D3D10_BLEND_DESC Normal(const D3D10_BLEND_DESC& d) {
    D3D10_BLEND_DESC n;
    std::memset(&n, 0, sizeof(n));
    n.AlphaToCoverageEnable = Bool(d.AlphaToCoverageEnable);
    for (int i = 0; i < 8; ++i) {
        n.BlendEnable[i] = Bool(d.BlendEnable[i]);
        // The four channel bits are kept and higher ones dropped, so masks 0x0F and 0xFF share one
        // object.
        n.RenderTargetWriteMask[i] = d.RenderTargetWriteMask[i] & 15;
    }
    n.SrcBlend = d.SrcBlend;
    n.DestBlend = d.DestBlend;
    n.BlendOp = d.BlendOp;
    n.SrcBlendAlpha = d.SrcBlendAlpha;
    n.DestBlendAlpha = d.DestBlendAlpha;
    n.BlendOpAlpha = d.BlendOpAlpha;
    return n;
}

D3D10_DEPTH_STENCIL_DESC Normal(const D3D10_DEPTH_STENCIL_DESC& d) {
    D3D10_DEPTH_STENCIL_DESC n;
    // The two one-byte stencil masks are followed by a four-byte member, which leaves padding
    // between them. Without clearing it first, equal descriptions could produce different keys.
    std::memset(&n, 0, sizeof(n));
    n.DepthEnable = Bool(d.DepthEnable);
    n.DepthWriteMask = d.DepthWriteMask;
    n.DepthFunc = d.DepthFunc;
    n.StencilEnable = Bool(d.StencilEnable);
    n.StencilReadMask = d.StencilReadMask;
    n.StencilWriteMask = d.StencilWriteMask;
    n.FrontFace = d.FrontFace;
    n.BackFace = d.BackFace;
    return n;
}

// Floats enter the key as their bits. 0.0 and -0.0 compare equal but give different keys, which
// costs a second object and does no other harm.
D3D10_SAMPLER_DESC Normal(const D3D10_SAMPLER_DESC& d) {
    D3D10_SAMPLER_DESC n;
    std::memset(&n, 0, sizeof(n));
    n.Filter = d.Filter;
    n.AddressU = d.AddressU;
    n.AddressV = d.AddressV;
    n.AddressW = d.AddressW;
    n.MipLODBias = d.MipLODBias;
    n.MaxAnisotropy = d.MaxAnisotropy;
    n.ComparisonFunc = d.ComparisonFunc;
    std::memcpy(n.BorderColor, d.BorderColor, sizeof(n.BorderColor));
    n.MinLOD = d.MinLOD;
    n.MaxLOD = d.MaxLOD;
    return n;
}

// The shared object for the description, or a new one.
template <class Object, class Interface, class Desc>
HRESULT CreateState(VeD3D10DeviceImpl* device, char kind, const char* call, const Desc* desc, bool valid,
                    Interface** out) {
    // Cleared before any check, so the caller sees null after a refusal.
    if (out) *out = nullptr;
    if (!desc || !valid) {
        device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                        D3D10_MESSAGE_ID_CREATESTATE_INVALIDARG, "%s: the description is %s. Returning E_INVALIDARG.",
                        call, desc ? "invalid" : "null");
        return E_INVALIDARG;
    }
    // A null out pointer asks only whether the description would be accepted. S_FALSE says yes,
    // and no object is made or cached.
    if (!out) return S_FALSE;
    Desc normal = Normal(*desc);
    // The key is the kind letter followed by the raw bytes of the normalised description. The
    // letter keeps the four kinds apart in the one map, which is also what makes the downcast of a
    // found entry correct. The bytes may include zeros, hence the explicit length.
    std::string key(1, kind);
    key.append((const char*)&normal, sizeof(normal));
    VePipelineGL& p = VePipeline(device);
    auto found = p.states.find(key);
    if (found != p.states.end()) {
        Interface* shared = static_cast<Interface*>(found->second);
        // The caller gets its own reference to the shared object and must release it like a newly
        // made one.
        shared->AddRef();
        *out = shared;
        return S_OK;
    }
    // The object is built from the normalised copy, not the caller's description. It also receives
    // the key, which its destructor needs to find the map entry again.
    Object* object = new Object(device, normal, VeTranslate(normal), key);
    // Stored without AddRef: the cache must not keep a state alive after the application has
    // released it.
    p.states.emplace(key, static_cast<Interface*>(object));
    *out = object;
    return S_OK;
}

// Descriptions as the call log shows them (enumerations as their numbers).
std::string Text(const D3D10_BLEND_DESC* d) {
    if (!d) return "null";
    char t[256];
    // snprintf cuts the text off at the buffer size, so a long description would be shortened in
    // the log rather than overrun the array.
    snprintf(t, sizeof(t),
             "AlphaToCoverage %d, BlendEnable %d%d%d%d%d%d%d%d, Blend %u %u %u, BlendAlpha %u %u %u, "
             "WriteMask %x %x %x %x %x %x %x %x",
             d->AlphaToCoverageEnable != 0, d->BlendEnable[0] != 0, d->BlendEnable[1] != 0, d->BlendEnable[2] != 0,
             d->BlendEnable[3] != 0, d->BlendEnable[4] != 0, d->BlendEnable[5] != 0, d->BlendEnable[6] != 0,
             d->BlendEnable[7] != 0, VeRaw(d->SrcBlend), VeRaw(d->DestBlend), VeRaw(d->BlendOp),
             VeRaw(d->SrcBlendAlpha), VeRaw(d->DestBlendAlpha), VeRaw(d->BlendOpAlpha), d->RenderTargetWriteMask[0],
             d->RenderTargetWriteMask[1], d->RenderTargetWriteMask[2], d->RenderTargetWriteMask[3],
             d->RenderTargetWriteMask[4], d->RenderTargetWriteMask[5], d->RenderTargetWriteMask[6],
             d->RenderTargetWriteMask[7]);
    return t;
}

std::string Text(const D3D10_DEPTH_STENCILOP_DESC& f) {
    char t[64];
    snprintf(t, sizeof(t), "%u %u %u %u", VeRaw(f.StencilFailOp), VeRaw(f.StencilDepthFailOp), VeRaw(f.StencilPassOp),
             VeRaw(f.StencilFunc));
    return t;
}

std::string Text(const D3D10_DEPTH_STENCIL_DESC* d) {
    if (!d) return "null";
    char t[256];
    // The two strings for the faces are temporaries that live until the end of this statement,
    // long enough for snprintf to read them.
    snprintf(t, sizeof(t), "Depth %d %u %u, Stencil %d %x %x, Front %s, Back %s", d->DepthEnable != 0,
             VeRaw(d->DepthWriteMask), VeRaw(d->DepthFunc), d->StencilEnable != 0, d->StencilReadMask,
             d->StencilWriteMask, Text(d->FrontFace).c_str(), Text(d->BackFace).c_str());
    return t;
}

std::string Text(const D3D10_RASTERIZER_DESC* d) {
    if (!d) return "null";
    char t[256];
    snprintf(t, sizeof(t),
             "Fill %u, Cull %u, FrontCounterClockwise %d, DepthBias %d %g %g, DepthClip %d, Scissor %d, "
             "Multisample %d, AntialiasedLine %d",
             VeRaw(d->FillMode), VeRaw(d->CullMode), d->FrontCounterClockwise != 0, d->DepthBias,
             (double)d->DepthBiasClamp, (double)d->SlopeScaledDepthBias, d->DepthClipEnable != 0,
             d->ScissorEnable != 0, d->MultisampleEnable != 0, d->AntialiasedLineEnable != 0);
    return t;
}

std::string Text(const D3D10_SAMPLER_DESC* d) {
    if (!d) return "null";
    char t[256];
    snprintf(t, sizeof(t), "Filter 0x%x, Address %u %u %u, MipLODBias %g, MaxAnisotropy %u, Comparison %u, "
             "Border %g %g %g %g, LOD %g %g",
             VeRaw(d->Filter), VeRaw(d->AddressU), VeRaw(d->AddressV), VeRaw(d->AddressW), (double)d->MipLODBias,
             d->MaxAnisotropy, VeRaw(d->ComparisonFunc), (double)d->BorderColor[0], (double)d->BorderColor[1],
             (double)d->BorderColor[2], (double)d->BorderColor[3], (double)d->MinLOD, (double)d->MaxLOD);
    return t;
}

}  // namespace

HRESULT VeD3D10DeviceImpl::CreateBlendState(const D3D10_BLEND_DESC* d, ID3D10BlendState** ppBlendState) {
    VE_CALL("ID3D10Device::CreateBlendState", "%s", Text(d).c_str());
    VE_FORCED("ID3D10Device::CreateBlendState");
    // Testing d first makes a null description count as invalid without reading it; CreateState
    // then reports null and invalid separately. The alpha factors go through the stricter check.
    bool valid = d && ValidBlend(VeRaw(d->SrcBlend)) && ValidBlend(VeRaw(d->DestBlend)) &&
                 ValidBlendOp(VeRaw(d->BlendOp)) && ValidAlphaBlend(VeRaw(d->SrcBlendAlpha)) &&
                 ValidAlphaBlend(VeRaw(d->DestBlendAlpha)) && ValidBlendOp(VeRaw(d->BlendOpAlpha));
    return CreateState<VeBlendStateGL>(this, 'B', "CreateBlendState", d, valid, ppBlendState);
}

HRESULT VeD3D10DeviceImpl::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* d,
                                                   ID3D10DepthStencilState** ppDepthStencilState) {
    VE_CALL("ID3D10Device::CreateDepthStencilState", "%s", Text(d).c_str());
    VE_FORCED("ID3D10Device::CreateDepthStencilState");
    // The comparison and stencil values are checked even when depth or stencil testing is
    // disabled.
    bool valid = d && VeRaw(d->DepthWriteMask) <= D3D10_DEPTH_WRITE_MASK_ALL && ValidCompare(VeRaw(d->DepthFunc)) &&
                 ValidStencilFace(d->FrontFace) && ValidStencilFace(d->BackFace);
    return CreateState<VeDepthStencilStateGL>(this, 'D', "CreateDepthStencilState", d, valid, ppDepthStencilState);
}

HRESULT VeD3D10DeviceImpl::CreateRasterizerState(const D3D10_RASTERIZER_DESC* d,
                                                 ID3D10RasterizerState** ppRasterizerState) {
    VE_CALL("ID3D10Device::CreateRasterizerState", "%s", Text(d).c_str());
    VE_FORCED("ID3D10Device::CreateRasterizerState");
    // NaN is refused in the two float biases. It would also make the comparison with zero in
    // VeTranslate true and so switch the offset on.
    bool valid = d && (VeRaw(d->FillMode) == D3D10_FILL_WIREFRAME || VeRaw(d->FillMode) == D3D10_FILL_SOLID) &&
                 VeRaw(d->CullMode) >= D3D10_CULL_NONE && VeRaw(d->CullMode) <= D3D10_CULL_BACK &&
                 !std::isnan(d->DepthBiasClamp) && !std::isnan(d->SlopeScaledDepthBias);
    return CreateState<VeRasterizerStateGL>(this, 'R', "CreateRasterizerState", d, valid, ppRasterizerState);
}

HRESULT VeD3D10DeviceImpl::CreateSamplerState(const D3D10_SAMPLER_DESC* d, ID3D10SamplerState** ppSamplerState) {
    VE_CALL("ID3D10Device::CreateSamplerState", "%s", Text(d).c_str());
    VE_FORCED("ID3D10Device::CreateSamplerState");
    // NaN has to be refused separately because MinLOD > MaxLOD is false when either is NaN. Equal
    // limits are accepted. The address modes and the comparison function must be valid even if the
    // filter does not use them.
    bool valid = d && ValidFilter(VeRaw(d->Filter)) && ValidAddress(VeRaw(d->AddressU)) &&
                 ValidAddress(VeRaw(d->AddressV)) && ValidAddress(VeRaw(d->AddressW)) && d->MaxAnisotropy <= 16 &&
                 ValidCompare(VeRaw(d->ComparisonFunc)) && !std::isnan(d->MipLODBias) && !std::isnan(d->MinLOD) &&
                 !std::isnan(d->MaxLOD) && !(d->MinLOD > d->MaxLOD);
    return CreateState<VeSamplerStateGL>(this, 'S', "CreateSamplerState", d, valid, ppSamplerState);
}
