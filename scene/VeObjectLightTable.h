#pragma once
// For each scene object, the lights that act on it in the current frame.
// Objects are keys compared by address and never dereferenced; a null
// object is a key like any other. The table owns its lists, not the objects
// or the lights, and keeps an object's entry once it was looked up. Every
// table alive is listed process-wide, so that a light that dies leaves them
// all (scripts make and drop lights while tables may still list them).

#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"

class VeLight;
class VeObject;

class VeObjectLightTable
{
public:
    typedef VeList<const VeLight*> LightList;
    typedef VeHashMap<const VeObject*, LightList, VePointerHash> LightMap;

    VeObjectLightTable();
    virtual ~VeObjectLightTable();

    // Appends light to the object's list; the same light may appear twice.
    void AddActiveLightToObject(const VeObject* object, const VeLight* light);
    // Empties every list; the entries stay.
    void Clear();
    // The object's list, made empty on first use.
    LightList& GetLights(const VeObject* object);

    // The number of objects with an entry.
    uint32_t GetNumObjects() const { return lights.GetCount(); }
    const LightMap& GetMap() const { return lights; }

    // Takes light out of every list of this table.
    void RemoveLight(const VeLight* light);
    // Takes light out of every table alive (a light's destructor calls it).
    static void RemoveLightFromAllTables(const VeLight* light);

private:
    VeObjectLightTable(const VeObjectLightTable&) = delete;
    VeObjectLightTable& operator=(const VeObjectLightTable&) = delete;

    LightMap lights;
    // The entry of the last look-up: lights are added object by object, and
    // an entry's list never moves (entries live on the heap and are never
    // removed), so the next add to that object needs no probe.
    const VeObject* lastObject;
    LightList* lastList;
    // The process-wide list of tables, linked through the tables themselves:
    // it needs no storage of its own, so nothing of it is left to destroy
    // when the process ends.
    VeObjectLightTable* previousTable;
    VeObjectLightTable* nextTable;
    static VeObjectLightTable* ms_firstTable;
};
