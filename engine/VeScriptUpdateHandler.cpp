/*
 * Copies Lua values held under DrawScriptEnv into effect parameters, converting them to the
 * parameter's data type. The factory turns annotations into a dotted variable name and hands out a
 * shared handler for it. A handler's Update calls ReadValue directly, or goes through a cache that
 * is refilled when the engine's frame counter changes. ReadValue pushes the variable and picks a
 * reader from its Lua type; a table goes through ReadTable, which calls ReadElement for each
 * entry, and a single value goes to ReadElement at once. The factory's destructor detaches its
 * handlers, after which Update fails before it reaches Lua.
 */
#include "engine/VeScriptUpdateHandler.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeMemory.h"
#include "foundation/VeToluaSupport.h"
#include "foundation/VeVector.h"

#include <cstring>

namespace {

void Log(const VeString& message, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(message, level, __FILE__, __LINE__);
}

// A number into a 32-bit integer as the binding packages convert numbers:
// toward zero through 64 bits, the low 32 bits kept, NaN and infinities 0.
int32_t ToInt32(double value)
{
    // The unsigned casts keep the low 32 bits: 3000000000 becomes -1294967296, 4294967298 becomes
    // 2, and -1.9 is cut to -1.
    return (int32_t)(uint32_t)(uint64_t)VeToluaTruncate(value);
}

// The floats of a live math object of the binding at index (components in
// order; a matrix's 16 floats as stored) into out; their count, 0 for
// anything else.
int ObjectFloats(lua_State* L, int index, float out[16])
{
    void* object = VeScriptManager::GetBoundObject(L, index);
    if (!object)
        return 0;
    // The name stays alive while the registry names the class.
    const char* type = tolua_typename(L, index);
    // tolua_typename pushes the name as well as returning it, so it is popped to leave the stack
    // as the caller had it.
    lua_pop(L, 1);
    // A const object has the same layout, so the prefix is skipped and both forms match the names
    // below.
    if (strncmp(type, "const ", 6) == 0)
        type += 6;
    if (strcmp(type, "VeVector2") == 0)
    {
        const VeVector2* v = static_cast<const VeVector2*>(object);
        out[0] = v->x;
        out[1] = v->y;
        return 2;
    }
    if (strcmp(type, "VeVector3") == 0)
    {
        const VeVector3* v = static_cast<const VeVector3*>(object);
        out[0] = v->x;
        out[1] = v->y;
        out[2] = v->z;
        return 3;
    }
    if (strcmp(type, "VePoint3") == 0)
    {
        const VePoint3* p = static_cast<const VePoint3*>(object);
        out[0] = p->x;
        out[1] = p->y;
        out[2] = p->z;
        return 3;
    }
    if (strcmp(type, "VeVector4") == 0)
    {
        const VeVector4* v = static_cast<const VeVector4*>(object);
        out[0] = v->x;
        out[1] = v->y;
        out[2] = v->z;
        out[3] = v->w;
        return 4;
    }
    if (strcmp(type, "VeMatrix4") == 0)
    {
        static_cast<const VeMatrix4*>(object)->GetAsArray(out);
        return 16;
    }
    // A live object of any other bound class counts as no floats, which callers treat like a dead
    // one.
    return 0;
}

// Protected: table.getn of argument 1.
int CallGetn(lua_State* L)
{
    // Both lookups and the call can raise a Lua error, for example when a script has replaced the
    // table library. ReadTable therefore runs this under lua_pcall, which turns the error into a
    // message.
    lua_getfield(L, LUA_GLOBALSINDEX, "table");
    lua_getfield(L, -1, "getn");
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

} // namespace

// The name is split once here, so "Sky.Color" becomes the parts "Sky" and "Color" that each lookup
// walks. No cache exists until SetUpdateFrequency asks for one.
VeScriptUpdateHandler::VeScriptUpdateHandler(VeEngine* engine, const VeString& variableName,
                                             VeEffectParameter::ParameterDataType dataType, uint32_t arraySize)
    : frequency(ALWAYS),
      nameParts(variableName.Split(".")),
      dataType(dataType),
      arraySize(arraySize),
      ownerEngine(engine),
      lastFrame(-1),
      cache(nullptr)
{
}

VeScriptUpdateHandler::~VeScriptUpdateHandler()
{
    // A handler can outlive the script manager; the keys are released only while there is one to
    // release them to.
    if (VeScriptManager::HasInstance())
        VeScriptManager::GetRef()->ReleasePathKeys(nameKeys);
    delete[] cache;
}

void VeScriptUpdateHandler::SetUpdateFrequency(int newFrequency)
{
    frequency = newFrequency;
    // The old cache goes even when the frequency stays the same, so calling this again also forces
    // a fresh read at the next Update.
    delete[] cache;
    cache = nullptr;
    if (frequency == PER_FRAME)
    {
        // The trailing parentheses zero the memory, so elements that a short table never fills
        // read as 0 and not as garbage.
        cache = new uint8_t[(size_t)VeEffectParameter::GetDataTypeSize(dataType) * arraySize]();
        lastFrame = -1;
    }
}

// Joins the parts with dots again, giving back the name used in log messages.
VeString VeScriptUpdateHandler::GetVariableName() const
{
    VeString name;
    for (VeStringList::ConstIterator part = nameParts.Begin(); part != nameParts.End(); ++part)
    {
        if (part != nameParts.Begin())
            name += '.';
        name += *part;
    }
    return name;
}

bool VeScriptUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    // A detached handler stops here, before the engine pointer is used for the frame counter.
    if (!ownerEngine)
        return false;
    if (frequency != PER_FRAME || !cache)
        return ReadValue(buffer, byteSize);
    // The cache is filled for the full array whatever size this caller asked for, because later
    // callers in the same frame may want more of it.
    uint32_t whole = VeEffectParameter::GetDataTypeSize(dataType) * arraySize;
    int64_t frame = ownerEngine->GetFrameCounter();
    if (lastFrame != frame)
    {
        // On failure lastFrame keeps its old value, so the next Update in the same frame tries
        // again, and the caller's buffer is left untouched.
        if (!ReadValue(cache, whole))
            return false;
        lastFrame = frame;
    }
    // Copies the smaller of the two sizes: with a 64-byte cache, a 32-byte buffer gets the first
    // 32 bytes, and a 100-byte buffer keeps its last 36 as they were.
    memcpy(buffer, cache, byteSize < whole ? byteSize : whole);
    return true;
}

// The state argument is unused: PushPath works through the script manager, whose own state is the
// one ReadValue passes. The handler's nameKeys go along with each lookup and are given back in the
// destructor.
bool VeScriptUpdateHandler::PutVariableOnStack(lua_State*)
{
    if (nameParts.IsEmpty())
    {
        Log(VeString().Format("%s(): Empty variable name", "VeScriptUpdateHandler::PutVariableOnStack"));
        return false;
    }
    return VeScriptManager::GetRef()->PushPath("DrawScriptEnv", nameParts, &nameKeys);
}

void VeScriptUpdateHandler::LogIncompatible() const
{
    Log(VeString().Format("Incompatible data types between effect parameter and script variable \"%s\"",
                          GetVariableName().GetText()));
}

// Chooses by the value's Lua type alone; whether the choice suits dataType is decided later in
// ReadElement. READ_NONE covers nil, strings, functions, nested tables and unlisted bound classes.
VeScriptUpdateHandler::Reader VeScriptUpdateHandler::ReaderOf(lua_State* L, int index) const
{
    switch (lua_type(L, index))
    {
    case LUA_TNUMBER:
        return READ_NUMBER;
    case LUA_TBOOLEAN:
        return READ_BOOL;
    case LUA_TUSERDATA:
    {
        // The name stays alive while the registry names the class.
        const char* type = tolua_typename(L, index);
        lua_pop(L, 1);
        if (strncmp(type, "const ", 6) == 0)
            type += 6;
        // Both classes hold three floats in x, y, z order, so one reader serves them.
        if (strcmp(type, "VeVector3") == 0 || strcmp(type, "VePoint3") == 0)
            return READ_VECTOR3;
        if (strcmp(type, "VeVector4") == 0)
            return READ_VECTOR4;
        if (strcmp(type, "VeVector2") == 0)
            return READ_VECTOR2;
        if (strcmp(type, "VeMatrix4") == 0)
            return READ_MATRIX;
        return READ_NONE;
    }
    default:
        return READ_NONE;
    }
}

VeString VeScriptUpdateHandler::TypeNameOf(lua_State* L, int index)
{
    // Only the user value branch pushes a name that has to be popped; lua_typename pushes nothing.
    if (lua_type(L, index) != LUA_TUSERDATA)
        return lua_typename(L, lua_type(L, index));
    VeString name = tolua_typename(L, index);
    lua_pop(L, 1);
    return name;
}

bool VeScriptUpdateHandler::ReadElement(lua_State* L, int index, Reader reader, void* element, bool tableElement)
{
    if (reader == READ_NUMBER || reader == READ_BOOL)
    {
        // There is no conversion between the two kinds: a boolean fits only a BOOL parameter, and
        // a number only FLOAT or INT.
        bool fits = reader == READ_BOOL ? dataType == VeEffectParameter::BOOL
                                        : dataType == VeEffectParameter::FLOAT || dataType == VeEffectParameter::INT;
        if (!fits)
        {
            LogIncompatible();
            return false;
        }
        if (reader == READ_BOOL)
        {
            // A BOOL element takes four bytes, written as 0 or 1. In a table that starts with a
            // boolean, later entries follow Lua's truth rule, so {true, 5} gives 1, 1.
            int32_t value = lua_toboolean(L, index) ? 1 : 0;
            memcpy(element, &value, 4);
        }
        else if (dataType == VeEffectParameter::FLOAT)
        {
            // Table entries are not checked for being numbers: in {1, "2", {}} the string converts
            // to 2 and the inner table gives 0.
            float value = (float)lua_tonumber(L, index);
            memcpy(element, &value, 4);
        }
        else
        {
            int32_t value = ToInt32(lua_tonumber(L, index));
            memcpy(element, &value, 4);
        }
        return true;
    }

    // Counts floats, not bytes. An object may hold more than needed: in a table that starts with a
    // VeVector2, a later VeVector4 gives its x and y, while a VeVector2 in a VeVector3 table is
    // refused.
    int needed = reader == READ_VECTOR2 ? 2 : reader == READ_VECTOR3 ? 3 : reader == READ_VECTOR4 ? 4 : 16;
    float floats[16];
    int count = ObjectFloats(L, index, floats);
    // A table's elements are all read with its first element's reader: each
    // must be a live object holding what that reader reads.
    if (tableElement && count < needed)
    {
        LogIncompatible();
        return false;
    }
    // For a single value the reader came from its own type name, so too few floats means that the
    // binding no longer has a live object behind it.
    if (count < needed)
    {
        Log(VeString().Format("Error reading value of script variable \"%s\"", GetVariableName().GetText()));
        return false;
    }
    // A matrix goes only into a MATRIX parameter, as its 16 floats unchanged (64 bytes).
    if (reader == READ_MATRIX)
    {
        if (dataType != VeEffectParameter::MATRIX)
        {
            LogIncompatible();
            return false;
        }
        memcpy(element, floats, 64);
        return true;
    }
    uint8_t* out = static_cast<uint8_t*>(element);
    // Only the object's own components are written: a VeVector2 fills 8 bytes, and the rest of a
    // larger element keeps its contents.
    switch (dataType)
    {
    case VeEffectParameter::VECTOR:
        memcpy(out, floats, (size_t)needed * 4);
        return true;
    case VeEffectParameter::VECTOR_INT:
        for (int i = 0; i < needed; ++i)
        {
            // Fractions are dropped, so 2.7 becomes 2 and -1.5 becomes -1.
            int32_t value = ToInt32(floats[i]);
            memcpy(out + 4 * i, &value, 4);
        }
        return true;
    case VeEffectParameter::VECTOR_BOOL:
        for (int i = 0; i < needed; ++i)
        {
            int32_t value = floats[i] != 0.0f ? 1 : 0;
            memcpy(out + 4 * i, &value, 4);
        }
        return true;
    default:
        LogIncompatible();
        return false;
    }
}

// Reads up to arraySize entries, starting at Lua index 1. The index must be absolute, since values
// are pushed while it is in use. Error paths return with values still on the stack and rely on
// ReadValue's stack guard.
bool VeScriptUpdateHandler::ReadTable(lua_State* L, int index, void* buffer, uint32_t byteSize)
{
    lua_pushcfunction(L, CallGetn);
    lua_pushvalue(L, index);
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        Log(VeString().Format("Error retrieving table size from lua!  %s", message ? message : ""));
        return false;
    }
    // Compared unsigned: a count below 0 reads as a huge one.
    uint32_t count = (uint32_t)(uint64_t)VeToluaTruncate(lua_tonumber(L, -1));
    lua_pop(L, 1);
    // With arraySize 4, a table of 6 gives its first four entries; a count of -1 has become
    // 4294967295 and is cut to 4 as well, leaving missing entries to be handled one by one below.
    if (count > arraySize)
        count = arraySize;
    // Counts as success with the buffer unchanged, so a PerFrame handler keeps its earlier cached
    // values for this frame. An arraySize of 0 also ends here.
    if (count == 0)
    {
        Log(VeString().Format("Lua table: %s  used for script var app-update is empty.", GetVariableName().GetText()),
            VE_LOG_WARNING);
        return true;
    }
    // The raw read bypasses metamethods. This entry only selects the reader; the loop fetches it
    // again to convert it.
    lua_rawgeti(L, index, 1);
    Reader reader = ReaderOf(L, -1);
    if (reader == READ_NONE)
    {
        Log(VeString().Format("First element of table \"%s\" has invalid type (%s) for use as effect parameter",
                              GetVariableName().GetText(), TypeNameOf(L, -1).GetText()));
        memset(buffer, 0, byteSize);
        return false;
    }
    lua_pop(L, 1);
    uint32_t elementSize = VeEffectParameter::GetDataTypeSize(dataType);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Checked per element in 64 bits so that the product cannot wrap. With 16-byte elements
        // and a 40-byte buffer, two are written and the third fails the call, leaving the first
        // two in place.
        if ((uint64_t)(i + 1) * elementSize > byteSize)
            return false;
        lua_rawgeti(L, index, (int)(i + 1));
        bool read = ReadElement(L, lua_gettop(L), reader, out + (size_t)i * elementSize, true);
        lua_pop(L, 1);
        if (!read)
            return false;
    }
    return true;
}

// A missing variable or an unusable type zeroes the whole buffer, while a mismatch found later in
// ReadElement leaves it as it is.
bool VeScriptUpdateHandler::ReadValue(void* buffer, uint32_t byteSize)
{
    lua_State* L = VeScriptManager::GetRef()->GetLuaState();
    VeLuaStackGuard guard(L);
    if (!PutVariableOnStack(L))
    {
        Log(VeString().Format("Script variable %s does not exist", GetVariableName().GetText()));
        memset(buffer, 0, byteSize);
        return false;
    }
    int value = lua_gettop(L);
    if (lua_type(L, value) == LUA_TTABLE)
        return ReadTable(L, value, buffer, byteSize);
    Reader reader = ReaderOf(L, value);
    if (reader == READ_NONE)
    {
        Log(VeString().Format("Script variable \"%s\" has invalid type (%s) for use as effect parameter",
                              GetVariableName().GetText(), TypeNameOf(L, value).GetText()));
        memset(buffer, 0, byteSize);
        return false;
    }
    // A single value fills just the first element, even for an array parameter, so room for one
    // element is enough.
    if (byteSize < VeEffectParameter::GetDataTypeSize(dataType))
        return false;
    return ReadElement(L, value, reader, buffer, false);
}

VeScriptUpdateHandlerFactory::~VeScriptUpdateHandlerFactory()
{
    // Unregistering comes first so that the effect manager is not left with a pointer to a
    // destroyed factory.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetRef()->UnregisterUpdateHandlerFactory(this);
    VeHashMap<VeString, VeList<VeScriptUpdateHandlerPtr> >::Iterator it = handlers.Begin();
    while (auto* entry = it.Next())
        for (VeScriptUpdateHandlerPtr& handler : entry->value)
            handler->DetachEngine();
}

// CreateUpdateHandler accepts exactly these two names, so a name added here must be added there
// too.
void VeScriptUpdateHandlerFactory::RegisterAppUpdates()
{
    VeEffectManager* effects = VeEffectManager::GetRef();
    effects->RegisterUpdateHandlerFactory("ScriptVariable", this);
    effects->RegisterUpdateHandlerFactory("ScriptVar", this);
}

VeUpdateHandlerPtr VeScriptUpdateHandlerFactory::CreateUpdateHandler(const VeString& appUpdateName,
                                                                     VeEffectParameter::ParameterDataType dataType,
                                                                     uint32_t arraySize,
                                                                     const VeAnnotationMap* annotations)
{
    if (!(appUpdateName == "ScriptVariable") && !(appUpdateName == "ScriptVar"))
        return VeUpdateHandlerPtr();
    VeString table = annotations ? annotations->GetString("Table", "") : VeString();
    VeString variableName = annotations ? annotations->GetString("Name", "__INVALID__") : VeString("__INVALID__");
    // A null annotation map also ends here through the default name, which is why annotations can
    // be used without a check further down.
    if (variableName == "__INVALID__")
    {
        Log(VeString().Format("\"Name\" annotation required for %s AppUpdate parameter", appUpdateName.GetText()));
        return VeUpdateHandlerPtr();
    }
    // Table "Sky" with Name "Color" gives "Sky.Color", the same key as Name "Sky.Color" alone, so
    // both share a handler.
    if (!table.IsEmpty())
        variableName = table + "." + variableName;
    VeString frequencyName = annotations->GetString("Frequency", "Always");
    int frequency = VeScriptUpdateHandler::ALWAYS;
    if (frequencyName == "PerFrame")
        frequency = VeScriptUpdateHandler::PER_FRAME;
    else if (!(frequencyName == "Always"))
        Log(VeString().Format("Unknown update frequency value: '%s'.  Defaulting to 'Always'",
                              frequencyName.GetText()));

    VeScriptUpdateHandlerPtr handler = FindHandler(variableName, dataType, arraySize);
    if (handler.get())
    {
        // Always wins a conflict, since one user may need a value fresher than once a frame. It
        // also sticks: a later PerFrame request differs from Always again and gets the same
        // warning.
        if (handler->GetUpdateFrequency() != frequency)
        {
            Log(VeString().Format("Script variable app-update for variable: '%s' is specified with two different "
                                  "update frequencies.  Defaulting to 'Always'.  Performance may suffer....",
                                  variableName.GetText()),
                VE_LOG_WARNING);
            frequency = VeScriptUpdateHandler::ALWAYS;
        }
        handler->SetUpdateFrequency(frequency);
        return VeUpdateHandlerPtr::StaticCast(handler);
    }
    handler = VeScriptUpdateHandlerPtr(new VeScriptUpdateHandler(ownerEngine, variableName, dataType, arraySize));
    handler->SetUpdateFrequency(frequency);
    AddHandler(variableName, handler);
    return VeUpdateHandlerPtr::StaticCast(handler);
}

// One name can have several handlers, because each converts to its own data type and array size.
// The result is empty when none matches both.
VeScriptUpdateHandlerPtr VeScriptUpdateHandlerFactory::FindHandler(const VeString& variableName,
                                                                   VeEffectParameter::ParameterDataType dataType,
                                                                   uint32_t arraySize) const
{
    auto found = handlers.Find(variableName);
    if (auto* entry = found.Get())
        for (const VeScriptUpdateHandlerPtr& handler : entry->value)
            if (handler->GetDataType() == dataType && handler->GetArraySize() == arraySize)
                return handler;
    return VeScriptUpdateHandlerPtr();
}

// Does not look for duplicates; CreateUpdateHandler calls FindHandler first to keep the
// combinations unique.
void VeScriptUpdateHandlerFactory::AddHandler(const VeString& variableName, const VeScriptUpdateHandlerPtr& handler)
{
    auto slot = handlers.FindOrAdd(variableName, VeList<VeScriptUpdateHandlerPtr>());
    slot.Get()->value.PushBack(handler);
}
