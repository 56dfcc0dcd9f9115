/*
 * Fills texture slots with GPU resources chosen by annotation, either by a fixed resource name or
 * through a Lua variable. The named factory looks the resource up when the binder is created, and
 * that binder sets its ready-made view once and then removes itself from the slot. The script
 * binder keeps only a variable name and reads DrawScriptEnv at every bind, so a script can switch
 * the texture between binds. A factory returns an empty pointer when the slot's annotations don't
 * suit it.
 */
#include "engine/VeTextureSlotBinders.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeTextureSlot.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaSupport.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"

namespace {

void Log(const VeString& message, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(message, level, __FILE__, __LINE__);
}

// The resource behind a user value of the GPU classes, converted from the
// class its type name gives; null for any other type name.
VeGPUResource* AsResource(void* object, const VeString& typeName)
{
    // A void pointer must be cast back to the class it was stored as; the conversion to the base
    // class afterwards can then adjust the address correctly.
    if (typeName == "VeGPUResource")
        return static_cast<VeGPUResource*>(object);
    if (typeName == "VeGPUTexture2DArray")
        return static_cast<VeGPUTexture2DArray*>(object);
    if (typeName == "VeGPUTexture3D")
        return static_cast<VeGPUTexture3D*>(object);
    if (typeName == "VeGPUTextureCube")
        return static_cast<VeGPUTextureCube*>(object);
    return nullptr;
}

} // namespace

void VeNamedTextureSlotBinder::BindTexture(VeTextureSlot* slot)
{
    slot->SetBoundTexture(view);
    // The effect holds this binder until the call returns.
    slot->SetBinder(VeTextureSlotBinderPtr());
}

// The whole name is kept for messages and the split parts for the lookup.
VeScriptVarTextureSlotBinder::VeScriptVarTextureSlotBinder(const VeString& variableName)
    : variableName(variableName), nameParts(variableName.Split("."))
{
}

VeScriptVarTextureSlotBinder::~VeScriptVarTextureSlotBinder()
{
    // The binder may outlive the script manager, and then there is nothing to give the keys back
    // to.
    if (VeScriptManager::HasInstance())
        VeScriptManager::GetRef()->ReleasePathKeys(nameKeys);
}

void VeScriptVarTextureSlotBinder::BindTexture(VeTextureSlot* slot)
{
    VeScriptManager* scripts = VeScriptManager::GetRef();
    lua_State* L = scripts->GetLuaState();
    int top = lua_gettop(L);
    VeString typeName;
    void* object = nullptr;
    if (scripts->PushPath("DrawScriptEnv", nameParts, &nameKeys))
    {
        // The object is fetched before tolua_typename pushes its string, because after that -1
        // would mean the name and not the variable.
        object = VeScriptManager::GetBoundObject(L, -1);
        typeName = tolua_typename(L, -1);
    }
    // Removes the variable and its type name together, and does nothing when the path was not
    // found.
    lua_settop(L, top);
    if (!object)
    {
        Log(VeString().Format(
            "Script variable named: %s does not exist, or does not refer to a GPUResource object.",
            variableName.GetText()));
        // Both failures return without touching the slot, so it keeps the texture it had before.
        return;
    }
    VeGPUResource* resource = AsResource(object, typeName);
    if (!resource)
    {
        Log(VeString().Format(
            "Script variable in BindRT annotation is wrong type! Expected a GPUResource type.  Actual type is: %s\n",
            typeName.GetText()));
        return;
    }
    // A new view is made at each bind, since the variable may refer to another resource by now.
    slot->SetBoundTexture(CreateTextureSlotView(slot, resource));
}

VeTextureSlotBinderPtr VeNamedTextureSlotBinderFactory::CreateTextureSlotBinder(VeTextureSlot* slot)
{
    VeAnnotationMap* annotations = slot->GetAnnotations();
    VeAnnotationValuePtr bindRT = annotations ? annotations->FindKey("BindRT") : VeAnnotationValuePtr();
    // A slot without BindRT is no error, so nothing is logged.
    if (!bindRT.get())
        return VeTextureSlotBinderPtr();
    const VeString* name = bindRT->GetType() == VeAnnotationValue::STRING ? bindRT->GetString() : nullptr;
    if (!name)
    {
        Log("Type of 'BindRT' annotation should be string.");
        return VeTextureSlotBinderPtr();
    }
    // The resource has to exist by now: the name is not looked up again at bind time.
    VeGPUResourcePtr resource = VeGPUResourceManager::GetRef()->GetNamedResource(*name);
    if (!resource.get())
    {
        // Joined and logged as it is: the name is never a format.
        Log(VeString("Render target named: ") + *name + " not found.", VE_LOG_WARNING);
        return VeTextureSlotBinderPtr();
    }
    return VeTextureSlotBinderPtr(new VeNamedTextureSlotBinder(CreateTextureSlotView(slot, resource.get())));
}

VeTextureSlotBinderPtr VeScriptVarTextureSlotBinderFactory::CreateTextureSlotBinder(VeTextureSlot* slot)
{
    VeAnnotationMap* annotations = slot->GetAnnotations();
    if (!annotations)
        return VeTextureSlotBinderPtr();
    VeAnnotationValuePtr name = annotations->FindValue("Name");
    // Only the annotation is checked here; whether the Lua variable exists is found out at bind
    // time, so scripts may set it later.
    if (name.get() && name->GetType() == VeAnnotationValue::STRING)
        return VeTextureSlotBinderPtr(new VeScriptVarTextureSlotBinder(*name->GetString()));
    Log("'ScriptVariable' render target binders must have a String parameter called 'Name'");
    return VeTextureSlotBinderPtr();
}
