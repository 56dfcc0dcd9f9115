#pragma once
// A platform builder for tests: it makes plain effect objects, techniques,
// fake passes and fake samplers, records the shaders it is asked to compile
// (handing the code to the current fake pass), the passes it makes resources
// for and the binary shader pairs it gets, and succeeds at everything else
// unless told to fail.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffectTechnique.h"
#include "effect_fakes.h"

#include <map>
#include <set>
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
        // The macro table as it stood at the call, and the pass compiled for.
        std::map<std::string, std::string> macros;
        std::string pass;
    };

    // Without makeEffect, CreateEffect gives none.
    explicit TestPlatformBuilder(bool isDefaultEffect = false, bool makeEffect = true)
        : VeEffectBuilder(isDefaultEffect), m_makeEffect(makeEffect)
    {
    }

    bool CompileShader(int32_t stage, const VeString& code, const VeString& entryPoint, int32_t language,
                       const VeAnnotationMap*, const VeHashMap<VeString, VeString>& macros) override
    {
        CompiledShader shader{stage, code.GetText(), entryPoint.GetText(), language, {}, ""};
        VeHashMap<VeString, VeString>::Iterator it = macros.Begin();
        while (VeHashMap<VeString, VeString>::Entry* entry = it.Next())
            shader.macros[entry->key.GetText()] = entry->value.GetText();
        if (FakePass* pass = dynamic_cast<FakePass*>(currentPass))
        {
            shader.pass = pass->GetName().GetText();
            if (stage >= 0 && stage < 3)
                pass->shaders[stage] = shader.code;
        }
        compiled.push_back(shader);
        return !failCompile;
    }
    bool CreateBinaryShaderPair(const void* data, uint32_t size) override
    {
        binaryPairs.push_back(std::string(static_cast<const char*>(data), size));
        return true;
    }
    bool ResetPassShader(int32_t stage) override
    {
        if (FakePass* pass = dynamic_cast<FakePass*>(currentPass))
            if (stage >= 0 && stage < 3)
                pass->shaders[stage].clear();
        return true;
    }
    VeEffect* CreateEffect() override { return m_makeEffect ? new VeEffect : nullptr; }
    VeEffectTechnique* CreateTechnique(const VeString& name, bool isBase, VeEffectTechnique* base) override
    {
        return new VeEffectTechnique(name, effect, base, isBase);
    }
    VeEffectPass* CreatePass(const VeString& name, VeEffectTechnique* technique) override
    {
        return new FakePass(name, technique);
    }
    // Records "<technique>/<pass>"; fails for the entries of failResources,
    // each a pass name or such a record.
    bool CreatePassResources() override
    {
        const std::string name = currentPass ? currentPass->GetName().GetText() : "<none>";
        const VeEffectTechnique* technique = currentPass ? currentPass->GetTechnique() : nullptr;
        const std::string record = (technique ? technique->GetName().GetText() : "<none>") + std::string("/") + name;
        resourcesFor.push_back(record);
        return !failResources.count(name) && !failResources.count(record);
    }
    // The sampler takes the annotations, as a platform sampler does.
    VeSampler* CreateSampler(const VeString& name, VeEffect* owner, const VeAnnotationMap* annotations,
                             VeSampler* defaultSampler) override
    {
        return new FakeSampler(name, owner, const_cast<VeAnnotationMap*>(annotations),
                               dynamic_cast<FakeSampler*>(defaultSampler));
    }

    VeEffectPass* GetCurrentPass() const { return currentPass; }

    std::vector<CompiledShader> compiled;
    std::vector<std::string> resourcesFor;
    std::vector<std::string> binaryPairs;
    std::set<std::string> failResources;
    bool failCompile = false;

private:
    bool m_makeEffect;
};
