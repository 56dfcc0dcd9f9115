// Inside the pipeline half of the device: state objects with their GL
// translation, asynchronous objects over GL queries, stream-output captures,
// and the GL side of the bound state that draws bring up to date.
//
// Setters only record what is bound and mark what changed; a draw applies the
// changed parts, and each GL call is made only when its value differs from
// what GL already has.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "device_impl.h"

// The stored value of an enumeration field, read as a number: callers may
// pass values outside the enumeration, which validation must look at
// without loading them as the enumeration type.
template <class E>
inline unsigned VeRaw(const E& value) {
    static_assert(sizeof(E) == sizeof(unsigned), "32-bit enumeration");
    unsigned raw;
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

// ---- state objects ----

struct VeRasterizerGL {
    GLenum polygonMode;
    bool cull;
    GLenum cullFace;
    GLenum frontFace;
    bool offset;
    GLfloat units, factor, clamp;
    bool depthClamp;
    bool multisample;
    bool lineSmooth;
    bool scissor;
};

struct VeBlendGL {
    bool alphaToCoverage;
    bool enable[8];
    GLenum src, dst, op, srcAlpha, dstAlpha, opAlpha;
    GLboolean mask[8][4];
};

struct VeDepthStencilGL {
    bool depthTest;
    bool depthWrite;
    GLenum depthFunc;
    bool stencilTest;
    GLuint readMask, writeMask;
    GLenum func[2], fail[2], depthFail[2], pass[2];  // front, back
};

struct VeSamplerGL {
    GLenum minFilter, magFilter;
    GLfloat anisotropy;
    GLenum wrap[3];
    GLfloat lodBias, minLod, maxLod;
    GLfloat border[4];
    GLenum compareFunc;
};

// A state object with its GL translation. Identical descriptions share one
// object: the device keeps each live object under its description's bytes.
template <class Base, class GLState>
class VeCachedState : public Base {
public:
    VeCachedState(VeD3D10DeviceImpl* device, const typename Base::DescType& desc, const GLState& gl,
                  const std::string& key)
        : Base(device, desc), gl(gl), key(key) {}
    ~VeCachedState() override;
    GLState gl;
    std::string key;
};

template <class I, class Desc>
class VeDescribedState : public VeStateObject<I, Desc> {
public:
    typedef Desc DescType;
    VeDescribedState(VeD3D10DeviceImpl* device, const Desc& desc) : VeStateObject<I, Desc>(device, desc) {}
};

typedef VeCachedState<VeDescribedState<ID3D10RasterizerState, D3D10_RASTERIZER_DESC>, VeRasterizerGL> VeRasterizerStateGL;
typedef VeCachedState<VeDescribedState<ID3D10BlendState, D3D10_BLEND_DESC>, VeBlendGL> VeBlendStateGL;
typedef VeCachedState<VeDescribedState<ID3D10DepthStencilState, D3D10_DEPTH_STENCIL_DESC>, VeDepthStencilGL>
    VeDepthStencilStateGL;

// Samplers own GL sampler objects: one that samples plainly and one that
// compares (made when a shader first compares through the sampler).
class VeSamplerStateGL
    : public VeCachedState<VeDescribedState<ID3D10SamplerState, D3D10_SAMPLER_DESC>, VeSamplerGL> {
public:
    using VeCachedState::VeCachedState;
    ~VeSamplerStateGL() override;
    GLuint Name(bool comparison);

private:
    GLuint names_[2] = {0, 0};
};

// GL translations of descriptions (the null state objects use the defaults).
VeRasterizerGL VeTranslate(const D3D10_RASTERIZER_DESC& d);
VeBlendGL VeTranslate(const D3D10_BLEND_DESC& d);
VeDepthStencilGL VeTranslate(const D3D10_DEPTH_STENCIL_DESC& d);
VeSamplerGL VeTranslate(const D3D10_SAMPLER_DESC& d);
// Direct3D 10's defaults for a null state object.
const D3D10_RASTERIZER_DESC& VeDefaultRasterizerDesc();
const D3D10_BLEND_DESC& VeDefaultBlendDesc();
const D3D10_DEPTH_STENCIL_DESC& VeDefaultDepthStencilDesc();
const D3D10_SAMPLER_DESC& VeDefaultSamplerDesc();
// A GL sampler object with the translation's parameters.
GLuint VeMakeSampler(const VeSamplerGL& s, bool comparison);

// ---- GL queries ----

// GL counts the asynchronous objects measure. GL lets one query run per kind,
// while Direct3D 10 objects of the same kind may overlap; each kind is a
// channel that runs one GL query at a time and splits it into segments where
// a listener starts or stops, and a listener adds up the segments it spanned.
enum VeQueryChannel : unsigned {
    VE_QC_SAMPLES,
    VE_QC_PRIMITIVES_GENERATED,
    VE_QC_PRIMITIVES_WRITTEN,
    VE_QC_SO_OVERFLOW,
    VE_QC_VERTICES_SUBMITTED,
    VE_QC_PRIMITIVES_SUBMITTED,
    VE_QC_VS_INVOCATIONS,
    VE_QC_GS_INVOCATIONS,
    VE_QC_GS_PRIMITIVES,
    VE_QC_CLIPPING_INPUT,
    VE_QC_CLIPPING_OUTPUT,
    VE_QC_PS_INVOCATIONS,
    VE_QC_COUNT
};

struct VeQuerySegment {
    GLuint name = 0;
    unsigned refs = 0;
    VeQuerySegment* nextFree = nullptr;
};

// What one listener measured on one channel.
struct VeQuerySpan {
    VeQueryChannel channel = VE_QC_SAMPLES;
    std::vector<VeQuerySegment*> segments;
    bool active = false;
};

struct VeQueryChannelState {
    VeQuerySegment* current = nullptr;
    std::vector<VeQuerySpan*> listeners;
    VeQuerySegment* free = nullptr;
    std::vector<VeQuerySegment*> all;
};

// ---- stream output ----

// One transform-feedback capture: its GL object and the targets it was begun
// with. Buffers it wrote refer to it until something else writes them.
struct VeStreamOutSession {
    VePipelineGL* pipeline = nullptr;
    GLuint tfo = 0;
    unsigned refs = 0;          // buffers whose fill it is
    bool begun = false;         // transform feedback begun (possibly paused)
    bool ended = false;         // ended at least once: DrawAuto can draw it
    GLenum mode = GL_POINTS;    // primitive mode it was begun with
    unsigned program = 0;       // serial of the capturing shader object
    unsigned serials[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    UINT offsets[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    VeQuerySpan written;        // primitives written, for appending after it ended
    VeStreamOutSession* nextFree = nullptr;
};

// ---- the GL side of the pipeline ----

enum : uint32_t {
    VE_DIRTY_RASTERIZER = 1u << 0,
    VE_DIRTY_BLEND = 1u << 1,
    VE_DIRTY_DEPTH_STENCIL = 1u << 2,
    VE_DIRTY_SHADERS = 1u << 3,
    VE_DIRTY_LAYOUT = 1u << 4,
    VE_DIRTY_VERTEX_BUFFERS = 1u << 5,
    VE_DIRTY_INDEX_BUFFER = 1u << 6,
    VE_DIRTY_VIEWPORTS = 1u << 7,
    VE_DIRTY_SCISSORS = 1u << 8,
    VE_DIRTY_RESOURCES = 1u << 9,  // shader resources or samplers of a stage (stageDirty)
    VE_DIRTY_CONSTANTS = 1u << 10,  // constant buffers of a stage (constantDirty)
    VE_DIRTY_STREAM_OUT = 1u << 11,
    VE_DIRTY_ALL = 0xFFFu
};

constexpr unsigned kVeStages = 3;
constexpr unsigned kVeTextureUnits = 96;
constexpr unsigned kVeUniformBindings = kVeStages * D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;

struct VePipelineGL {
    explicit VePipelineGL(VeD3D10DeviceImpl* device);
    ~VePipelineGL();

    VeD3D10DeviceImpl* device;

    // What changed since the last draw.
    uint32_t dirty = VE_DIRTY_ALL;
    uint16_t vertexBufferDirty = 0xFFFF;
    uint8_t resourceDirty = 7;                        // per stage
    uint16_t constantDirty[kVeStages] = {0x3FFF, 0x3FFF, 0x3FFF};  // per stage and slot

    // GL objects.
    GLuint programPipeline = 0;
    GLuint vao = 0;
    GLuint zeroBuffer = 0;         // read by vertex slots with no buffer
    GLuint emptyFramebuffer = 0;   // bound while no render target or depth target is
    GLuint defaultSamplers[3] = {0, 0, 0};   // default, default comparison, texel fetch
    void (*polygonOffsetClamp)(GLfloat, GLfloat, GLfloat) = nullptr;

    // What GL has (valid while known).
    bool known = false;
    VeRasterizerGL raster{};
    VeBlendGL blend{};
    GLfloat blendColor[4] = {};
    bool sampleMaskOn = false;
    GLuint sampleMask = ~0u;
    VeDepthStencilGL depthStencil{};
    GLint stencilRef = 0;
    unsigned stageShader[kVeStages] = {};  // serial of the shader object at each GL stage
    GLuint stageProgram[kVeStages] = {};
    const struct VeShaderProgram* programs[kVeStages] = {};  // of the shader objects above
    unsigned unitView[kVeTextureUnits] = {};     // of the view on each texture unit: see ApplyResources
    unsigned unitSampler[kVeTextureUnits] = {};  // (serial + 2) * 2 + comparison; 1 to 3 for the defaults
    unsigned uniformBuffer[kVeUniformBindings] = {};
    // Zero-padded copies bound where a constant buffer is smaller than the
    // shader's declaration, so that reads past its end give 0.
    GLuint paddedBuffer[kVeUniformBindings] = {};
    unsigned clipDistances = ~0u;  // GL_CLIP_DISTANCEi enabled below this
    UINT paddedSize[kVeUniformBindings] = {};
    unsigned layout = 0;           // serial of the input layout the attributes follow
    uint32_t enabledAttributes = 0;
    struct VertexSlot {
        unsigned buffer;
        UINT offset, stride, divisor;
    } vertexSlots[D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    unsigned indexBuffer = 0;
    D3D10_VIEWPORT viewports[D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT viewportCount = 0;
    D3D10_RECT scissors[D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT scissorCount = 0;
    bool colorWrites = true;       // a pixel shader is bound

    // Derived from the bound shaders at the last apply.
    bool drawable = false;         // a vertex program is bound
    bool streamOut = false;        // the bound geometry shader streams out
    bool streamOutFromVertex = false;
    GLenum streamOutMode = GL_POINTS;  // for a geometry program
    const UINT* streamOutStrides = nullptr;
    unsigned streamOutProgram = 0;

    // Stream output.
    VeStreamOutSession* session = nullptr;  // the capture now begun, if any
    VeStreamOutSession* freeSessions = nullptr;
    std::vector<VeStreamOutSession*> sessions;

    // Queries.
    VeQueryChannelState channels[VE_QC_COUNT];

    // State-object cache: description bytes to the live object.
    std::unordered_map<std::string, ID3D10DeviceChild*> states;

    // Brings GL up to the bound state; false when the draw cannot be made.
    bool Prepare() {
        VePipelineState& s = device->state;
        if (dirty | s.vs.dirty | s.gs.dirty | s.ps.dirty) return Apply();
        return drawable;
    }
    bool Apply();
    void ApplyFull();
    // Stream output around a draw of the given GL mode.
    void BeginCapture(GLenum drawMode);
    void PauseCapture() {
        if (capturing) {
            glPauseTransformFeedback();
            capturing = false;
        }
    }
    bool capturing = false;
    void EndSession();
    void ReleaseSession(VeStreamOutSession* s);
    // Predication around a draw: false when the draw is skipped here.
    bool BeginPredicated();
    bool predicated = false;

    // Query channels.
    void BeginSpan(VeQuerySpan& span);
    void EndSpan(VeQuerySpan& span);
    void ClearSpan(VeQuerySpan& span);
    // Segment results: false while any is not ready (wait: block until they are).
    bool SpanResult(const VeQuerySpan& span, bool wait, uint64_t* sum);

private:
    void StartSegment(VeQueryChannel channel);
    void ApplyShaders();
    void ApplyRasterizer();
    void ApplyBlend();
    void ApplyDepthStencil();
    void ApplyLayout();
    void ApplyVertexBuffers();
    void ApplyIndexBuffer();
    void ApplyViewports();
    void ApplyScissors();
    void ApplyResources(unsigned stage);
    void ApplyConstants(unsigned stage);
    void PadShortConstants();
    void ApplyStreamOut();
};

inline VePipelineGL& VePipeline(VeD3D10DeviceImpl* device) {
    if (!device->pipeline.gl) device->pipeline.gl = new VePipelineGL(device);
    return *device->pipeline.gl;
}

// GL query target of a channel.
GLenum VeChannelTarget(VeQueryChannel channel);
// Vertices DrawAuto draws from what stream output wrote into the buffer, when
// it cannot draw the capture as it is (true, with the count).
bool VeDrawAutoCount(VePipelineGL& p, VeBuffer* b, UINT iaOffset, UINT iaStride, GLsizei* count);

// GL primitive mode of a topology (kVeNoMode for none: GL_POINTS is 0).
constexpr GLenum kVeNoMode = 0xFFFFFFFFu;
GLenum VeTopologyMode(D3D10_PRIMITIVE_TOPOLOGY topology);
