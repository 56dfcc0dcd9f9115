/*
 * Builds and owns the pass lists of a technique and decides which pass an index stands for. The
 * constructor fills the lists by cloning a base technique's passes, and the add and replace
 * methods extend or change them. Lookups by index consult the effect manager's current override
 * state on each call, so the same index can yield another pass once that state changes. The
 * destructor deletes the passes in every list, so a pass must sit in only one list of one
 * technique.
 */
#include "EffectManager/VeEffectTechnique.h"
#include "foundation/VeToluaObjects.h"

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectPass.h"
#include "foundation/VeLogManager.h"

VeEffectPass::VeEffectPass(const VeString& name, VeEffectTechnique* technique)
    : name(name), technique(technique), streamMap(nullptr), streamOutMap(nullptr)
{
}

VeEffectPass* VeEffectPass::CloneAs(const VeString& newName, VeEffectTechnique* newTechnique)
{
    // Clone is given only the technique, so the stream map and the new name are set on the copy
    // afterwards.
    VeEffectPass* pass = Clone(newTechnique);
    if (!pass)
        return nullptr;
    pass->SetStreamMap(streamMap);
    pass->name = newName;
    return pass;
}

VeEffectTechnique::VeEffectTechnique(const VeString& name, VeEffect* effect, VeEffectTechnique* baseTechnique,
                                     bool isBase)
    : isBase(isBase), name(name), effect(effect)
{
    if (!baseTechnique)
        return;
    properties = baseTechnique->properties;
    CopyPasses(baseTechnique->passes, baseTechnique->name, passes);
    for (uint32_t k = 0; k < baseTechnique->overridePasses.GetCount(); ++k)
    {
        // One list is added per base list, even an empty one, so that index k means the same
        // override technique in both.
        overridePasses.PushBack(VeEffectPassArray());
        CopyPasses(baseTechnique->overridePasses[k], baseTechnique->name, overridePasses[k]);
    }
}

void VeEffectTechnique::CopyPasses(const VeEffectPassArray& from, const VeString& baseName, VeEffectPassArray& out)
{
    for (VeEffectPass* pass : from)
    {
        VeEffectPass* copy = pass->CloneAs(pass->GetName(), this);
        if (copy)
        {
            out.PushBack(copy);
            continue;
        }
        VeString text;
        text.Format("Pass %s of base technique %s cannot be copied into technique %s; it is left out",
                    pass->GetName().GetText(), baseName.GetText(), name.GetText());
        VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
    }
}

VeEffectTechnique::~VeEffectTechnique()
{
    VeToluaObjectDied(this);
    for (VeEffectPass* pass : passes)
        delete pass;
    for (VeEffectPassArray& list : overridePasses)
        for (VeEffectPass* pass : list)
            delete pass;
}

const VeEffectPassArray* VeEffectTechnique::ActiveOverrideList() const
{
    VeEffectManager* em = VeEffectManager::GetRef();
    if (!em->IsOverrideInForce())
        return nullptr;
    // A negative index would become a very large unsigned value and fail the range test below.
    uint32_t k = (uint32_t)em->GetActiveOverrideTechnique();
    // Equal counts are what lets index / 2 address both lists. A list still being filled, or short
    // of a refused copy, is therefore ignored as a whole.
    if (k >= overridePasses.GetCount() || overridePasses[k].GetCount() != passes.GetCount())
        return nullptr;
    return &overridePasses[k];
}

uint32_t VeEffectTechnique::GetNumPassesWithOverride() const
{
    const VeEffectPassArray* list = ActiveOverrideList();
    return passes.GetCount() + (list ? list->GetCount() : 0);
}

VeEffectPass* VeEffectTechnique::GetPassWithOverride(uint32_t index) const
{
    const VeEffectPassArray* list = ActiveOverrideList();
    if (!list)
        return index < passes.GetCount() ? passes[index] : nullptr;
    if (index >= passes.GetCount() + list->GetCount())
        return nullptr;
    // With two own passes A, B and list passes X, Y, indices 0 to 3 give A, X, B, Y; index 3 is
    // odd and 3 / 2 = 1 picks Y.
    return (index & 1) ? (*list)[index / 2] : passes[index / 2];
}

VeEffectPass* VeEffectTechnique::GetPassByName(const VeString& passName) const
{
    for (VeEffectPass* pass : passes)
        if (pass->GetName() == passName)
            return pass;
    return nullptr;
}

void VeEffectTechnique::AddPass(VeEffectPass* pass)
{
    passes.PushBack(pass);
}

void VeEffectTechnique::AddProperty(const VeString& property)
{
    for (const VeString& p : properties)
        if (p == property)
            return;
    properties.PushBack(property);
}

VeEffectPass* VeEffectTechnique::GetOverridePassByName(uint32_t k, const VeString& passName) const
{
    if (k >= overridePasses.GetCount())
        return nullptr;
    for (VeEffectPass* pass : overridePasses[k])
        if (pass->GetName() == passName)
            return pass;
    return nullptr;
}

void VeEffectTechnique::AddOverridePass(uint32_t k, VeEffectPass* pass)
{
    // With no lists yet and k = 2, this adds three, leaving lists 0 and 1 empty.
    while (overridePasses.GetCount() <= k)
        overridePasses.PushBack(VeEffectPassArray());
    overridePasses[k].PushBack(pass);
}

bool VeEffectTechnique::ReplaceOverridePass(uint32_t k, VeEffectPass* oldPass, VeEffectPass* newPass)
{
    if (k >= overridePasses.GetCount())
        return false;
    // The reference to the pointer lets the assignment below change the array slot itself, so the
    // new pass keeps the old one's position and its pairing with an own pass.
    for (VeEffectPass*& pass : overridePasses[k])
    {
        if (pass == oldPass)
        {
            delete pass;
            pass = newPass;
            return true;
        }
    }
    // The caller still owns newPass here; on success the technique does, and oldPass is dangling.
    return false;
}
