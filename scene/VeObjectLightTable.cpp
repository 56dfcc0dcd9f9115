#include "scene/VeObjectLightTable.h"

VeObjectLightTable::VeObjectLightTable() : lights(8, 0.5f), lastObject(nullptr), lastList(nullptr) {}

VeObjectLightTable::~VeObjectLightTable() {}

void VeObjectLightTable::AddActiveLightToObject(const VeObject* object, const VeLight* light)
{
    GetLights(object).PushBack(light);
}

void VeObjectLightTable::Clear()
{
    LightMap::Iterator it = lights.Begin();
    while (LightMap::Entry* entry = it.Next())
        entry->value.Clear();
}

VeObjectLightTable::LightList& VeObjectLightTable::GetLights(const VeObject* object)
{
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
