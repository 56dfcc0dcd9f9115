// Script-variable app-updates: effect parameters annotated with the
// app-update "ScriptVariable" (or "ScriptVar") receive a Lua value held
// under DrawScriptEnv whenever a pass that uses them begins.
#pragma once

#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeUpdateHandlerFactory.h"
#include "foundation/VeHashMap.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeList.h"

#include <cstdint>

struct lua_State;
class VeEngine;

class VeScriptUpdateHandler : public VeUpdateHandler
{
public:
    enum Frequency
    {
        ALWAYS = 0,
        PER_FRAME = 1
    };

    VeScriptUpdateHandler(VeEngine* engine, const VeString& variableName,
                          VeEffectParameter::ParameterDataType dataType, uint32_t arraySize);
    ~VeScriptUpdateHandler() override;

    // PerFrame keeps the value read in the engine's current frame.
    void SetUpdateFrequency(int frequency);
    int GetUpdateFrequency() const { return frequency; }
    bool Update(void* buffer, uint32_t byteSize) override;

    // DrawScriptEnv.<name> converted into buffer; see the source for the rules.
    bool ReadValue(void* buffer, uint32_t byteSize);
    // Pushes DrawScriptEnv indexed by each name part; false when the
    // variable does not exist (nothing pushed).
    bool PutVariableOnStack(lua_State* L);
    VeString GetVariableName() const;
    VeEffectParameter::ParameterDataType GetDataType() const { return dataType; }
    uint32_t GetArraySize() const { return arraySize; }

    // Parameters may hold the handler after its factory and engine are gone:
    // the factory detaches its handlers first, and a detached one fails.
    void DetachEngine() { ownerEngine = nullptr; }

private:
    VeScriptUpdateHandler(const VeScriptUpdateHandler&) = delete;
    VeScriptUpdateHandler& operator=(const VeScriptUpdateHandler&) = delete;

    // How one element is read.
    enum Reader
    {
        READ_NUMBER,
        READ_BOOL,
        READ_VECTOR2,
        READ_VECTOR3,
        READ_VECTOR4,
        READ_MATRIX,
        READ_NONE
    };
    Reader ReaderOf(lua_State* L, int index) const;
    // Lua's name of the value's type; the binding's for a user value.
    static VeString TypeNameOf(lua_State* L, int index);
    // Writes one element from the value at index at the start of element;
    // false after logging when it does not fit the parameter.
    bool ReadElement(lua_State* L, int index, Reader reader, void* element, bool checkObject);
    bool ReadTable(lua_State* L, int index, void* buffer, uint32_t byteSize);
    void LogIncompatible() const;

    int frequency;
    VeStringList nameParts;
    VeLuaPathKeys nameKeys;  // nameParts as Lua strings
    VeEffectParameter::ParameterDataType dataType;
    uint32_t arraySize;
    VeEngine* ownerEngine;
    int64_t lastFrame;  // -1: stale
    uint8_t* cache;     // the whole value, PerFrame only
};

typedef VeCountedPtr<VeScriptUpdateHandler> VeScriptUpdateHandlerPtr;

class VeScriptUpdateHandlerFactory : public VeUpdateHandlerFactory
{
public:
    explicit VeScriptUpdateHandlerFactory(VeEngine* engine) : ownerEngine(engine) {}
    ~VeScriptUpdateHandlerFactory() override;

    // "ScriptVariable" and "ScriptVar" with the effect manager.
    void RegisterAppUpdates();
    // Annotations "Table", "Name" and "Frequency"; one handler per variable
    // name, data type and array size.
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;
    VeScriptUpdateHandlerPtr FindHandler(const VeString& variableName, VeEffectParameter::ParameterDataType dataType,
                                         uint32_t arraySize) const;
    void AddHandler(const VeString& variableName, const VeScriptUpdateHandlerPtr& handler);

private:
    VeScriptUpdateHandlerFactory(const VeScriptUpdateHandlerFactory&) = delete;
    VeScriptUpdateHandlerFactory& operator=(const VeScriptUpdateHandlerFactory&) = delete;

    VeHashMap<VeString, VeList<VeScriptUpdateHandlerPtr> > handlers;
    VeEngine* ownerEngine;
};
