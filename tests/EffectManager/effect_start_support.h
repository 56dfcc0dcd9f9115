#pragma once
// The effect manager's start as the engine makes it, for tests that load
// effect files from a directory: the global effects written there, then the
// shader cache, the search paths, the default effect and the override file,
// in the engine's order.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "foundation/file_test_support.h"

namespace velko_test
{

// A default effect as the engine's global one: a default texture, a point
// sampler and a pass without culling or depth test.
inline const char* const kDefaultEffectText =
    "Texture2D gDefaultTexture <>\n"
    "Sampler DEFAULT_SAMPLER { Texture = gDefaultTexture Filter = MIN_MAG_MIP_POINT }\n"
    "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { CullMode = NONE ZEnable = false } }\n";

// Writes "Global/gDefault.vefx" and "Global/gOverrides.vefx" (the given
// override techniques) under dir.
inline void WriteGlobalEffects(const TempDir& dir, const std::string& overrides)
{
    mkdir((dir / "Global").c_str(), 0755);
    WriteBytes(dir / "Global/gDefault.vefx", kDefaultEffectText);
    WriteBytes(dir / "Global/gOverrides.vefx", overrides);
}

// The shader cache under dir, the search path dir then the others given,
// the default effect and the override file.
inline VeEffectManager* StartEffectManager(const TempDir& dir, const std::vector<std::string>& moreSearchPaths = {})
{
    VeEffectManager* em = VeEffectManager::GetRef();
    em->SetShaderCachePath((dir / "ShaderCache/").c_str());
    em->AddSearchPath((dir.Path() + "/").c_str());
    for (const std::string& path : moreSearchPaths)
        em->AddSearchPath(path.c_str());
    VeEffectPtr def = em->LoadEffect("Global/gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
    EXPECT_TRUE(def.IsValid());
    EXPECT_TRUE(em->SetDefaultEffect(def));
    EXPECT_TRUE(em->LoadOverrideTechniqueEffect("Global/gOverrides.vefx"));
    return em;
}

} // namespace velko_test
