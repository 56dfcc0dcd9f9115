// A light that dies leaves every object-light table alive: one deleted, and
// those of a light manager that shuts down.
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeObjectLightTable.h"

#include <gtest/gtest.h>

namespace
{

TEST(ObjectLightTables, ADeletedLightLeavesEveryTable)
{
    VeObjectLightTable first;
    VeObjectLightTable* second = new VeObjectLightTable();
    // No VeObject lives at this address: the cast only makes a non-null key, so the table must
    // compare it and not read through it.
    const VeObject* object = reinterpret_cast<const VeObject*>(&first);
    VePointLight* dying = new VePointLight("dying");
    VePointLight staying("staying");
    first.AddActiveLightToObject(object, dying);
    first.AddActiveLightToObject(object, &staying);
    // Listed on both sides of staying, so the count of 1 below fails if just the first mention is
    // removed.
    first.AddActiveLightToObject(object, dying);
    second->AddActiveLightToObject(nullptr, dying);
    {
        // Destroyed before the light is, so the light's death must not reach back into it.
        VeObjectLightTable gone;  // a table that went before stays out of it
        gone.AddActiveLightToObject(nullptr, dying);
    }
    delete dying;
    ASSERT_EQ(first.GetLights(object).GetCount(), 1u);
    EXPECT_EQ(*first.GetLights(object).Begin(), &staying);
    EXPECT_EQ(second->GetLights(nullptr).GetCount(), 0u);
    EXPECT_EQ(first.GetNumObjects(), 1u) << "entries stay";
    delete second;
    // Declared after first and therefore destroyed before it, while first still lists it; this
    // runs the removal once more at scope end.
    VeSpotLight other("other");
    first.AddActiveLightToObject(nullptr, &other);
    EXPECT_EQ(first.GetLights(nullptr).GetCount(), 1u);
}

TEST(ObjectLightTables, TheLightsOfAManagerThatShutsDownLeaveTheTables)
{
    VeObjectLightTable table;
    VeLightManager* manager = VeLightManager::GetPtr();
    table.AddActiveLightToObject(nullptr, manager->CreatePointLight("Lamp"));
    table.AddActiveLightToObject(nullptr, manager->CreateSpotLight("Spot"));
    ASSERT_EQ(table.GetLights(nullptr).GetCount(), 2u);
    // The table outlives the manager and gets no call of its own; the lights' destruction alone
    // must empty the list.
    VeLightManager::ShutDown();
    EXPECT_EQ(table.GetLights(nullptr).GetCount(), 0u);
}

}  // namespace
