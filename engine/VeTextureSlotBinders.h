// The engine's texture-slot binders. A slot annotated "BindRT" = <name> is
// bound once to the GPU resource registered under that name (the default
// factory); "BindRT" = "ScriptVariable" with "Name" = <variable> is bound at
// every begin to the GPU resource that DrawScriptEnv.<variable> holds.
#pragma once

#include "EffectManager/VeTextureSlotBinder.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceView.h"

class VeNamedTextureSlotBinder : public VeTextureSlotBinder
{
public:
    explicit VeNamedTextureSlotBinder(const VeGPUSamplingResourceViewPtr& view) : view(view) {}
    // Binds the view, then takes itself out of the slot.
    void BindTexture(VeTextureSlot* slot) override;

private:
    VeGPUSamplingResourceViewPtr view;
};

class VeScriptVarTextureSlotBinder : public VeTextureSlotBinder
{
public:
    explicit VeScriptVarTextureSlotBinder(const VeString& variableName);
    ~VeScriptVarTextureSlotBinder() override;
    // Binds what the variable of DrawScriptEnv holds now; logs and keeps the
    // slot's texture when it holds no GPU resource.
    void BindTexture(VeTextureSlot* slot) override;
    const VeString& GetVariableName() const { return variableName; }

private:
    VeString variableName;
    VeStringList nameParts;  // split once: the binder runs every frame
    VeLuaPathKeys nameKeys;  // nameParts as Lua strings
};

class VeNamedTextureSlotBinderFactory : public VeTextureSlotBinderFactory
{
public:
    VeTextureSlotBinderPtr CreateTextureSlotBinder(VeTextureSlot* slot) override;
};

class VeScriptVarTextureSlotBinderFactory : public VeTextureSlotBinderFactory
{
public:
    VeTextureSlotBinderPtr CreateTextureSlotBinder(VeTextureSlot* slot) override;
};
