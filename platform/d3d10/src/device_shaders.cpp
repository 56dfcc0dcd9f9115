// Shader and input-layout creation from the layer's shader byte code: the
// container's SPIR-V becomes GLSL, which becomes one separable GL program per
// shader object; input layouts are checked against the vertex shader's input
// signature and turned into GL vertex attributes.
#include <algorithm>
#include <cstdlib>
#include "device_impl.h"
#include "shader_objects.h"

#include <strings.h>

using namespace VeShaderContainer;

namespace {

// The returned text carries its own article so that it completes ReadByteCode's sentence "the byte
// code is ...". A stage other than vertex or geometry is reported as a pixel shader, the same
// default GLStage uses.
const char* StageName(Stage stage) {
    switch (stage) {
    case STAGE_VERTEX: return "a vertex shader";
    case STAGE_GEOMETRY: return "a geometry shader";
    default: return "a pixel shader";
    }
}

// Logs only; the caller still has to return hr itself. The hr argument just picks the name printed
// at the end, and a code other than E_INVALIDARG or E_OUTOFMEMORY is printed as E_FAIL, so a new
// result code needs a branch here.
void Refuse(VeD3D10DeviceImpl* device, const char* call, const std::string& why, HRESULT hr) {
    device->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                    D3D10_MESSAGE_ID_DEVICE_INVALIDARG, "%s: %s. Returning %s.", call, why.c_str(),
                    hr == E_INVALIDARG ? "E_INVALIDARG" : hr == E_OUTOFMEMORY ? "E_OUTOFMEMORY" : "E_FAIL");
}

// Reads the byte code and checks its stage against what the call makes.
HRESULT ReadByteCode(VeD3D10DeviceImpl* device, const char* call, const void* code, SIZE_T size,
                     std::initializer_list<Stage> stages, Shader& shader) {
    std::string error;
    // The null test comes first, so Read does not see a null pointer. In that case error is still
    // empty, which is why the message says "null" instead.
    if (!code || !Read(code, size, shader, &error)) {
        Refuse(device, call, "the byte code is not shader byte code of this layer (" + (code ? error : "null") + ")",
               E_INVALIDARG);
        return E_INVALIDARG;
    }
    // A list rather than one stage, because stream output accepts both geometry and vertex byte
    // code. On a mismatch shader has already been filled, so callers must go by the result, not by
    // its contents.
    for (Stage s : stages)
        if (shader.GetStage() == s) return S_OK;
    Refuse(device, call, std::string("the byte code is ") + StageName(shader.GetStage()), E_INVALIDARG);
    return E_INVALIDARG;
}

GLenum GLStage(Stage stage) {
    switch (stage) {
    case STAGE_VERTEX: return GL_VERTEX_SHADER;
    case STAGE_GEOMETRY: return GL_GEOMETRY_SHADER;
    default: return GL_FRAGMENT_SHADER;
    }
}

// Compiles and links the program's GLSL into a separable program.
bool LinkProgram(VeShaderProgram& p, const std::vector<std::string>& varyings, std::string& error) {
    // Touches GL directly, so Link calls Bind() on the device first. On failure error holds the
    // driver's log and no GL object is left behind: a compile failure returns before a program is
    // created, a link failure deletes it.
    const GLuint shader = glCreateShader(GLStage(p.stage));
    const char* source = p.glsl.source.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // Serves shader and program logs alike. GL counts the terminating NUL in the log length, so
    // the string ends in one; the loop strips it together with trailing newlines to let the text
    // sit inside a one-line message.
    auto logOf = [](GLuint object, bool program) {
        GLint length = 0;
        if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(length > 0 ? length : 0), '\0');
        if (length > 0) {
            if (program) glGetProgramInfoLog(object, length, nullptr, &log[0]);
            else glGetShaderInfoLog(object, length, nullptr, &log[0]);
        }
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
        return log;
    };
    if (!ok) {
        error = "the GL driver did not compile the translated shader: " + logOf(shader, false);
        glDeleteShader(shader);
        return false;
    }
    // Clip distances the stage writes are enabled while it is the last
    // before rasterisation, as Direct3D 10 applies every one a shader writes.
    if (p.stage != STAGE_PIXEL) {
        // The count is read from the GLSL text, which declares the array in one of two forms: a
        // standalone "out float gl_ClipDistance[n]", or a member of the "out gl_PerVertex" block.
        const std::string& glsl = p.glsl.source;
        size_t clip = glsl.find("out float gl_ClipDistance[");
        if (clip != std::string::npos) {
            // Skips "out " so that both forms leave clip at the "f" of "float gl_ClipDistance[".
            clip += 4;
        } else {
            const size_t block = glsl.find("out gl_PerVertex");
            // The end of the block bounds the search. A gl_ClipDistance found after it belongs to
            // some other declaration and is dropped below; npos compares greater than a real end,
            // so a failed search gives npos as well.
            const size_t end = block == std::string::npos ? block : glsl.find("};", block);
            clip = block == std::string::npos ? block : glsl.find("float gl_ClipDistance[", block);
            if (clip > end) clip = std::string::npos;
        }
        // "float gl_ClipDistance[" is 22 characters long, so clip + 22 is the first digit: for
        // "float gl_ClipDistance[3]" atoi reads 3. The result is held to 0 to 8, and text without
        // a number there gives 0.
        if (clip != std::string::npos) p.clipDistances = unsigned(std::max(0, std::min(8, atoi(glsl.c_str() + clip + 22))));
    }
    p.program = glCreateProgram();
    // Separability and the transform-feedback varyings are link-time properties: set after
    // glLinkProgram, they would have no effect until another link.
    glProgramParameteri(p.program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(p.program, shader);
    if (!varyings.empty()) {
        // These pointers borrow from varyings, which stays unchanged until GL has taken the names.
        // Their order is the order in which the values are written to the buffer.
        std::vector<const char*> names;
        for (const std::string& v : varyings) names.push_back(v.c_str());
        glTransformFeedbackVaryings(p.program, GLsizei(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(p.program);
    // The linked program keeps its own executable, so the shader object can go whether or not
    // linking worked. Detaching first lets the delete take effect at once instead of waiting for
    // the program's end.
    glDetachShader(p.program, shader);
    glDeleteShader(shader);
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The log has to be fetched before the program is deleted. Zeroing the name afterwards
        // keeps the object from holding a dead GL name.
        error = "the GL driver did not link the translated shader: " + logOf(p.program, true);
        glDeleteProgram(p.program);
        p.program = 0;
        return false;
    }
    return true;
}

// The program's GLSL (not yet linked): the translation the byte code carries,
// or the translation of its SPIR-V when it carries none.
HRESULT Translate(VeD3D10DeviceImpl* device, const char* call, Shader&& shader, VeShaderProgram& p) {
    std::string error;
    // Takes over shader: the stage is read before the move, and from here on p.shader is the one
    // to use. No GL call is made here, which lets stream output alter the GLSL before Link.
    p.stage = shader.GetStage();
    p.shader = std::move(shader);
    if (!p.shader.glsl.source.empty()) {
        // The assignment goes through the container's base type, so only that part of p.glsl is
        // filled; the stage is set separately on the next line.
        static_cast<VeShaderContainer::Glsl&>(p.glsl) = std::move(p.shader.glsl);
        p.glsl.stage = p.stage;
        // A moved-from object has unspecified contents, so it is replaced with an empty one.
        p.shader.glsl = VeShaderContainer::Glsl();
    } else if (!VeShaderInternal::TranslateToGlsl(p.shader, p.glsl, error)) {
        Refuse(device, call, "the shader cannot be translated for GL: " + error, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::vector<uint32_t>().swap(p.shader.spirv);   // only the tables are needed from here on
    // unitTargets runs parallel to glsl.textureUnits: entry i is the GL texture target for unit i.
    // A unit without a matching texture, or with a dimension not listed below, gets 0 and still
    // takes its place, or later entries would shift.
    p.unitTargets.clear();
    for (const VeShaderContainer::GlslTextureUnit& u : p.glsl.textureUnits) {
        GLenum target = 0;
        for (const VeShaderContainer::BoundResource& r : p.shader.resources) {
            // Testing u.textureSlot < r.bindPoint first keeps the unsigned subtraction from
            // wrapping. With bindPoint 4 and bindCount 2, slots 4 and 5 match, while slot 6 gives
            // 6 - 4 = 2 and is passed over.
            if (r.type != D3D10_SIT_TEXTURE || u.textureSlot < r.bindPoint || u.textureSlot - r.bindPoint >= r.bindCount)
                continue;
            switch (r.dimension) {
            case D3D10_SRV_DIMENSION_TEXTURE2D: target = GL_TEXTURE_2D; break;
            case D3D10_SRV_DIMENSION_TEXTURE2DARRAY: target = GL_TEXTURE_2D_ARRAY; break;
            case D3D10_SRV_DIMENSION_TEXTURE2DMS: target = GL_TEXTURE_2D_MULTISAMPLE; break;
            case D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY: target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY; break;
            case D3D10_SRV_DIMENSION_TEXTURE3D: target = GL_TEXTURE_3D; break;
            case D3D10_SRV_DIMENSION_TEXTURECUBE: target = GL_TEXTURE_CUBE_MAP; break;
            default: break;
            }
            // Leaves the resource loop at the first texture covering the slot, even if its
            // dimension had no GL target.
            break;
        }
        p.unitTargets.push_back(target);
    }
    return S_OK;
}

// The GL half of creation, kept apart from Translate so that validation-only calls can skip it and
// stream output can supply varyings. A driver failure becomes E_FAIL, whereas bad byte code gives
// E_INVALIDARG.
HRESULT Link(VeD3D10DeviceImpl* device, const char* call, VeShaderProgram& p,
             const std::vector<std::string>& varyings = {}) {
    std::string error;
    device->Bind();
    if (!LinkProgram(p, varyings, error)) {
        Refuse(device, call, error, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

// Creates a shader object of type T from byte code of the given stage.
template <class T, class I>
HRESULT CreateShader(VeD3D10DeviceImpl* device, const char* call, const void* code, SIZE_T size, Stage stage,
                     I** out) {
    // Byte code is read, then translated, then linked, and a failure at one step skips the rest.
    // The object exists only once the stage is known to fit.
    Shader shader;
    HRESULT hr = ReadByteCode(device, call, code, size, {stage}, shader);
    if (FAILED(hr)) return hr;
    T* object = new T(device);
    hr = Translate(device, call, std::move(shader), object->program);
    // Without an out pointer the shader is still translated, so untranslatable code is reported,
    // but it is not linked, and driver errors do not show up in that case.
    if (SUCCEEDED(hr) && out) hr = Link(device, call, object->program);
    if (FAILED(hr) || !out) {
        // One exit for failure and for validation: both give up the reference made by new, and the
        // caller's pointer stays as it was.
        object->Release();
        return FAILED(hr) ? hr : S_FALSE;   // without an out pointer the call only validates
    }
    *out = object;
    return S_OK;
}

// Vertex formats the input assembler reads.
struct VertexFormat {
    DXGI_FORMAT format;
    // Component count as GL takes it, or GL_BGRA, which GL accepts in place of a count to swap red
    // and blue.
    GLint size;
    GLenum type;
    // True for UNORM and SNORM: integers are scaled to 0 to 1 or -1 to 1. When false, a float
    // input gets the plain value, so a byte of 200 reads as 200.0.
    bool normalized;
    bool integer;   // can feed integer inputs
    // Size of one element in the vertex buffer; CreateInputLayout adds it up to place appended
    // elements.
    UINT bytes;
};

// The complete set of formats CreateInputLayout accepts; one missing here is refused. A new row
// needs bytes to match the format's real size, or the elements appended after it land at wrong
// offsets.
const VertexFormat kVertexFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 4, GL_FLOAT, false, false, 16},
    {DXGI_FORMAT_R32G32B32A32_UINT, 4, GL_UNSIGNED_INT, false, true, 16},
    {DXGI_FORMAT_R32G32B32A32_SINT, 4, GL_INT, false, true, 16},
    {DXGI_FORMAT_R32G32B32_FLOAT, 3, GL_FLOAT, false, false, 12},
    {DXGI_FORMAT_R32G32B32_UINT, 3, GL_UNSIGNED_INT, false, true, 12},
    {DXGI_FORMAT_R32G32B32_SINT, 3, GL_INT, false, true, 12},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 4, GL_HALF_FLOAT, false, false, 8},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 4, GL_UNSIGNED_SHORT, true, false, 8},
    {DXGI_FORMAT_R16G16B16A16_UINT, 4, GL_UNSIGNED_SHORT, false, true, 8},
    {DXGI_FORMAT_R16G16B16A16_SNORM, 4, GL_SHORT, true, false, 8},
    {DXGI_FORMAT_R16G16B16A16_SINT, 4, GL_SHORT, false, true, 8},
    {DXGI_FORMAT_R32G32_FLOAT, 2, GL_FLOAT, false, false, 8},
    {DXGI_FORMAT_R32G32_UINT, 2, GL_UNSIGNED_INT, false, true, 8},
    {DXGI_FORMAT_R32G32_SINT, 2, GL_INT, false, true, 8},
    {DXGI_FORMAT_R10G10B10A2_UNORM, 4, GL_UNSIGNED_INT_2_10_10_10_REV, true, false, 4},
    // GL reads packed formats only as floats: the values arrive as 0-1023 and 0-3.
    {DXGI_FORMAT_R10G10B10A2_UINT, 4, GL_UNSIGNED_INT_2_10_10_10_REV, false, false, 4},
    {DXGI_FORMAT_R11G11B10_FLOAT, 3, GL_UNSIGNED_INT_10F_11F_11F_REV, false, false, 4},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, GL_UNSIGNED_BYTE, true, false, 4},
    {DXGI_FORMAT_R8G8B8A8_UINT, 4, GL_UNSIGNED_BYTE, false, true, 4},
    {DXGI_FORMAT_R8G8B8A8_SNORM, 4, GL_BYTE, true, false, 4},
    {DXGI_FORMAT_R8G8B8A8_SINT, 4, GL_BYTE, false, true, 4},
    {DXGI_FORMAT_R16G16_FLOAT, 2, GL_HALF_FLOAT, false, false, 4},
    {DXGI_FORMAT_R16G16_UNORM, 2, GL_UNSIGNED_SHORT, true, false, 4},
    {DXGI_FORMAT_R16G16_UINT, 2, GL_UNSIGNED_SHORT, false, true, 4},
    {DXGI_FORMAT_R16G16_SNORM, 2, GL_SHORT, true, false, 4},
    {DXGI_FORMAT_R16G16_SINT, 2, GL_SHORT, false, true, 4},
    {DXGI_FORMAT_R32_FLOAT, 1, GL_FLOAT, false, false, 4},
    {DXGI_FORMAT_R32_UINT, 1, GL_UNSIGNED_INT, false, true, 4},
    {DXGI_FORMAT_R32_SINT, 1, GL_INT, false, true, 4},
    {DXGI_FORMAT_R8G8_UNORM, 2, GL_UNSIGNED_BYTE, true, false, 2},
    {DXGI_FORMAT_R8G8_UINT, 2, GL_UNSIGNED_BYTE, false, true, 2},
    {DXGI_FORMAT_R8G8_SNORM, 2, GL_BYTE, true, false, 2},
    {DXGI_FORMAT_R8G8_SINT, 2, GL_BYTE, false, true, 2},
    {DXGI_FORMAT_R16_FLOAT, 1, GL_HALF_FLOAT, false, false, 2},
    {DXGI_FORMAT_R16_UNORM, 1, GL_UNSIGNED_SHORT, true, false, 2},
    {DXGI_FORMAT_R16_UINT, 1, GL_UNSIGNED_SHORT, false, true, 2},
    {DXGI_FORMAT_R16_SNORM, 1, GL_SHORT, true, false, 2},
    {DXGI_FORMAT_R16_SINT, 1, GL_SHORT, false, true, 2},
    {DXGI_FORMAT_R8_UNORM, 1, GL_UNSIGNED_BYTE, true, false, 1},
    {DXGI_FORMAT_R8_UINT, 1, GL_UNSIGNED_BYTE, false, true, 1},
    {DXGI_FORMAT_R8_SNORM, 1, GL_BYTE, true, false, 1},
    {DXGI_FORMAT_R8_SINT, 1, GL_BYTE, false, true, 1},
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_BGRA, GL_UNSIGNED_BYTE, true, false, 4},
};

// The pointer leads into a constant table and stays valid for the program's life. Null means the
// format is not supported for vertex input.
const VertexFormat* FindVertexFormat(DXGI_FORMAT format) {
    for (const VertexFormat& f : kVertexFormats)
        if (f.format == format) return &f;
    return nullptr;
}

}  // namespace

HRESULT VeD3D10DeviceImpl::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                             const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                             ID3D10InputLayout** ppInputLayout) {
    VE_CALL("ID3D10Device::CreateInputLayout", "%u elements, %zu bytes", NumElements, (size_t)BytecodeLength);
    // Cleared ahead of the checks, so a refused call leaves null in the caller's pointer.
    if (ppInputLayout) *ppInputLayout = nullptr;
    VE_FORCED("ID3D10Device::CreateInputLayout");
    const char* call = "CreateInputLayout";
    // Logs and yields E_INVALIDARG, letting each check below be a single return statement. Nothing
    // has been allocated for the caller by then, so no cleanup is needed.
    auto refuse = [&](const std::string& why) {
        Refuse(this, call, why, E_INVALIDARG);
        return E_INVALIDARG;
    };
    if (NumElements > 16) return refuse("more than 16 elements");
    // An empty layout may come with a null array; it passes as long as the shader reads nothing
    // but system values.
    if (NumElements && !pInputElementDescs) return refuse("no element descriptions");
    Shader shader;
    HRESULT hr = ReadByteCode(this, call, pShaderBytecodeWithInputSignature, BytecodeLength, {STAGE_VERTEX}, shader);
    if (FAILED(hr)) return hr;

    std::vector<VeVertexAttribute> attributes;
    // For each input slot, the byte just past the element described last, which is where
    // D3D10_APPEND_ALIGNED_ELEMENT places the next one. Slots are counted separately.
    UINT slotEnd[D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    for (UINT i = 0; i < NumElements; ++i) {
        const D3D10_INPUT_ELEMENT_DESC& e = pInputElementDescs[i];
        // Built before the null check below, so a missing name has to be replaced here: making a
        // string from a null pointer is undefined.
        const std::string what = "element " + std::to_string(i) + " (" + (e.SemanticName ? e.SemanticName : "null") +
                                 std::to_string(e.SemanticIndex) + ")";
        if (!e.SemanticName) return refuse(what + " has no semantic name");
        const VertexFormat* format = FindVertexFormat(e.Format);
        if (!format)
            return refuse(what + " has format " + std::string(VeFormatName(e.Format)) + ", which vertex input cannot read");
        // Must come before slotEnd is indexed with this slot.
        if (e.InputSlot >= D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) return refuse(what + " names an input slot above 15");
        if (e.InputSlotClass != D3D10_INPUT_PER_VERTEX_DATA && e.InputSlotClass != D3D10_INPUT_PER_INSTANCE_DATA)
            return refuse(what + " has an unknown input classification");
        if (e.InputSlotClass == D3D10_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0)
            return refuse(what + " is per-vertex data with an instance step rate");
        for (UINT k = 0; k < i; ++k) {
            const D3D10_INPUT_ELEMENT_DESC& o = pInputElementDescs[k];
            // Semantic names compare without regard to case, so "Position" and "POSITION" with the
            // same index clash. The earlier names are known not to be null, since each passed the
            // check in its own round.
            if (o.SemanticIndex == e.SemanticIndex && strcasecmp(o.SemanticName, e.SemanticName) == 0)
                return refuse(what + " repeats the semantic of element " + std::to_string(k));
        }
        // Example in one slot: an appended R32G32B32_FLOAT gets offset 0 and ends at 12, an
        // appended R8G8B8A8_UNORM then gets 12 and ends at 16. An explicit offset also moves the
        // point where the next append starts.
        const UINT offset = e.AlignedByteOffset == D3D10_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot] : e.AlignedByteOffset;
        // Done before the element can be skipped below: data the shader ignores still takes up
        // room in the buffer.
        slotEnd[e.InputSlot] = offset + format->bytes;

        // The vertex shader's input this element feeds, if it reads it.
        const Parameter* input = nullptr;
        for (const Parameter& p : shader.inputs)
            if (p.semanticIndex == e.SemanticIndex && strcasecmp(p.semanticName.c_str(), e.SemanticName) == 0) input = &p;
        // An element the shader does not read is legal and just yields no attribute, so one layout
        // description can serve shaders that use fewer inputs.
        if (!input || input->location == kNone) continue;
        // The shader's declared type decides, not the format. An integer format may feed a float
        // input, but a format the table marks as not integer cannot feed an integer one.
        const bool integer = input->componentType == D3D10_REGISTER_COMPONENT_SINT32 ||
                             input->componentType == D3D10_REGISTER_COMPONENT_UINT32;
        if (integer && !format->integer)
            return refuse(what + " has format " + std::string(VeFormatName(e.Format)) +
                          ", which cannot feed the shader's integer input");
        VeVertexAttribute a;
        a.location = input->location;
        a.slot = e.InputSlot;
        a.offset = offset;
        a.size = format->size;
        a.type = format->type;
        a.normalized = format->normalized;
        a.integer = integer;
        // In GL a divisor of 0 advances the attribute per vertex, and n advances it once every n
        // instances.
        a.divisor = e.InputSlotClass == D3D10_INPUT_PER_INSTANCE_DATA ? e.InstanceDataStepRate : 0;
        attributes.push_back(a);
    }
    // Every input the shader reads (system values aside) needs an element.
    for (const Parameter& p : shader.inputs) {
        // System values such as the vertex index are generated by the pipeline, not read from a
        // buffer.
        if (p.systemValue != D3D10_NAME_UNDEFINED) continue;
        bool found = false;
        // Comparing the names without a null check relies on the first loop having refused null
        // ones.
        for (UINT i = 0; i < NumElements && !found; ++i)
            found = pInputElementDescs[i].SemanticIndex == p.semanticIndex &&
                    strcasecmp(pInputElementDescs[i].SemanticName, p.semanticName.c_str()) == 0;
        if (!found)
            return refuse("the vertex shader reads " + p.semanticName + std::to_string(p.semanticIndex) +
                          ", which no element provides");
    }
    // Placed after the last check, so a call without an out pointer validates in full and S_FALSE
    // means the layout would have been accepted.
    if (!ppInputLayout) return S_FALSE;
    VeInputLayout* layout = new VeInputLayout(this);
    layout->attributes = std::move(attributes);
    *ppInputLayout = layout;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                              ID3D10VertexShader** ppVertexShader) {
    VE_CALL("ID3D10Device::CreateVertexShader", "%zu bytes", (size_t)BytecodeLength);
    if (ppVertexShader) *ppVertexShader = nullptr;
    VE_FORCED("ID3D10Device::CreateVertexShader");
    return CreateShader<VeVertexShader>(this, "CreateVertexShader", pShaderBytecode, BytecodeLength, STAGE_VERTEX,
                                        ppVertexShader);
}

HRESULT VeD3D10DeviceImpl::CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D10GeometryShader** ppGeometryShader) {
    VE_CALL("ID3D10Device::CreateGeometryShader", "%zu bytes", (size_t)BytecodeLength);
    if (ppGeometryShader) *ppGeometryShader = nullptr;
    VE_FORCED("ID3D10Device::CreateGeometryShader");
    return CreateShader<VeGeometryShader>(this, "CreateGeometryShader", pShaderBytecode, BytecodeLength,
                                          STAGE_GEOMETRY, ppGeometryShader);
}

HRESULT VeD3D10DeviceImpl::CreateGeometryShaderWithStreamOutput(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                                const D3D10_SO_DECLARATION_ENTRY* pSODeclaration,
                                                                UINT NumEntries, UINT OutputStreamStride,
                                                                ID3D10GeometryShader** ppGeometryShader) {
    VE_CALL("ID3D10Device::CreateGeometryShaderWithStreamOutput", "%zu bytes, %u entries, stride %u",
            (size_t)BytecodeLength, NumEntries, OutputStreamStride);
    if (ppGeometryShader) *ppGeometryShader = nullptr;
    VE_FORCED("ID3D10Device::CreateGeometryShaderWithStreamOutput");
    const char* call = "CreateGeometryShaderWithStreamOutput";
    Shader shader;
    // Direct3D 10 lets a vertex shader's output be streamed out without a geometry shader, so its
    // byte code is accepted here too and the result is still a geometry-shader object.
    HRESULT hr = ReadByteCode(this, call, pShaderBytecode, BytecodeLength, {STAGE_GEOMETRY, STAGE_VERTEX}, shader);
    if (FAILED(hr)) return hr;
    VeGeometryShader* object = new VeGeometryShader(this);
    object->streamOutput = true;
    // Has to be read before Translate moves shader away.
    object->fromVertexShader = shader.GetStage() == STAGE_VERTEX;
    hr = Translate(this, call, std::move(shader), object->program);
    if (SUCCEEDED(hr)) {
        VeShaderInternal::StreamOutput so;
        std::string error;
        // Runs between translation and linking because it works on the GLSL and yields the
        // varyings, and GL fixes both at link time.
        if (VeShaderInternal::AddStreamOutput(object->program.shader, object->program.glsl, pSODeclaration, NumEntries,
                                              OutputStreamStride, so, error)) {
            // The names stay with the object and are what Link passes on to GL below.
            object->varyings = so.varyings;
            for (UINT i = 0; i < D3D10_SO_BUFFER_SLOT_COUNT; ++i) object->slotStrides[i] = so.slotStrides[i];
        } else {
            Refuse(this, call, "the stream-output declaration does not fit the shader: " + error, E_INVALIDARG);
            hr = E_INVALIDARG;
        }
    }
    // As in CreateShader, a call without an out pointer stops short of linking; the declaration
    // has been checked against the shader by then.
    if (SUCCEEDED(hr) && ppGeometryShader) hr = Link(this, call, object->program, object->varyings);
    if (FAILED(hr) || !ppGeometryShader) {
        object->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    *ppGeometryShader = object;
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                             ID3D10PixelShader** ppPixelShader) {
    VE_CALL("ID3D10Device::CreatePixelShader", "%zu bytes", (size_t)BytecodeLength);
    if (ppPixelShader) *ppPixelShader = nullptr;
    VE_FORCED("ID3D10Device::CreatePixelShader");
    return CreateShader<VePixelShader>(this, "CreatePixelShader", pShaderBytecode, BytecodeLength, STAGE_PIXEL,
                                       ppPixelShader);
}
