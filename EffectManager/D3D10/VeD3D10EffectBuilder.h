#pragma once
// The effect builder of Direct3D 10: Direct3D 10 passes and samplers, and
// HLSL compiled with the layer's compiler through the manager's shader cache
// (when one is set), the byte code handed to the current pass.

#include <cstdint>

#include "EffectManager/VeEffectBuilder.h"
#include "foundation/VeMD5Hash.h"

class VeAnnotationMap;
class VeShaderCache;
struct ID3D10Blob;

class VeD3D10EffectBuilder : public VeEffectBuilder
{
public:
    // The compile flags of the options, those of the platform's compiler.
    enum CompileFlag : uint32_t
    {
        SKIP_OPTIMIZATION = 0x4,
        AVOID_FLOW_CONTROL = 0x200,
        PREFER_FLOW_CONTROL = 0x400,
        ENABLE_D3D9_COMPATIBILITY = 0x1000
    };

    explicit VeD3D10EffectBuilder(bool isDefaultEffect) : VeEffectBuilder(isDefaultEffect) {}
    ~VeD3D10EffectBuilder() override;

    // The sampler's state object first, then the base.
    bool EndSampler() override;
    // Own passes of a non-default effect drop their byte code and become final.
    bool Finalize() override;
    // Refuses both flow-control keys together, then the base.
    bool ParseShaderOptions(int32_t stage, const VeAnnotationMap* options, int32_t& language, VeString& entryPoint,
                            VeString& dumpName) override;
    bool CompileShader(int32_t stage, const VeString& code, const VeString& entryPoint, int32_t language,
                       const VeAnnotationMap* options, const VeHashMap<VeString, VeString>& macros) override;
    bool CreateBinaryShaderPair(const void* data, uint32_t size) override;
    bool ResetPassShader(int32_t stage) override;
    VeEffect* CreateEffect() override;
    VeEffectTechnique* CreateTechnique(const VeString& name, bool isBase, VeEffectTechnique* base) override;
    VeEffectPass* CreatePass(const VeString& name, VeEffectTechnique* technique) override;
    bool CreatePassResources() override;
    VeSampler* CreateSampler(const VeString& name, VeEffect* owner, const VeAnnotationMap* annotations,
                             VeSampler* defaultSampler) override;

    // "Profile" when it is a string (a warning when it is something else),
    // else vs_4_0, gs_4_0 or ps_4_0 by stage; empty for other stages.
    static VeString GetCompileProfile(int32_t stage, const VeAnnotationMap* options);
    // The flags of the keys present, whatever their values.
    static uint32_t GetCompileFlags(const VeAnnotationMap* options);
    // "_Fa_", "_Fp_", "_Od_", "_Gec_" for the flags set, in that order.
    static VeString GetShaderCacheFlagSuffix(uint32_t flags);

    // The byte code of a shader: from the cache when it holds sound byte code
    // for these settings, else compiled (and stored). Null after an error,
    // which is logged. The caller releases the blob.
    static ID3D10Blob* GetByteCode(int32_t stage, const VeString& code, const VeString& entryPoint,
                                   int32_t language, const VeAnnotationMap* options,
                                   const VeHashMap<VeString, VeString>& macros, VeShaderCache* cache,
                                   uint32_t* flagsOut = nullptr);

private:
    // A blob of the cached byte code, or null on a miss.
    static ID3D10Blob* LoadCachedShader(VeShaderCache* cache, const VeString& prefix, const VeMD5Hash& digest);
};
