#pragma once
// Annotations: the named values written between angle brackets after an
// effect-file declaration. A map goes from name to a shared value of kind
// bool, float, string, four-float vector or nested map; the rest of the
// engine reads them by name or by a dotted path ("Outer.Inner.Key").

#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeAnnotationMap;

class VeAnnotationValue
{
public:
    // Other modules test the kind against these numbers before reading.
    enum ValueType
    {
        BOOL = 0,
        FLOAT = 1,
        STRING = 2,
        VECTOR = 3,
        MAP = 4
    };

    explicit VeAnnotationValue(bool value);
    explicit VeAnnotationValue(float value);
    explicit VeAnnotationValue(const VeString& value);
    explicit VeAnnotationValue(const VeVector4& value);
    // Takes ownership of the map.
    explicit VeAnnotationValue(VeAnnotationMap* value);
    ~VeAnnotationValue();

    ValueType GetType() const { return type; }

    // The payload of a value of the matching kind; any other kind logs an
    // error and gives false or null.
    bool GetBool() const;
    const VeString* GetString() const;
    VeAnnotationMap* GetMap() const;

    // Read directly by modules that checked the kind first: the float of a
    // float value (0 otherwise) and the vector of a vector value (null otherwise).
    float GetFloat() const { return type == FLOAT ? payload.f : 0.0f; }
    const VeVector4* GetVector() const { return type == VECTOR ? payload.vector : nullptr; }

private:
    VeAnnotationValue(const VeAnnotationValue&) = delete;
    VeAnnotationValue& operator=(const VeAnnotationValue&) = delete;

    ValueType type;
    union
    {
        bool b;
        float f;
        VeString* string;
        VeVector4* vector;
        VeAnnotationMap* map;
    } payload;
};

typedef VeCountedPtr<VeAnnotationValue> VeAnnotationValuePtr;

class VeAnnotationMap
{
public:
    typedef VeHashMap<VeString, VeAnnotationValuePtr> ValueMap;

    VeAnnotationMap() : values(8, 0.5f) {}
    // Slot for slot: the copy walks in the same order and shares the values.
    VeAnnotationMap(const VeAnnotationMap& other) : values(other.values) {}
    virtual ~VeAnnotationMap() {}

    // Inserts, or gives a name already present the new value.
    void SetValue(const VeString& name, const VeAnnotationValuePtr& value);

    // The value at a dotted path: every piece but the last names a nested
    // map; empty pieces are names like any other. Empty when there is none.
    VeAnnotationValuePtr FindValue(const VeString& path) const;
    // The string or bool at the path, or the default when there is none or
    // it has another kind (silently).
    VeString GetString(const VeString& path, const VeString& defaultValue) const;
    bool GetBool(const VeString& path, bool defaultValue) const;
    bool HasAnnotation(const VeString& path) const;

    // Plain lookups of one exact name go to the hash map itself.
    const ValueMap& GetValues() const { return values; }
    ValueMap& GetValues() { return values; }
    // The value of one exact name (no path), or empty.
    VeAnnotationValuePtr FindKey(const VeString& name) const;

private:
    VeAnnotationMap& operator=(const VeAnnotationMap&) = delete;

    ValueMap values;
};
