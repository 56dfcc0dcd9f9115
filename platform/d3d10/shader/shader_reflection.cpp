// D3D10ReflectShader: reflection read from the container's tables alone.
#include "shader_internal.h"
#include "hooks_impl.h"

#include <memory>

using namespace VeShaderContainer;

namespace {

// Objects standing for an index or name that does not exist: every GetDesc fails.
struct InvalidType final : ID3D10ShaderReflectionType {
    HRESULT GetDesc(D3D10_SHADER_TYPE_DESC*) override { return E_FAIL; }
    // Returning this rather than null lets a caller chain lookups through a missing member without
    // a check at each step; only the GetDesc at the end of the chain reports E_FAIL.
    ID3D10ShaderReflectionType* GetMemberTypeByIndex(UINT) override { return this; }
    ID3D10ShaderReflectionType* GetMemberTypeByName(LPCSTR) override { return this; }
    LPCSTR GetMemberTypeName(UINT) override { return nullptr; }
};
// One stateless instance serves every reflection object. It is a global, so a pointer to it stays
// valid after the reflection that handed it out is released, and no caller owns it.
InvalidType g_invalidType;

struct InvalidVariable final : ID3D10ShaderReflectionVariable {
    HRESULT GetDesc(D3D10_SHADER_VARIABLE_DESC*) override { return E_FAIL; }
    ID3D10ShaderReflectionType* GetType() override { return &g_invalidType; }
};
InvalidVariable g_invalidVariable;

struct InvalidConstantBuffer final : ID3D10ShaderReflectionConstantBuffer {
    HRESULT GetDesc(D3D10_SHADER_BUFFER_DESC*) override { return E_FAIL; }
    // A missing buffer leads to the missing variable, which leads to the missing type, so a lookup
    // that starts from a wrong buffer name ends in the same E_FAIL as one with a wrong member
    // name.
    ID3D10ShaderReflectionVariable* GetVariableByIndex(UINT) override { return &g_invalidVariable; }
    ID3D10ShaderReflectionVariable* GetVariableByName(LPCSTR) override { return &g_invalidVariable; }
};
InvalidConstantBuffer g_invalidConstantBuffer;

// Keeps a reference into the parsed tables, not a copy. The Type must outlive this object and must
// not move, which ShaderReflection ensures by owning both.
class ReflType final : public ID3D10ShaderReflectionType {
public:
    explicit ReflType(const Type& t) : m_type(t) {
        // Builds the whole tree of nested types up front, one child per member in the same order,
        // so index i means the same member in m_members and in the table.
        for (const Type& m : t.members) m_members.emplace_back(new ReflType(m));
    }
    HRESULT GetDesc(D3D10_SHADER_TYPE_DESC* d) override {
        if (!d) return E_INVALIDARG;
        d->Class = D3D10_SHADER_VARIABLE_CLASS(m_type.varClass);
        d->Type = D3D10_SHADER_VARIABLE_TYPE(m_type.varType);
        d->Rows = m_type.rows;
        d->Columns = m_type.columns;
        d->Elements = m_type.elements;
        d->Members = UINT(m_type.members.size());
        d->Offset = m_type.offset;
        return S_OK;
    }
    ID3D10ShaderReflectionType* GetMemberTypeByIndex(UINT i) override {
        // The cast gives both branches of the conditional a common type, as ReflType and
        // InvalidType are related only through the interface.
        return i < m_members.size() ? m_members[i].get() : static_cast<ID3D10ShaderReflectionType*>(&g_invalidType);
    }
    ID3D10ShaderReflectionType* GetMemberTypeByName(LPCSTR name) override {
        // A null name skips the loop and ends at the invalid type. The position found in
        // memberNames is used directly on m_members, so the two lists have to stay parallel.
        for (size_t i = 0; name && i < m_type.memberNames.size(); ++i)
            if (m_type.memberNames[i] == name) return m_members[i].get();
        return &g_invalidType;
    }
    LPCSTR GetMemberTypeName(UINT i) override {
        // The string belongs to the parsed tables and is valid only while the reflection object
        // lives.
        return i < m_type.memberNames.size() ? m_type.memberNames[i].c_str() : nullptr;
    }
private:
    const Type& m_type;
    std::vector<std::unique_ptr<ReflType>> m_members;
};

class ReflVariable final : public ID3D10ShaderReflectionVariable {
public:
    // m_type is built from v.type, the Type stored inside the same Variable, so both references
    // depend on the same table entry staying in place.
    explicit ReflVariable(const Variable& v) : m_var(v), m_type(v.type) {}
    HRESULT GetDesc(D3D10_SHADER_VARIABLE_DESC* d) override {
        if (!d) return E_INVALIDARG;
        d->Name = m_var.name.c_str();
        d->StartOffset = m_var.startOffset;
        d->Size = m_var.size;
        d->uFlags = m_var.flags;
        // No initial value is reported, even for a variable whose source gave one; callers must
        // accept null here.
        d->DefaultValue = nullptr;
        return S_OK;
    }
    ID3D10ShaderReflectionType* GetType() override { return &m_type; }
private:
    const Variable& m_var;
    ReflType m_type;
};

class ReflConstantBuffer final : public ID3D10ShaderReflectionConstantBuffer {
public:
    explicit ReflConstantBuffer(const ConstantBuffer& cb) : m_cb(cb) {
        // Variables keep their table order, which GetVariableByName relies on when it turns a
        // position in m_cb.variables into one in m_vars.
        for (const Variable& v : cb.variables) m_vars.emplace_back(new ReflVariable(v));
    }
    HRESULT GetDesc(D3D10_SHADER_BUFFER_DESC* d) override {
        if (!d) return E_INVALIDARG;
        d->Name = m_cb.name.c_str();
        d->Type = D3D10_CBUFFER_TYPE(m_cb.type);
        d->Variables = UINT(m_cb.variables.size());
        d->Size = m_cb.size;
        d->uFlags = m_cb.flags;
        return S_OK;
    }
    ID3D10ShaderReflectionVariable* GetVariableByIndex(UINT i) override {
        return i < m_vars.size() ? m_vars[i].get() : static_cast<ID3D10ShaderReflectionVariable*>(&g_invalidVariable);
    }
    ID3D10ShaderReflectionVariable* GetVariableByName(LPCSTR name) override {
        for (size_t i = 0; name && i < m_cb.variables.size(); ++i)
            if (m_cb.variables[i].name == name) return m_vars[i].get();
        return &g_invalidVariable;
    }
private:
    const ConstantBuffer& m_cb;
    std::vector<std::unique_ptr<ReflVariable>> m_vars;
};

// Root of the reflection tree and the only reference-counted object in it. The buffers, variables,
// types and name strings it hands out are borrowed and die with the last Release.
class ShaderReflection final : public ID3D10ShaderReflection {
public:
    explicit ShaderReflection(Shader&& shader) : m_shader(std::move(shader)) {
        // The children must be built from m_shader, not from the constructor's argument, which has
        // already been moved from and dies with the caller; they keep references to the elements
        // they are given.
        for (const ConstantBuffer& cb : m_shader.constantBuffers) m_cbs.emplace_back(new ReflConstantBuffer(cb));
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10ShaderReflection)) {
            // The reference is taken for the caller, who has to release it. On an unknown
            // interface the count stays as it was and the output is set to null.
            AddRef();
            *ppv = static_cast<ID3D10ShaderReflection*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The new count is kept in a local because m_refs no longer exists once the object has
        // deleted itself.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetDesc(D3D10_SHADER_DESC* d) override {
        if (!d) return E_INVALIDARG;
        // Clears the fields not filled below, such as the instruction counts, so they read as 0
        // instead of as whatever the caller's memory held.
        std::memset(d, 0, sizeof(*d));
        d->Version = m_shader.version;
        d->Creator = "glslang HLSL front end";
        d->Flags = m_shader.flags;
        d->ConstantBuffers = UINT(m_shader.constantBuffers.size());
        d->BoundResources = UINT(m_shader.resources.size());
        d->InputParameters = UINT(m_shader.inputs.size());
        d->OutputParameters = UINT(m_shader.outputs.size());
        d->GSOutputTopology = D3D10_PRIMITIVE_TOPOLOGY(m_shader.gsOutputTopology);
        d->GSMaxOutputVertexCount = m_shader.gsMaxOutputVertices;
        return S_OK;
    }
    ID3D10ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT i) override {
        return i < m_cbs.size() ? m_cbs[i].get() : static_cast<ID3D10ShaderReflectionConstantBuffer*>(&g_invalidConstantBuffer);
    }
    ID3D10ShaderReflectionConstantBuffer* GetConstantBufferByName(LPCSTR name) override {
        for (size_t i = 0; name && i < m_shader.constantBuffers.size(); ++i)
            if (m_shader.constantBuffers[i].name == name) return m_cbs[i].get();
        return &g_invalidConstantBuffer;
    }
    HRESULT GetResourceBindingDesc(UINT i, D3D10_SHADER_INPUT_BIND_DESC* d) override {
        // Unlike the lookups that return an object, a bad index here fails at once. The index is
        // unsigned, so a caller's -1 arrives as a huge value and is caught by the same test.
        if (!d || i >= m_shader.resources.size()) return E_INVALIDARG;
        const BoundResource& r = m_shader.resources[i];
        d->Name = r.name.c_str();
        d->Type = D3D10_SHADER_INPUT_TYPE(r.type);
        d->BindPoint = r.bindPoint;
        d->BindCount = r.bindCount;
        d->uFlags = r.flags;
        d->ReturnType = D3D10_RESOURCE_RETURN_TYPE(r.returnType);
        d->Dimension = D3D10_SRV_DIMENSION(r.dimension);
        d->NumSamples = r.numSamples;
        return S_OK;
    }
    HRESULT GetInputParameterDesc(UINT i, D3D10_SIGNATURE_PARAMETER_DESC* d) override {
        return Signature(m_shader.inputs, i, d);
    }
    HRESULT GetOutputParameterDesc(UINT i, D3D10_SIGNATURE_PARAMETER_DESC* d) override {
        return Signature(m_shader.outputs, i, d);
    }

private:
    // Shared by the input and output signatures, which have the same table format; SemanticName
    // points into the table and is not copied.
    static HRESULT Signature(const std::vector<Parameter>& sig, UINT i, D3D10_SIGNATURE_PARAMETER_DESC* d) {
        if (!d || i >= sig.size()) return E_INVALIDARG;
        const Parameter& p = sig[i];
        d->SemanticName = p.semanticName.c_str();
        d->SemanticIndex = p.semanticIndex;
        d->Register = p.reg;
        d->SystemValueType = D3D10_NAME(p.systemValue);
        d->ComponentType = D3D10_REGISTER_COMPONENT_TYPE(p.componentType);
        d->Mask = BYTE(p.mask);
        d->ReadWriteMask = BYTE(p.readWriteMask);
        return S_OK;
    }

    // Starts at 1 for the reference D3D10ReflectShader returns, so a caller that only reflects and
    // releases frees the object.
    ULONG m_refs = 1;
    // Declared before m_cbs so that it is constructed first and destroyed last; the other order
    // would build the children from a shader that does not exist yet.
    Shader m_shader;
    std::vector<std::unique_ptr<ReflConstantBuffer>> m_cbs;
};

}  // namespace

HRESULT D3D10ReflectShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D10ShaderReflection** ppReflector) {
    VE_CALL("D3D10ReflectShader", "%zu bytes", (size_t)BytecodeLength);
    // Checked before anything is written through the pointer. After this the output is null on
    // every failure path, so a caller may test either the result or the pointer.
    if (!ppReflector) return E_INVALIDARG;
    *ppReflector = nullptr;
    VE_FORCED("D3D10ReflectShader");
    Shader shader;
    // Missing byte code and byte code that cannot be read give the same E_INVALIDARG; the null
    // error argument means the reason is not passed on.
    if (!pShaderBytecode || !Read(pShaderBytecode, BytecodeLength, shader, nullptr, false)) return E_INVALIDARG;
    *ppReflector = new ShaderReflection(std::move(shader));
    return S_OK;
}
