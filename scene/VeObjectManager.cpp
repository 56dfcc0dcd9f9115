#include "scene/VeObjectManager.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeObject.h"

VeObjectManager* VeObjectManager::ms_instance = nullptr;

namespace
{

// The five frame statistics booked per object, in the order of a record's
// totals.
const VeFrameStat kTrackedStats[VeObjectManager::DrawRecord::COUNT] = {
    VE_STAT_DRAWINDEXED_CALLS, VE_STAT_DRAWNONINDEXED_CALLS, VE_STAT_POINT_COUNT,
    VE_STAT_LINE_COUNT,        VE_STAT_TRIANGLE_COUNT,
};

// The tracked statistics now; zeros when there is no render manager.
void ReadStats(uint32_t out[VeObjectManager::DrawRecord::COUNT])
{
    VeRenderManager* render = VeRenderManager::GetExistingPtr();
    for (int i = 0; i < VeObjectManager::DrawRecord::COUNT; ++i)
        out[i] = render ? (uint32_t)render->GetFrameStats()->GetValue(kTrackedStats[i]) : 0u;
}

} // namespace

VeObjectManager* VeObjectManager::Create()
{
    ms_instance = new VeObjectManager();
    return ms_instance;
}

void VeObjectManager::ShutDown()
{
    VeObjectManager* manager = ms_instance;
    ms_instance = nullptr;
    if (!manager)
        return;
    manager->currentObject = nullptr;
    delete manager;
}

void VeObjectManager::ObjectDestroyed(VeObject* object)
{
    // Through SetCurrentObject, so that a tracked object's last draws are
    // booked while its name still stands.
    if (ms_instance && ms_instance->currentObject == object)
        ms_instance->SetCurrentObject(nullptr);
}

VeObjectManager::VeObjectManager() : currentObject(nullptr), drawTracking(false), drawRecords(8, 0.5f) {}

VeObjectManager::~VeObjectManager()
{
    // A script keeps the manager; its Lua values read as missing from now on.
    VeToluaObjectDied(this);
}

void VeObjectManager::BookCurrentObject()
{
    if (!currentObject)
        return;
    VeHashMap<VeString, DrawRecord>::Iterator it = drawRecords.Find(currentObject->GetName());
    if (it == drawRecords.End())
        return;
    DrawRecord& record = it.Get()->value;
    uint32_t now[DrawRecord::COUNT];
    ReadStats(now);
    for (int i = 0; i < DrawRecord::COUNT; ++i)
        record.totals[i] += now[i] - record.start[i];
}

void VeObjectManager::SetCurrentObject(VeObject* object)
{
    if (drawTracking)
        BookCurrentObject();
    currentObject = object;
    if (!object || !drawTracking)
        return;
    const DrawRecord empty = {};
    VeHashMap<VeString, DrawRecord>::Iterator it = drawRecords.Insert(object->GetName(), empty);
    ReadStats(it.Get()->value.start);
}

void VeObjectManager::EndDrawTracking()
{
    drawTracking = false;
    BookCurrentObject();
    if (drawRecords.GetCount() > 0)
    {
        VeString text("\nObjects Drawn:   ( DrawIndexed:DrawNonIndexed\tPoints:Lines:Triangles )\n");
        VeHashMap<VeString, DrawRecord>::Iterator it = drawRecords.Begin();
        while (VeHashMap<VeString, DrawRecord>::Entry* entry = it.Next())
        {
            const DrawRecord& r = entry->value;
            text.AppendFormat("%s\t: %u:%u\t%u:%u:%u\n", entry->key.GetText(), r.totals[DrawRecord::DRAW_INDEXED],
                              r.totals[DrawRecord::DRAW_NON_INDEXED], r.totals[DrawRecord::POINTS],
                              r.totals[DrawRecord::LINES], r.totals[DrawRecord::TRIANGLES]);
        }
        VeLogManager::GetRef()->Log(text, VE_LOG_INFO);
    }
    drawRecords.Clear();
}

VeUpdateHandlerPtr VeObjectManager::CreateUpdateHandler(const VeString&, VeEffectParameter::ParameterDataType,
                                                        uint32_t, const VeAnnotationMap*)
{
    return VeUpdateHandlerPtr();
}

void VeObjectManager::OnEffectReload(VeEffectPtr, VeEffectPtr) {}
