#pragma once
// A platform builder for tests: it makes plain effect objects, techniques,
// fake passes and fake samplers, records the shaders it is asked to compile
// and succeeds at everything else.
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffectTechnique.h"
#include "effect_fakes.h"

#include <string>
#include <vector>

class TestPlatformBuilder : public VeEffectBuilder
{
public:
    struct CompiledShader
    {
        int32_t stage;
        std::string code;
        std::string entryPoint;
        int32_t language;
    };

    // Without makeEffect, CreateEffect gives none.
    explicit TestPlatformBuilder(bool isDefaultEffect = false, bool makeEffect = true)
        : VeEffectBuilder(isDefaultEffect), m_makeEffect(makeEffect)
    {
    }

    bool CompileShader(int32_t stage, const VeString& code, const VeString& entryPoint, int32_t language,
                       const VeAnnotationMap*, const VeHashMap<VeString, VeString>&) override
    {
        compiled.push_back({stage, code.GetText(), entryPoint.GetText(), language});
        return true;
    }
    bool CreateBinaryShaderPair(const void*, uint32_t) override { return true; }
    bool ResetPassShader(int32_t) override { return true; }
    VeEffect* CreateEffect() override { return m_makeEffect ? new VeEffect : nullptr; }
    VeEffectTechnique* CreateTechnique(const VeString& name, bool isBase, VeEffectTechnique* base) override
    {
        return new VeEffectTechnique(name, effect, base, isBase);
    }
    VeEffectPass* CreatePass(const VeString& name, VeEffectTechnique* technique) override
    {
        return new FakePass(name, technique);
    }
    bool CreatePassResources() override { return true; }
    VeSampler* CreateSampler(const VeString& name, VeEffect* owner, const VeAnnotationMap*, VeSampler*) override
    {
        return new FakeSampler(name, owner);
    }

    std::vector<CompiledShader> compiled;

private:
    bool m_makeEffect;
};
