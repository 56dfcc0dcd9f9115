// The render manager's factories of queries, counters and predicates, and
// predication on the device.
#include "tests/graphics/d3d10_render_support.h"

#include <memory>

#include "graphics/D3D10/VeD3D10RenderingPredicate.h"
#include "graphics/VeGPUPerformanceCounter.h"
#include "graphics/VeOcclusionQuery.h"
#include "graphics/VeSOStatisticsQuery.h"

namespace {

using Queries = D3D10RenderTest;

// These tests check which device calls the render manager's query and predicate factories make,
// and what comes back when a call fails or a type is unknown. Each test records the device calls
// between StartCallLog and SetCallLogging(false), then compares the recorded text with an exact
// list, so both arguments and order count. Failures show up as a null result plus an error message
// in the fixture's log.
TEST_F(Queries, FactoriesMakeDeviceObjectsOrNothing)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    StartCallLog();
    std::unique_ptr<VeOcclusionQuery> occlusion(rm->CreateOcclusionQuery());
    std::unique_ptr<VeSOStatisticsQuery> streamOut(rm->CreateSOStatisticsQuery());
    std::unique_ptr<VeRenderingPredicate> predicate(rm->CreateRenderingPredicate(VE_VISIBILITY_PREDICATE, false));
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_TRUE(occlusion && streamOut && predicate);
    const std::vector<std::string> want = {"ID3D10Device::CreateQuery(1, 0x0)", "ID3D10Device::CreateQuery(6, 0x0)",
                                           "ID3D10Device::CreatePredicate(5, 0x0)"};
    EXPECT_EQ(want, VeD3D10Hooks::GetCallLog());

    // The armed failure makes the creation on the next line fail, so the factory has to return
    // null and log the error rather than hand out an object without a device query.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateQuery", E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, rm->CreateOcclusionQuery());
    EXPECT_TRUE(log.Has("Error creating D3D10 occlusion query object", VE_LOG_ERROR));
    // The layer has no counters.
    EXPECT_EQ(nullptr, rm->CreateGPUPerformanceCounter(VE_GPU_IDLE_COUNTER));
    EXPECT_TRUE(log.Has("is not supported!", VE_LOG_ERROR));
    log.Clear();
    EXPECT_EQ(nullptr, rm->CreateRenderingPredicate(2, false));
    const int illegal = log.IndexOf("Illegal predicate type???");
    ASSERT_GE(illegal, 0);
    // Type 2 logs twice, and the order matters: the complaint about the type comes first, then the
    // general creation error.
    EXPECT_GT(log.IndexOf("Error creating D3D10 predicate object"), illegal);
}

// The device gets the opposite of the value passed in: true is logged as 0 and false as 1. A null
// predicate still reaches the device, as (nil).
TEST_F(Queries, PredicationPassesTheNegatedValue)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    std::unique_ptr<VeRenderingPredicate> predicate(rm->CreateRenderingPredicate(VE_VISIBILITY_PREDICATE, true));
    ASSERT_TRUE(predicate);
    char pointer[32];
    // The call log prints pointers in the %p form, so the expected text has to be built the same
    // way from the device predicate, not from the wrapper object around it.
    snprintf(pointer, sizeof(pointer), "%p",
             (void*)static_cast<VeD3D10RenderingPredicate*>(predicate.get())->GetD3D10Predicate());
    StartCallLog();
    rm->SetPredication(predicate.get(), true);
    rm->SetPredication(predicate.get(), false);
    rm->SetPredication(nullptr, true);
    VeD3D10Hooks::SetCallLogging(false);
    const std::vector<std::string> want = {std::string("ID3D10Device::SetPredication(") + pointer + ", 0)",
                                           std::string("ID3D10Device::SetPredication(") + pointer + ", 1)",
                                           "ID3D10Device::SetPredication((nil), 0)"};
    EXPECT_EQ(want, VeD3D10Hooks::GetCallLog());
}

}  // namespace
