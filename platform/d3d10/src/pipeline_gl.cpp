// The GL side of the bound pipeline: before a draw, the parts of the bound
// state that changed are brought to GL, each GL call only where GL holds a
// different value. Caches name objects by their serial numbers, which are
// never reused, so a deleted object whose GL name comes back is never taken
// for the one still bound. Stream output runs as transform-feedback captures.
#include <cstring>
#include "pipeline_impl.h"
#include "shader_objects.h"

namespace {

// The downcasts here and below go unchecked, so they hold only while each bound interface is one
// of the layer's own objects.
VeBuffer* AsBuffer(ID3D10Buffer* b) { return static_cast<VeBuffer*>(b); }
// 0 stands for "no buffer", so an empty slot compares like any other value in the caches.
unsigned SerialOf(ID3D10Buffer* b) { return b ? AsBuffer(b)->Serial() : 0u; }

// The stage tells which class the object is, not where it runs: the cast goes back through the
// interface the pointer came from, so a wrong number gives a wrong cast. A stream-output shader
// run as the vertex stage must therefore still be passed as 1. The result points into the shader
// object and is valid only as long as that object.
const VeShaderProgram* ProgramOf(ID3D10DeviceChild* shader, unsigned stage) {
    if (!shader) return nullptr;
    switch (stage) {
        case 0: return &static_cast<VeVertexShader*>(static_cast<ID3D10VertexShader*>(shader))->program;
        case 1: return &static_cast<VeGeometryShader*>(static_cast<ID3D10GeometryShader*>(shader))->program;
        default: return &static_cast<VePixelShader*>(static_cast<ID3D10PixelShader*>(shader))->program;
    }
}

VeGeometryShader* GeometryOf(ID3D10DeviceChild* shader) {
    return shader ? static_cast<VeGeometryShader*>(static_cast<ID3D10GeometryShader*>(shader)) : nullptr;
}

// Takes the same kind of stage number as ProgramOf, with the same condition on it. 0 means no
// shader, which lets ApplyShaders compare an empty stage without a special case.
unsigned ChildSerial(ID3D10DeviceChild* shader, unsigned stage) {
    if (!shader) return 0;
    switch (stage) {
        case 0: return static_cast<VeVertexShader*>(static_cast<ID3D10VertexShader*>(shader))->Serial();
        case 1: return static_cast<VeGeometryShader*>(static_cast<ID3D10GeometryShader*>(shader))->Serial();
        default: return static_cast<VePixelShader*>(static_cast<ID3D10PixelShader*>(shader))->Serial();
    }
}

void Enable(GLenum cap, bool on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// The Direct3D 10 name of the dimension a GL texture target reads.
const char* TargetName(GLenum target) {
    switch (target) {
    case GL_TEXTURE_BUFFER: return "BUFFER";
    case GL_TEXTURE_2D: return "TEXTURE2D";
    case GL_TEXTURE_2D_ARRAY: return "TEXTURE2DARRAY";
    case GL_TEXTURE_2D_MULTISAMPLE: return "TEXTURE2DMS";
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: return "TEXTURE2DMSARRAY";
    case GL_TEXTURE_3D: return "TEXTURE3D";
    case GL_TEXTURE_CUBE_MAP: return "TEXTURECUBE";
    default: return "other";
    }
}

// Vertices one primitive of a transform-feedback mode holds.
GLuint VerticesPerPrimitive(GLenum mode) { return mode == GL_TRIANGLES ? 3 : mode == GL_LINES ? 2 : 1; }

// Transform-feedback mode that captures what a draw mode produces.
GLenum CaptureMode(GLenum drawMode) {
    // Transform feedback takes only points, lines or triangles and writes strips out as separate
    // primitives. A triangle strip of 5 vertices is thus captured as 3 triangles, 9 vertices.
    // Adjacent vertices are not captured, so the adjacency modes join the plain ones.
    switch (drawMode) {
        case GL_LINES:
        case GL_LINE_STRIP:
        case GL_LINES_ADJACENCY:
        case GL_LINE_STRIP_ADJACENCY:
            return GL_LINES;
        case GL_TRIANGLES:
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLES_ADJACENCY:
        case GL_TRIANGLE_STRIP_ADJACENCY:
            return GL_TRIANGLES;
    }
    return GL_POINTS;
}

// A geometry shader's output type is fixed by its declaration, so the draw's topology plays no
// part here. Strips come out as separate lines or triangles, as in CaptureMode.
GLenum GeometryOutputMode(uint32_t topology) {
    switch (topology) {
        case D3D10_PRIMITIVE_TOPOLOGY_LINELIST:
        case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP:
            return GL_LINES;
        case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
            return GL_TRIANGLES;
    }
    return GL_POINTS;
}

}  // namespace

// An undefined or unlisted topology gives kVeNoMode, which callers have to test for before handing
// the value to GL.
GLenum VeTopologyMode(D3D10_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
        case D3D10_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
        case D3D10_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
        case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
        case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST: return GL_TRIANGLES;
        case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ: return GL_LINES_ADJACENCY;
        case D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ: return GL_LINE_STRIP_ADJACENCY;
        case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ: return GL_TRIANGLES_ADJACENCY;
        case D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ: return GL_TRIANGLE_STRIP_ADJACENCY;
        default: return kVeNoMode;
    }
}

// ---- lifetime ----

VePipelineGL::VePipelineGL(VeD3D10DeviceImpl* d) : device(d) {}

// Captures and queries are ended before their GL objects are deleted. The GL names are deleted
// here directly, so the context that owns them must be current.
VePipelineGL::~VePipelineGL() {
    for (GLuint& b : paddedBuffer)
        if (b) glDeleteBuffers(1, &b);
    // EndSession touches the span of the running capture, so it has to come before the loop that
    // clears and deletes the sessions.
    PauseCapture();
    EndSession();
    // This list holds each session made, in use or free, so the free list needs no walk of its
    // own.
    for (VeStreamOutSession* s : sessions) {
        ClearSpan(s->written);
        glDeleteTransformFeedbacks(1, &s->tfo);
        delete s;
    }
    for (VeQueryChannelState& c : channels) {
        // A channel's place in the array is its VeQueryChannel value, which gives the target of
        // the query still open.
        if (c.current) glEndQuery(VeChannelTarget((VeQueryChannel)(&c - channels)));
        for (VeQuerySegment* seg : c.all) {
            glDeleteQueries(1, &seg->name);
            delete seg;
        }
    }
    glDeleteSamplers(3, defaultSamplers);
    if (programPipeline) glDeleteProgramPipelines(1, &programPipeline);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (emptyFramebuffer) {
        // Deleting a bound framebuffer makes GL fall back to 0. The device's cache has to follow,
        // or a later bind could be skipped on the strength of a name that is gone.
        if (device->gl.drawFramebuffer == emptyFramebuffer) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            device->gl.drawFramebuffer = 0;
        }
        glDeleteFramebuffers(1, &emptyFramebuffer);
    }
    if (zeroBuffer) glDeleteBuffers(1, &zeroBuffer);
}

// Clearing the pointer makes a second Reset harmless, since deleting null does nothing.
void VePipelineGLOwner::Reset() {
    delete gl;
    gl = nullptr;
}

// Drops the buffer's reference, so that a finished capture nobody else needs can be reused.
VeStreamOutFill::~VeStreamOutFill() {
    if (session) session->pipeline->ReleaseSession(session);
}

// ---- applying the bound state ----

// Everything GL holds is unknown (first draw, another device used the context,
// or the state was cleared): the next apply sets it all.
void VePipelineGL::ApplyFull() {
    // The GL objects are made once, on the first call, with programPipeline as the mark. Later
    // calls only forget what is cached and bind these objects again.
    if (!programPipeline) {
        glCreateProgramPipelines(1, &programPipeline);
        glCreateVertexArrays(1, &vao);
        // Backs the vertex slots that have no buffer. ApplyVertexBuffers binds it with stride 0,
        // so each vertex reads the same start of it and its small size is enough.
        static const unsigned char zeros[64] = {};
        glCreateBuffers(1, &zeroBuffer);
        glNamedBufferStorage(zeroBuffer, sizeof(zeros), zeros, 0);
        // Entries 0 and 1 are the default sampler without and with comparison. ApplyResources
        // picks between them when a sampler slot is empty.
        VeSamplerGL s = VeTranslate(VeDefaultSamplerDesc());
        defaultSamplers[0] = VeMakeSampler(s, false);
        defaultSamplers[1] = VeMakeSampler(s, true);
        // Units that only fetch texels still need filters that leave integer
        // textures complete: GL's default linear ones make them read 0.
        s.minFilter = GL_NEAREST_MIPMAP_NEAREST;
        s.magFilter = GL_NEAREST;
        defaultSamplers[2] = VeMakeSampler(s, false);
        polygonOffsetClamp = (void (*)(GLfloat, GLfloat, GLfloat))eglGetProcAddress("glPolygonOffsetClamp");
    }
    // A program set with glUseProgram takes precedence over the bound program pipeline, so it has
    // to be cleared for the pipeline's stages to run.
    glUseProgram(0);
    glBindProgramPipeline(programPipeline);
    glBindVertexArray(vao);
    // Direct3D takes flat-shaded values from a primitive's first vertex, while GL's default is the
    // last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    device->ApplyRenderTargets();
    // With known false, the Apply methods that compare values send them even where the cached copy
    // matches, because that copy may no longer describe GL.
    known = false;
    dirty = VE_DIRTY_ALL;
    // One bit for each of the 16 vertex buffer slots; the masks below likewise cover the three
    // stages and the 14 constant buffer slots of each stage.
    vertexBufferDirty = 0xFFFF;
    resourceDirty = 7;
    for (uint16_t& c : constantDirty) c = 0x3FFF;
    for (unsigned stage = 0; stage < kVeStages; ++stage) {
        // All ones marks a cache entry as unknown. 0 would not do, as it means "nothing bound" and
        // an empty stage or slot would then be skipped while GL still held an old object.
        stageShader[stage] = ~0u;
        stageProgram[stage] = ~0u;
        programs[stage] = nullptr;
    }
    for (unsigned& u : unitView) u = ~0u;
    for (unsigned& u : unitSampler) u = ~0u;
    for (unsigned& u : uniformBuffer) u = ~0u;
    clipDistances = ~0u;
    layout = ~0u;
    // The real enables are unknown here; ApplyLayout sets all 16 while known is false, so this
    // value is not relied on.
    enabledAttributes = 0;
    for (VertexSlot& v : vertexSlots) v = {~0u, 0, 0, ~0u};
    indexBuffer = ~0u;
    // These flags are what asked for the full apply. Left set, they would cause another one at
    // each draw.
    device->state.vs.dirty = device->state.gs.dirty = device->state.ps.dirty = false;
}

// Brings GL up to date for one draw and returns whether there is a vertex program to draw with.
// The order matters: ApplyShaders may mark blend and resources dirty, so it runs before both, and
// PadShortConstants replaces bindings that ApplyConstants has just made.
bool VePipelineGL::Apply() {
    VePipelineState& s = device->state;
    if (s.vs.dirty || s.gs.dirty || s.ps.dirty) ApplyFull();
    if (dirty & VE_DIRTY_SHADERS) ApplyShaders();
    if (dirty & VE_DIRTY_RASTERIZER) ApplyRasterizer();
    if (dirty & VE_DIRTY_BLEND) ApplyBlend();
    if (dirty & VE_DIRTY_DEPTH_STENCIL) ApplyDepthStencil();
    if (dirty & VE_DIRTY_LAYOUT) ApplyLayout();
    if (dirty & VE_DIRTY_VERTEX_BUFFERS) ApplyVertexBuffers();
    if (dirty & VE_DIRTY_INDEX_BUFFER) ApplyIndexBuffer();
    if (dirty & VE_DIRTY_VIEWPORTS) ApplyViewports();
    if (dirty & VE_DIRTY_SCISSORS) ApplyScissors();
    if (dirty & VE_DIRTY_CONSTANTS) {
        for (unsigned stage = 0; stage < kVeStages; ++stage)
            if (constantDirty[stage]) ApplyConstants(stage);
    }
    if (dirty & VE_DIRTY_RESOURCES) {
        for (unsigned stage = 0; stage < kVeStages; ++stage)
            if (resourceDirty & (1u << stage)) ApplyResources(stage);
    }
    // Not tied to a dirty bit, because a buffer's contents can change while its binding stays the
    // same.
    PadShortConstants();
    if (dirty & VE_DIRTY_STREAM_OUT) ApplyStreamOut();
    // Cleared only at the end, so the bits ApplyShaders added have been dealt with in this same
    // pass.
    dirty = 0;
    known = true;
    return drawable;
}

// Compares serials first and GL names second: a new shader object always refreshes programs[] and
// the resources, but the stage is set again only when the program name differs. It also works out
// what later steps depend on: clip distances, colour writes and the stream-output setup.
void VePipelineGL::ApplyShaders() {
    VePipelineState& s = device->state;
    VeGeometryShader* gs = GeometryOf(s.gs.shader);
    // The shader object at each GL stage; a stream-output shader made from
    // vertex-shader byte code runs as the vertex stage.
    ID3D10DeviceChild* at[kVeStages] = {s.vs.shader, s.gs.shader, s.ps.shader};
    // Which kind of object sits at each GL stage, for the casts in ProgramOf and ChildSerial.
    // Below, the vertex stage can hold a geometry shader object, and its entry becomes 1.
    unsigned from[kVeStages] = {0, 1, 2};
    if (gs && gs->fromVertexShader && s.vs.shader) {
        at[0] = s.gs.shader;
        from[0] = 1;
        // The same object must not also run as the geometry stage.
        at[1] = nullptr;
    }
    static const GLbitfield bits[kVeStages] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
    for (unsigned stage = 0; stage < kVeStages; ++stage) {
        unsigned serial = ChildSerial(at[stage], from[stage]);
        if (serial == stageShader[stage]) continue;
        const VeShaderProgram* program = ProgramOf(at[stage], from[stage]);
        programs[stage] = program;
        GLuint name = program ? program->program : 0;
        if (name != stageProgram[stage]) glUseProgramStages(programPipeline, bits[stage], name);
        stageShader[stage] = serial;
        stageProgram[stage] = name;
        // Texture units and their targets come from the program, so a new one needs its resources
        // looked up again even if no view was changed.
        resourceDirty |= 1u << stage;
        dirty |= VE_DIRTY_RESOURCES;
    }
    // Clip distances come from the last stage before rasterization: the geometry program if there
    // is one, else the vertex program.
    const VeShaderProgram* last = programs[1] ? programs[1] : programs[0];
    const unsigned clip = last ? last->clipDistances : 0;
    if (clip != clipDistances) {
        // A program with 3 clip distances turns on 0 to 2 and turns off 3 to 7. An enabled
        // distance the shader does not write would clip by an undefined value.
        for (unsigned i = 0; i < 8; ++i) {
            if (i < clip) glEnable(GL_CLIP_DISTANCE0 + i);
            else glDisable(GL_CLIP_DISTANCE0 + i);
        }
        clipDistances = clip;
    }
    // Both tests count: a bound shader may have no GL program, and a vertex stage filled from
    // elsewhere still needs a bound vertex shader.
    drawable = s.vs.shader != nullptr && stageProgram[0] != 0;
    bool writes = s.ps.shader != nullptr;
    // The colour masks depend on whether a pixel shader is bound, so a change here makes
    // ApplyBlend run although the blend state is the same.
    if (writes != colorWrites) {
        colorWrites = writes;
        dirty |= VE_DIRTY_BLEND;
    }
    bool so = gs && gs->streamOutput;
    // Keyed by the shader's serial, with 0 for no stream output. BeginCapture compares this number
    // with the one the running capture was started with.
    unsigned program = so ? gs->Serial() : 0;
    if (program != streamOutProgram) {
        streamOut = so;
        streamOutFromVertex = so && gs->fromVertexShader;
        streamOutMode = so ? GeometryOutputMode(gs->program.shader.gsOutputTopology) : GL_POINTS;
        // Points into the shader object, or is null without stream output, so it may be read only
        // while streamOut is set.
        streamOutStrides = so ? gs->slotStrides : nullptr;
        streamOutProgram = program;
    }
}

void VePipelineGL::ApplyRasterizer() {
    VePipelineState& s = device->state;
    // Translated once, on first use, and shared by all pipelines.
    static const VeRasterizerGL defaults = VeTranslate(VeDefaultRasterizerDesc());
    const VeRasterizerGL& r =
        s.rasterizerState ? static_cast<VeRasterizerStateGL*>(s.rasterizerState)->gl : defaults;
    VeRasterizerGL& c = raster;
    bool all = !known;
    if (all || r.polygonMode != c.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, r.polygonMode);
    if (all || r.cull != c.cull) Enable(GL_CULL_FACE, r.cull);
    if (all || r.cullFace != c.cullFace) glCullFace(r.cullFace);
    if (all || r.frontFace != c.frontFace) glFrontFace(r.frontFace);
    if (all || r.offset != c.offset) {
        Enable(GL_POLYGON_OFFSET_FILL, r.offset);
        Enable(GL_POLYGON_OFFSET_LINE, r.offset);
        Enable(GL_POLYGON_OFFSET_POINT, r.offset);
    }
    // The values are sent only while offset is on, yet the cache takes them over even when it is
    // off. Turning it on therefore has to send them regardless: a state with offset off and factor
    // 2, followed by one with offset on and factor 2, compares equal though GL never got the 2.
    if (r.offset && (all || !c.offset || r.units != c.units || r.factor != c.factor || r.clamp != c.clamp)) {
        if (polygonOffsetClamp)
            polygonOffsetClamp(r.factor, r.units, r.clamp);
        else
            glPolygonOffset(r.factor, r.units);
    }
    if (all || r.depthClamp != c.depthClamp) Enable(GL_DEPTH_CLAMP, r.depthClamp);
    if (all || r.multisample != c.multisample) Enable(GL_MULTISAMPLE, r.multisample);
    if (all || r.lineSmooth != c.lineSmooth) Enable(GL_LINE_SMOOTH, r.lineSmooth);
    // The scissor test is compared with the device's cache and not with raster, so changes the
    // device records there are taken into account. The depth mask, stencil write mask and colour
    // masks are handled the same way.
    VeGLStateCache& g = device->gl;
    if (all || r.scissor != g.scissorTest) {
        Enable(GL_SCISSOR_TEST, r.scissor);
        g.scissorTest = r.scissor;
    }
    c = r;
}

// Sends the blend state together with the blend factor and sample mask, which Direct3D binds along
// with it.
void VePipelineGL::ApplyBlend() {
    VePipelineState& s = device->state;
    static const VeBlendGL defaults = VeTranslate(VeDefaultBlendDesc());
    const VeBlendGL& b = s.blendState ? static_cast<VeBlendStateGL*>(s.blendState)->gl : defaults;
    VeBlendGL& c = blend;
    bool all = !known;
    if (all || b.alphaToCoverage != c.alphaToCoverage) Enable(GL_SAMPLE_ALPHA_TO_COVERAGE, b.alphaToCoverage);
    for (GLuint i = 0; i < 8; ++i) {
        if (all || b.enable[i] != c.enable[i]) {
            if (b.enable[i])
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
        }
    }
    if (all || b.src != c.src || b.dst != c.dst || b.srcAlpha != c.srcAlpha || b.dstAlpha != c.dstAlpha)
        glBlendFuncSeparate(b.src, b.dst, b.srcAlpha, b.dstAlpha);
    if (all || b.op != c.op || b.opAlpha != c.opAlpha) glBlendEquationSeparate(b.op, b.opAlpha);
    // Without a pixel shader nothing reaches the render targets.
    VeGLStateCache& g = device->gl;
    // Stays true only if all four channels of all eight targets are written; a single masked
    // channel makes it false.
    bool allOn = true;
    for (GLuint i = 0; i < 8; ++i) {
        GLboolean m[4];
        for (int k = 0; k < 4; ++k) {
            m[k] = colorWrites ? b.mask[i][k] : GL_FALSE;
            allOn = allOn && m[k];
        }
        if (all || std::memcmp(m, g.colorMask[i], sizeof(m)) != 0) {
            glColorMaski(i, m[0], m[1], m[2], m[3]);
            std::memcpy(g.colorMask[i], m, sizeof(m));
        }
    }
    g.colorMaskAll = allOn;
    c = b;
    if (all || std::memcmp(blendColor, s.blendFactor, sizeof(blendColor)) != 0) {
        glBlendColor(s.blendFactor[0], s.blendFactor[1], s.blendFactor[2], s.blendFactor[3]);
        std::memcpy(blendColor, s.blendFactor, sizeof(blendColor));
    }
    // A mask of all ones excludes no sample, so GL's sample mask is simply turned off for it.
    bool maskOn = s.sampleMask != 0xFFFFFFFFu;
    if (all || maskOn != sampleMaskOn) Enable(GL_SAMPLE_MASK, maskOn);
    // As with the polygon offset, the value is not sent while the mask is off, so turning it on
    // sends it again.
    if (maskOn && (all || !sampleMaskOn || s.sampleMask != sampleMask)) glSampleMaski(0, s.sampleMask);
    sampleMaskOn = maskOn;
    sampleMask = s.sampleMask;
}

// Sends only what differs, with the two faces compared separately. The stencil reference belongs
// to the bound state and not to the state object, so it is cached on its own.
void VePipelineGL::ApplyDepthStencil() {
    VePipelineState& s = device->state;
    static const VeDepthStencilGL defaults = VeTranslate(VeDefaultDepthStencilDesc());
    const VeDepthStencilGL& d =
        s.depthStencilState ? static_cast<VeDepthStencilStateGL*>(s.depthStencilState)->gl : defaults;
    VeDepthStencilGL& c = depthStencil;
    VeGLStateCache& g = device->gl;
    bool all = !known;
    if (all || d.depthTest != c.depthTest) Enable(GL_DEPTH_TEST, d.depthTest);
    if (all || d.depthWrite != g.depthMask) {
        glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
        g.depthMask = d.depthWrite;
    }
    if (all || d.depthFunc != c.depthFunc) glDepthFunc(d.depthFunc);
    if (all || d.stencilTest != c.stencilTest) Enable(GL_STENCIL_TEST, d.stencilTest);
    if (all || d.writeMask != g.stencilWriteMask) {
        glStencilMask(d.writeMask);
        g.stencilWriteMask = d.writeMask;
    }
    // Only the low 8 bits count: a reference of 0x1FF acts as 0xFF.
    GLint ref = (GLint)(s.stencilRef & 0xFF);
    static const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) {
        // GL takes function, reference and read mask in one call, so a change in any of them sends
        // all three. The reference and mask are common to both faces, so a change there resends
        // both.
        if (all || d.func[f] != c.func[f] || d.readMask != c.readMask || ref != stencilRef)
            glStencilFuncSeparate(faces[f], d.func[f], ref, d.readMask);
        if (all || d.fail[f] != c.fail[f] || d.depthFail[f] != c.depthFail[f] || d.pass[f] != c.pass[f])
            glStencilOpSeparate(faces[f], d.fail[f], d.depthFail[f], d.pass[f]);
    }
    c = d;
    stencilRef = ref;
}

// Puts the layout into the vertex array object: formats and slots by attribute, step rates by
// slot. The buffers are left to ApplyVertexBuffers, so changing the layout alone does not rebind
// them.
void VePipelineGL::ApplyLayout() {
    VePipelineState& s = device->state;
    VeInputLayout* l = s.inputLayout ? static_cast<VeInputLayout*>(s.inputLayout) : nullptr;
    unsigned serial = l ? l->Serial() : 0;
    if (serial == layout) return;
    layout = serial;
    uint32_t enabled = 0;
    UINT divisors[D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    if (l) {
        for (const VeVertexAttribute& a : l->attributes) {
            if (a.integer)
                glVertexArrayAttribIFormat(vao, a.location, a.size, a.type, a.offset);
            else
                glVertexArrayAttribFormat(vao, a.location, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE,
                                          a.offset);
            glVertexArrayAttribBinding(vao, a.location, a.slot);
            enabled |= 1u << a.location;
            // GL keeps the divisor on the buffer binding, not on the attribute. Attributes that
            // share a slot share it, and the last one listed sets it.
            divisors[a.slot] = a.divisor;
        }
    }
    for (GLuint i = 0; i < 16; ++i) {
        uint32_t bit = 1u << i;
        // Going from attributes 0 and 1 to 0 and 2 touches only 1 and 2. While known is false no
        // bit can be trusted, so each attribute is set one way or the other.
        if ((enabled & bit) == (enabledAttributes & bit) && known) continue;
        if (enabled & bit)
            glEnableVertexArrayAttrib(vao, i);
        else
            glDisableVertexArrayAttrib(vao, i);
    }
    enabledAttributes = enabled;
    for (GLuint slot = 0; slot < D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
        // ApplyFull puts all ones here, which makes the first pass set the divisor of each slot,
        // used or not.
        if (vertexSlots[slot].divisor != divisors[slot]) {
            glVertexArrayBindingDivisor(vao, slot, divisors[slot]);
            vertexSlots[slot].divisor = divisors[slot];
        }
    }
}

void VePipelineGL::ApplyVertexBuffers() {
    VePipelineState& s = device->state;
    for (GLuint slot = 0; slot < D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
        if (!(vertexBufferDirty & (1u << slot))) continue;
        VertexSlot& c = vertexSlots[slot];
        VeBuffer* b = s.vertexBuffers[slot] ? AsBuffer(s.vertexBuffers[slot]) : nullptr;
        // A slot without a buffer reads zeros.
        unsigned serial = b && b->name ? b->Serial() : 0;
        // Without a buffer, offset and stride count as 0 whatever was bound with it, so the zero
        // buffer is read from its start and changes to them cause no GL call.
        UINT offset = serial ? s.offsets[slot] : 0;
        UINT stride = serial ? s.strides[slot] : 0;
        if (serial != c.buffer || offset != c.offset || stride != c.stride) {
            glVertexArrayVertexBuffer(vao, slot, serial ? b->name : zeroBuffer, offset, (GLsizei)stride);
            c.buffer = serial;
            c.offset = offset;
            c.stride = stride;
        }
    }
    vertexBufferDirty = 0;
}

void VePipelineGL::ApplyIndexBuffer() {
    VePipelineState& s = device->state;
    VeBuffer* b = s.indexBuffer ? AsBuffer(s.indexBuffer) : nullptr;
    unsigned serial = b && b->name ? b->Serial() : 0;
    // The element buffer is part of the vertex array object, so this cache holds only as long as
    // that object's binding is changed here alone.
    if (serial != indexBuffer) {
        glVertexArrayElementBuffer(vao, serial ? b->name : 0);
        indexBuffer = serial;
    }
}

void VePipelineGL::ApplyViewports() {
    VePipelineState& s = device->state;
    for (UINT i = 0; i < s.numViewports; ++i) {
        const D3D10_VIEWPORT& v = s.viewports[i];
        // Entries beyond the last count are sent again. Going from 2 viewports to 1 and back
        // resends the second, even if it is unchanged.
        if (known && i < viewportCount && std::memcmp(&v, &viewports[i], sizeof(v)) == 0) continue;
        // With the upper-left clip origin, Direct3D's top-left viewport maps unchanged.
        glViewportIndexedf(i, (GLfloat)v.TopLeftX, (GLfloat)v.TopLeftY, (GLfloat)v.Width, (GLfloat)v.Height);
        glDepthRangeIndexed(i, v.MinDepth, v.MaxDepth);
        viewports[i] = v;
    }
    viewportCount = s.numViewports;
}

void VePipelineGL::ApplyScissors() {
    VePipelineState& s = device->state;
    for (UINT i = 0; i < s.numScissors; ++i) {
        const D3D10_RECT& r = s.scissors[i];
        if (known && i < scissorCount && std::memcmp(&r, &scissors[i], sizeof(r)) == 0) continue;
        // GL rejects a negative width or height and would keep the old rectangle. A reversed one,
        // such as left 10 and right 4, becomes width 0 and lets nothing through.
        glScissorIndexed(i, r.left, r.top, r.right > r.left ? r.right - r.left : 0,
                         r.bottom > r.top ? r.bottom - r.top : 0);
        scissors[i] = r;
    }
    scissorCount = s.numScissors;
}

// Visits only the slots marked for the stage. The binding number combines stage and slot, so the
// stages never share one. A binding holding a padded copy matches no serial here, so the real
// buffer is bound and PadShortConstants decides anew.
void VePipelineGL::ApplyConstants(unsigned stage) {
    VePipelineState& s = device->state;
    const VeStageBindings& b = stage == 0 ? s.vs : stage == 1 ? s.gs : s.ps;
    uint16_t mask = constantDirty[stage];
    for (unsigned slot = 0; slot < D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++slot) {
        if (!(mask & (1u << slot))) continue;
        VeBuffer* buffer = b.constantBuffers[slot] ? AsBuffer(b.constantBuffers[slot]) : nullptr;
        unsigned serial = buffer && buffer->name ? buffer->Serial() : 0;
        unsigned binding = VeShaderInternal::UniformBlockBinding((VeShaderContainer::Stage)stage, slot);
        if (uniformBuffer[binding] != serial) {
            glBindBufferBase(GL_UNIFORM_BUFFER, binding, serial ? buffer->name : 0);
            uniformBuffer[binding] = serial;
        }
    }
    constantDirty[stage] = 0;
}

// Direct3D 10 reads 0 past the end of a constant buffer smaller than the
// shader declares; GL leaves such reads undefined. Such a buffer is copied,
// at every draw, into one of the declared size whose tail is zero.
void VePipelineGL::PadShortConstants() {
    // Differs from all ones, which means unknown, and from 0, which means nothing bound.
    constexpr unsigned kPadded = ~0u - 1;   // uniformBuffer[] of a binding holding a padded copy
    VePipelineState& s = device->state;
    for (unsigned stage = 0; stage < kVeStages; ++stage) {
        if (!programs[stage]) continue;
        for (const VeShaderInternal::GlslUniformBlock& ub : programs[stage]->glsl.uniformBlocks) {
            if (ub.binding >= kVeUniformBindings || ub.slot >= D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) continue;
            // The stage is taken from the binding number, not from the loop. For a stream-output
            // shader running as the vertex stage the two could differ, and the binding tells whose
            // constant buffers the block reads.
            const unsigned from = ub.binding / VeShaderInternal::kConstantBufferSlots;
            const VeStageBindings& b = from == 0 ? s.vs : from == 1 ? s.gs : s.ps;
            VeBuffer* buffer = b.constantBuffers[ub.slot] ? AsBuffer(b.constantBuffers[ub.slot]) : nullptr;
            const bool shortBuffer = buffer && buffer->name && buffer->desc.ByteWidth < ub.size;
            if (!shortBuffer) {
                // A shader change can make the padding unnecessary without marking any constant
                // slot dirty. ApplyConstants would not run then, so the real buffer is put back
                // here.
                if (uniformBuffer[ub.binding] == kPadded) {
                    const unsigned serial = buffer && buffer->name ? buffer->Serial() : 0;
                    glBindBufferBase(GL_UNIFORM_BUFFER, ub.binding, serial ? buffer->name : 0);
                    uniformBuffer[ub.binding] = serial;
                }
                continue;
            }
            GLuint& padded = paddedBuffer[ub.binding];
            // A copy only grows. Its size can therefore exceed what the present shader declares,
            // which is why the clear below runs to paddedSize and not to ub.size.
            if (paddedSize[ub.binding] < ub.size) {
                if (padded) glDeleteBuffers(1, &padded);
                glCreateBuffers(1, &padded);
                glNamedBufferData(padded, ub.size, nullptr, GL_DYNAMIC_DRAW);
                paddedSize[ub.binding] = ub.size;
            }
            const GLuint zero = 0;
            // The clear works in 4-byte units, so the split must be a multiple of 4. With a
            // 40-byte buffer and a 64-byte block, bytes 40 to 63 are cleared and bytes 0 to 39
            // copied.
            const UINT used = buffer->desc.ByteWidth & ~3u;
            glClearNamedBufferSubData(padded, GL_R32UI, used, paddedSize[ub.binding] - used, GL_RED_INTEGER,
                                      GL_UNSIGNED_INT, &zero);
            glCopyNamedBufferSubData(buffer->name, padded, 0, 0, used);
            glBindBufferBase(GL_UNIFORM_BUFFER, ub.binding, padded);
            uniformBuffer[ub.binding] = kPadded;
        }
    }
}

void VePipelineGL::ApplyResources(unsigned stage) {
    // Cleared even when the stage has no program: nothing is lost, as ApplyShaders sets the bit
    // again once a program arrives.
    resourceDirty &= ~(1u << stage);
    const VeShaderProgram* program = programs[stage];
    if (!program) return;
    VePipelineState& s = device->state;
    const VeStageBindings& b = stage == 0 ? s.vs : stage == 1 ? s.gs : s.ps;
    for (size_t i = 0; i < program->glsl.textureUnits.size(); ++i) {
        const VeShaderInternal::GlslTextureUnit& u = program->glsl.textureUnits[i];
        // Units past the cache arrays are left alone, which keeps the indexing below in range.
        if (u.unit >= kVeTextureUnits) continue;
        auto* view = u.textureSlot < D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT
                         ? static_cast<VeShaderResourceView*>(b.views[u.textureSlot])
                         : nullptr;
        // The serial, doubled, and 1 where the unit reads the view under
        // another target than its own.
        const GLenum declared = i < program->unitTargets.size() ? program->unitTargets[i] : 0;
        // A program that lists no target for the unit gives 0, and the view is then taken as it
        // is.
        const bool mismatch = view && declared && declared != view->image.target;
        // A view with serial 5 gives 10 under its own target and 11 under another, so moving
        // between the two rebinds the unit. The warning sits inside the same test and is not
        // repeated while the unit stays as it is.
        unsigned viewSerial = view ? view->Serial() * 2 + (mismatch ? 1 : 0) : 0;
        if (unitView[u.unit] != viewSerial) {
            if (mismatch)
                device->Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_EXECUTION,
                                D3D10_MESSAGE_ID_DEVICE_DRAW_VIEW_DIMENSION_MISMATCH,
                                "Draw: the shader resource view of %s shader slot %u is a %s view; the shader "
                                "declares a %s",
                                stage == 0 ? "vertex" : stage == 1 ? "geometry" : "pixel", u.textureSlot,
                                TargetName(view->image.target), TargetName(declared));
            glBindTextureUnit(u.unit, view ? (mismatch ? view->ImageFor(declared) : view->image.name) : 0);
            unitView[u.unit] = viewSerial;
        }
        // Default samplers are numbered 1 to 3, below every object's number.
        unsigned samplerSerial = 3;
        GLuint samplerName = defaultSamplers[2];
        if (u.samplerSlot < D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT) {
            if (auto* sampler = static_cast<VeSamplerStateGL*>(b.samplers[u.samplerSlot])) {
                // Shifted past the defaults: serial 1 gives 6, or 7 with comparison. The two forms
                // have separate GL samplers and so need separate numbers.
                samplerSerial = (sampler->Serial() + 2) * 2 + (u.comparison ? 1 : 0);
                samplerName = sampler->Name(u.comparison);
            } else {
                samplerSerial = u.comparison ? 2 : 1;
                samplerName = defaultSamplers[u.comparison ? 1 : 0];
            }
        }
        if (unitSampler[u.unit] != samplerSerial) {
            glBindSampler(u.unit, samplerName);
            unitSampler[u.unit] = samplerSerial;
        }
    }
}

// ---- stream output ----

void VePipelineGL::ApplyStreamOut() {
    // A capture whose targets are no longer the bound ones is over.
    if (!session) return;
    // Offsets are compared as they were requested. An append offset of -1 never ends the capture,
    // since going on where it stopped is just what it asks for.
    VePipelineState& s = device->state;
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) {
        if (session->serials[i] != SerialOf(s.soTargets[i]) ||
            (s.soTargets[i] && s.soOffsets[i] != (UINT)-1 && s.soOffsets[i] != session->offsets[i])) {
            EndSession();
            return;
        }
    }
}

// Finishes the capture for good, after which its primitive count can be read. Does nothing when
// there is none, so callers need not check.
void VePipelineGL::EndSession() {
    VeStreamOutSession* s = session;
    if (!s) return;
    PauseCapture();
    if (s->begun) {
        // glEndTransformFeedback works on the bound object, and a paused capture need not be
        // bound, so it is bound first.
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, s->tfo);
        glEndTransformFeedback();
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
        EndSpan(s->written);
        s->begun = false;
        // FillEnd reads the count only once this is set.
        s->ended = true;
    }
    session = nullptr;
    // Buffers that were filled still need the session for its count. It is kept until
    // ReleaseSession drops the last reference, and goes to the free list here only if none is
    // left.
    if (s->refs == 0) {
        s->nextFree = freeSessions;
        freeSessions = s;
    }
}

void VePipelineGL::ReleaseSession(VeStreamOutSession* s) {
    // The current session is not freed even at 0 references, as GL is still capturing with it;
    // EndSession puts it on the list later. That way it is listed once.
    if (--s->refs == 0 && s != session) {
        s->nextFree = freeSessions;
        freeSessions = s;
    }
}

namespace {

// Byte offset after what a finished capture wrote into a buffer.
UINT FillEnd(VePipelineGL& p, const VeStreamOutFill& fill) {
    // Without a finished capture the end is the offset the fill started at.
    if (!fill.session || !fill.session->ended) return fill.offset;
    uint64_t primitives = 0;
    // The count comes from a GL query, so asking for it may make the CPU wait for the GPU.
    p.SpanResult(fill.session->written, true, &primitives);
    // Computed in 64 bits. A fill from offset 32 with 2 triangles at stride 16 ends at 32 + 2 * 3
    // * 16 = 128.
    uint64_t end = fill.offset + primitives * VerticesPerPrimitive(fill.session->mode) * fill.stride;
    return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : (UINT)end;
}

}  // namespace

// Starts or resumes the capture for one draw. A capture stays open over several draws, paused in
// between, so their output follows on without reading any count. Apply has to run first, as it
// sets the stream-output fields and ends a capture whose targets changed.
void VePipelineGL::BeginCapture(GLenum drawMode) {
    if (!streamOut) return;
    VePipelineState& s = device->state;
    GLenum mode = streamOutFromVertex ? CaptureMode(drawMode) : streamOutMode;
    // GL can resume only with the program and primitive type the capture began with; otherwise a
    // new one is started below.
    if (session && session->begun && session->mode == mode && session->program == streamOutProgram) {
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, session->tfo);
        glResumeTransformFeedback();
        capturing = true;
        return;
    }
    // Another shader or primitive type into the same targets continues after
    // what the capture so far wrote, as a fresh one would with append offsets.
    bool continuing = session != nullptr;
    bool any = false;
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) any = any || s.soTargets[i];
    if (!any) return;
    // Must come before the offsets are computed, because FillEnd counts only captures that have
    // ended.
    if (continuing) EndSession();

    UINT offsets[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) {
        VeBuffer* b = s.soTargets[i] ? AsBuffer(s.soTargets[i]) : nullptr;
        if (!b) {
            // A stride other than 0 means the shader writes to this slot. An unused slot without a
            // buffer is no obstacle.
            if (streamOutStrides[i]) {
                device->Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_EXECUTION,
                                D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                                "Draw: the geometry shader streams out to slot %u, which has no buffer; nothing is "
                                "streamed out",
                                i);
                return;
            }
            continue;
        }
        // When continuing, even an explicit offset gives way to the end of the fill, or the new
        // capture would overwrite the last one. After 10 triangles at stride 16 from offset 0 it
        // starts at 480.
        offsets[i] = continuing || s.soOffsets[i] == (UINT)-1 ? FillEnd(*this, b->soFill) : s.soOffsets[i];
        // A full buffer stops the whole output, as nothing more fits.
        if (!b->name || offsets[i] + 4 > b->desc.ByteWidth) return;
    }

    // Sessions are reused with their GL object and span; one taken from the free list has no
    // references left.
    VeStreamOutSession* n = freeSessions;
    if (n) {
        freeSessions = n->nextFree;
    } else {
        n = new VeStreamOutSession();
        n->pipeline = this;
        n->written.channel = VE_QC_PRIMITIVES_WRITTEN;
        glCreateTransformFeedbacks(1, &n->tfo);
        sessions.push_back(n);
    }
    n->nextFree = nullptr;
    n->mode = mode;
    n->program = streamOutProgram;
    n->ended = false;
    for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) {
        VeBuffer* b = s.soTargets[i] ? AsBuffer(s.soTargets[i]) : nullptr;
        n->serials[i] = SerialOf(s.soTargets[i]);
        // Keeps the requested offset, -1 included, and not the computed one: ApplyStreamOut
        // compares it with the request and would otherwise end the capture at once.
        n->offsets[i] = b ? s.soOffsets[i] : 0;
        if (!b) {
            glTransformFeedbackBufferBase(n->tfo, i, 0);
            continue;
        }
        // GL wants the size of a feedback range to be a multiple of 4. A 102-byte buffer from
        // offset 16 has 86 bytes left, of which 84 are used.
        UINT size = (b->desc.ByteWidth - offsets[i]) & ~3u;
        glTransformFeedbackBufferRange(n->tfo, i, b->name, offsets[i], size);
        VeStreamOutFill& fill = b->soFill;
        // The buffer now records the new fill. The old session loses this reference and may go to
        // the free list, which is possible only now that its count has gone into offsets[].
        if (fill.session) ReleaseSession(fill.session);
        fill.session = n;
        fill.offset = offsets[i];
        fill.stride = streamOutStrides[i];
        // One reference for each target buffer, given back when the buffer is refilled or
        // destroyed.
        ++n->refs;
    }
    session = n;
    // Opened before the capture begins, so that the count covers its first draw.
    BeginSpan(n->written);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, n->tfo);
    glBeginTransformFeedback(mode);
    n->begun = true;
    capturing = true;
}

// ---- DrawAuto ----

// Vertices DrawAuto draws from a buffer's fill: false when GL can draw the
// capture directly (what it wrote, read with the stride it was written with).
bool VeDrawAutoCount(VePipelineGL& p, VeBuffer* b, UINT iaOffset, UINT iaStride, GLsizei* count) {
    // The direct way fits only a fill from offset 0 read from offset 0 with the same stride, since
    // the captured vertex count is then the count to draw. Anything else needs the end of the fill
    // in bytes, and FillEnd may wait for it.
    const VeStreamOutFill& fill = b->soFill;
    if (fill.offset == 0 && iaOffset == 0 && iaStride == fill.stride) return false;
    UINT end = FillEnd(p, fill);
    *count = end > iaOffset && iaStride ? (GLsizei)((end - iaOffset) / iaStride) : 0;
    // The count is rounded down to whole vertices: an end of 128 read from offset 32 with stride
    // 20 gives 96 / 20 = 4. It is 0 when the read starts at or past the end, or when the stride is
    // 0.
    return true;
}
