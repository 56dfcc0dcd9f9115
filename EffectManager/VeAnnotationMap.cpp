/*
 * Stores one tagged value per annotation and resolves dotted paths through nested maps. The
 * path-taking readers share FindPath, which walks from map to map and hands back a pointer to the
 * stored entry, so the counted pointer is copied only where a caller is given one. The kind set by
 * each constructor decides which union member is live, and the getters, the destructor and the
 * path walk test it before touching the payload.
 */
#include "EffectManager/VeAnnotationMap.h"

#include <cstring>

#include "foundation/VeLogManager.h"

namespace {

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The entry of an exact name in a map, or null.
const VeAnnotationValuePtr* FindEntry(const VeAnnotationMap::ValueMap& values, const VeString& name)
{
    VeAnnotationMap::ValueMap::Iterator it = values.Find(name);
    VeAnnotationMap::ValueMap::Entry* entry = it.Get();
    // The pointer leads into the map itself, so it must be used before the map is changed.
    return entry ? &entry->value : nullptr;
}

// The entry at a dotted path, or null. The pieces are those of splitting
// the path at every "." with empty pieces kept. One key string serves every
// lookup (the engine has one thread and a lookup never nests), so a lookup
// allocates only when a piece is longer than any before it.
const VeAnnotationValuePtr* FindPath(const VeAnnotationMap::ValueMap& root, const VeString& path)
{
    const char* text = path.GetText();
    const char* dot = strchr(text, '.');
    if (!dot)
        return FindEntry(root, path);

    const VeAnnotationMap::ValueMap* values = &root;
    static VeString key;
    const char* start = text;
    for (;;)
    {
        // For "Outer.Inner.Key" the lengths are 5, 5 and 3, the last from strlen because no dot
        // follows. "A..B" gives 1, 0 and 1, so its middle key is the empty name.
        int length = dot ? int(dot - start) : int(strlen(start));
        if (length > 0)
            key.Assign(start, 0, length);
        else
            key.Assign("");
        const VeAnnotationValuePtr* entry = FindEntry(*values, key);
        if (!dot)
            return entry;
        // A middle piece must name a nested map.
        if (!entry || !entry->IsValid() || (*entry)->GetType() != VeAnnotationValue::MAP)
            return nullptr;
        values = &(*entry)->GetMap()->GetValues();
        start = dot + 1;
        dot = strchr(start, '.');
    }
}

}  // namespace

VeAnnotationValue::VeAnnotationValue(bool value) : type(BOOL)
{
    payload.b = value;
}

VeAnnotationValue::VeAnnotationValue(float value) : type(FLOAT)
{
    payload.f = value;
}

VeAnnotationValue::VeAnnotationValue(const VeString& value) : type(STRING)
{
    payload.string = new VeString(value);
}

VeAnnotationValue::VeAnnotationValue(const VeVector4& value) : type(VECTOR)
{
    payload.vector = new VeVector4(value);
}

VeAnnotationValue::VeAnnotationValue(VeAnnotationMap* value) : type(MAP)
{
    // FindPath follows this pointer without a test, so a map value needs a non-null map.
    payload.map = value;
}

// Only the kinds held by pointer own heap data. Deleting a map releases its references to the
// values inside it, which can in turn destroy nested maps.
VeAnnotationValue::~VeAnnotationValue()
{
    switch (type)
    {
    case STRING:
        delete payload.string;
        break;
    case VECTOR:
        delete payload.vector;
        break;
    case MAP:
        delete payload.map;
        break;
    default:
        break;
    }
}

bool VeAnnotationValue::GetBool() const
{
    if (type == BOOL)
        return payload.b;
    LogError("Trying to read a bool from an AnnotationValue that has another type.", __LINE__);
    return false;
}

const VeString* VeAnnotationValue::GetString() const
{
    if (type == STRING)
        return payload.string;
    LogError("Trying to read a string from an AnnotationValue that has another type.", __LINE__);
    return nullptr;
}

VeAnnotationMap* VeAnnotationValue::GetMap() const
{
    if (type == MAP)
        return payload.map;
    LogError("Trying to read a map from an AnnotationValue that has another type.", __LINE__);
    return nullptr;
}

void VeAnnotationMap::SetValue(const VeString& name, const VeAnnotationValuePtr& value)
{
    // A dotted name is stored as one whole key, which FindKey can find but a path lookup cannot,
    // since that splits at the dots.
    values.Set(name, value);
}

VeAnnotationValuePtr VeAnnotationMap::FindKey(const VeString& name) const
{
    const VeAnnotationValuePtr* entry = FindEntry(values, name);
    return entry ? *entry : VeAnnotationValuePtr();
}

VeAnnotationValuePtr VeAnnotationMap::FindValue(const VeString& path) const
{
    const VeAnnotationValuePtr* entry = FindPath(values, path);
    return entry ? *entry : VeAnnotationValuePtr();
}

VeString VeAnnotationMap::GetString(const VeString& path, const VeString& defaultValue) const
{
    const VeAnnotationValuePtr* entry = FindPath(values, path);
    // Testing the kind here keeps a mismatch quiet, because GetString on another kind would log an
    // error and return null.
    if (entry && entry->IsValid() && (*entry)->GetType() == VeAnnotationValue::STRING)
        return *(*entry)->GetString();
    return defaultValue;
}

bool VeAnnotationMap::GetBool(const VeString& path, bool defaultValue) const
{
    const VeAnnotationValuePtr* entry = FindPath(values, path);
    if (entry && entry->IsValid() && (*entry)->GetType() == VeAnnotationValue::BOOL)
        return (*entry)->GetBool();
    return defaultValue;
}

bool VeAnnotationMap::HasAnnotation(const VeString& path) const
{
    const VeAnnotationValuePtr* entry = FindPath(values, path);
    // An entry holding an empty pointer counts as absent; a value of any kind, a nested map
    // included, counts as present.
    return entry && entry->IsValid();
}
