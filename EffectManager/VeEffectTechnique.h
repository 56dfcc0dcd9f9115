#pragma once
// A named, ordered list of passes within an effect, with the technique
// properties by which drawing code chooses it. For every override technique
// the technique may hold one extra pass per own pass; while an override
// technique is in force the technique hands out its own passes interleaved
// with that override technique's passes.

#include <cstdint>

#include "EffectManager/VeEffectManager.h"
#include "foundation/VeArray.h"
#include "foundation/VeString.h"

class VeEffect;
class VeEffectPass;

typedef VeArray<VeEffectPass*> VeEffectPassArray;

class VeEffectTechnique
{
public:
    // With a base technique: the base's properties, copies of its passes and
    // copies of its override-pass lists (a pass that refuses to be copied is
    // skipped with an error).
    VeEffectTechnique(const VeString& name, VeEffect* effect, VeEffectTechnique* baseTechnique, bool isBase);
    // Deletes every own and override pass.
    virtual ~VeEffectTechnique();

    const VeString& GetName() const { return name; }
    VeEffect* GetEffect() const { return effect; }
    bool IsBase() const { return isBase; }
    const VeStringArray& GetProperties() const { return properties; }

    // The own passes, or, while override technique k is in force and list k
    // holds one pass per own pass, own pass i/2 at even i and list-k pass
    // i/2 at odd i. Null past the end.
    // Inline while no override technique is in force: drawing asks on every
    // pass.
    uint32_t GetNumPasses() const
    {
        if (!VeEffectManager::GetRef()->IsOverrideInForce())
            return passes.GetCount();
        return GetNumPassesWithOverride();
    }
    VeEffectPass* GetPass(uint32_t index) const
    {
        if (!VeEffectManager::GetRef()->IsOverrideInForce())
            return index < passes.GetCount() ? passes[index] : nullptr;
        return GetPassWithOverride(index);
    }

    // The first own pass of that name, or null.
    VeEffectPass* GetPassByName(const VeString& name) const;
    void AddPass(VeEffectPass* pass);
    // Appends unless the name is present.
    void AddProperty(const VeString& name);

    // The first pass of that name in list k; null when k or the name is unknown.
    VeEffectPass* GetOverridePassByName(uint32_t k, const VeString& name) const;
    // Appends to list k, adding empty lists up to k first.
    void AddOverridePass(uint32_t k, VeEffectPass* pass);
    // Deletes oldPass from list k and puts newPass in its place; false with
    // nothing changed when k is out of range or oldPass is not in the list.
    bool ReplaceOverridePass(uint32_t k, VeEffectPass* oldPass, VeEffectPass* newPass);

    const VeEffectPassArray& GetOwnPasses() const { return passes; }
    uint32_t GetNumOverrideLists() const { return overridePasses.GetCount(); }
    const VeEffectPassArray& GetOverridePasses(uint32_t k) const { return overridePasses[k]; }

private:
    VeEffectTechnique(const VeEffectTechnique&) = delete;
    VeEffectTechnique& operator=(const VeEffectTechnique&) = delete;

    // The list that interleaves with the own passes now, or null.
    const VeEffectPassArray* ActiveOverrideList() const;
    // GetNumPasses and GetPass while an override technique is in force.
    uint32_t GetNumPassesWithOverride() const;
    VeEffectPass* GetPassWithOverride(uint32_t index) const;
    // Appends newTechnique-owned copies of passes to out; refused copies are logged.
    void CopyPasses(const VeEffectPassArray& from, const VeString& baseName, VeEffectPassArray& out);

    bool isBase;
    VeString name;
    VeEffect* effect;
    VeStringArray properties;
    VeEffectPassArray passes;
    VeArray<VeEffectPassArray> overridePasses;
};
