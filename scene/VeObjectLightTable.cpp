/*
 * Keeps a list of lights per object and links the live tables into one chain, so that a light can
 * be removed from all of them at once. GetLights creates lists on demand and remembers the last
 * one it returned.
 */
#include "scene/VeObjectLightTable.h"

#include "foundation/VeToluaObjects.h"

VeObjectLightTable* VeObjectLightTable::ms_firstTable = nullptr;

VeObjectLightTable::VeObjectLightTable()
    : lights(8, 0.5f), lastObject(nullptr), lastList(nullptr), previousTable(nullptr), nextTable(ms_firstTable)
{
    // New tables go to the front of the chain, so the old head needs its back link set.
    if (ms_firstTable)
        ms_firstTable->previousTable = this;
    ms_firstTable = this;
}

VeObjectLightTable::~VeObjectLightTable()
{
    VeToluaObjectDied(this);
    // A table without a predecessor is the head, so the head pointer moves on instead.
    if (previousTable)
        previousTable->nextTable = nextTable;
    else
        ms_firstTable = nextTable;
    if (nextTable)
        nextTable->previousTable = previousTable;
}

void VeObjectLightTable::RemoveLight(const VeLight* light)
{
    LightMap::Iterator it = lights.Begin();
    while (LightMap::Entry* entry = it.Next())
        entry->value.RemoveAll(light);
}

void VeObjectLightTable::RemoveLightFromAllTables(const VeLight* light)
{
    for (VeObjectLightTable* table = ms_firstTable; table; table = table->nextTable)
        table->RemoveLight(light);
}

void VeObjectLightTable::AddActiveLightToObject(const VeObject* object, const VeLight* light)
{
    GetLights(object).PushBack(light);
}

void VeObjectLightTable::Clear()
{
    // Empties the lists but keeps the entries, so the remembered list pointer stays usable.
    LightMap::Iterator it = lights.Begin();
    while (LightMap::Entry* entry = it.Next())
        entry->value.Clear();
}

VeObjectLightTable::LightList& VeObjectLightTable::GetLights(const VeObject* object)
{
    // Testing lastList matters before the first look-up, when lastObject is null and would match a
    // null object.
    if (lastList && object == lastObject)
        return *lastList;
    // Looked up first: an insertion at the load limit grows the map, which
    // a look-up of a known object must not do.
    LightMap::Iterator it = lights.Find(object);
    if (it == lights.End())
        it = lights.Insert(object, LightList());
    lastObject = object;
    lastList = &it.Get()->value;
    return *lastList;
}
