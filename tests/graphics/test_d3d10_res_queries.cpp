// Occlusion and stream-output queries, performance counters and predicates
// on the layer's query objects, with results scripted through the layer.

#include "d3d10_res_fixture.h"

#include "graphics/D3D10/VeD3D10GPUPerformanceCounter.h"
#include "graphics/D3D10/VeD3D10OcclusionQuery.h"
#include "graphics/D3D10/VeD3D10RenderingPredicate.h"
#include "graphics/D3D10/VeD3D10SOStatisticsQuery.h"

namespace {

// These strings both script results and look calls up in the log. The predicate tests use the
// query name as well, so a predicate's GetData is matched under ID3D10Query and not under a name
// of its own.
const char* const kQueryGetData = "ID3D10Query::GetData";
const char* const kCounterGetData = "ID3D10Counter::GetData";

// The payload size comes from the type of value, so the type at the call site matters: occlusion
// results are cast to UINT64 to supply 8 bytes, predicate results to uint8_t, and counter results
// are float literals. A bare 42 would script 4 bytes where the occlusion query asks for 8.
template <class T>
void Script(const char* entryPoint, HRESULT result, const T& value)
{
    VeD3D10Hooks::SetNextCallResult(entryPoint, result, &value, sizeof(value));
}

// For S_FALSE and failures, where there is no data to hand over. Scripts for one entry point queue
// up, and each GetData call takes the next, so the order of Script calls is the order of the
// device's answers.
void Script(const char* entryPoint, HRESULT result)
{
    VeD3D10Hooks::SetNextCallResult(entryPoint, result, nullptr, 0);
}

class D3D10QueryTest : public D3D10ResourceTest
{
protected:
    void TearDown() override
    {
        // The creation result stays in force until it is set again; the loop over all counter
        // kinds sets it once for all its creations. Without this reset, a test's S_OK or error
        // would carry over into the tests that run after it.
        VeD3D10Hooks::SetCounterCreateResult(DXGI_ERROR_UNSUPPORTED);
        D3D10ResourceTest::TearDown();
    }
};

}  // namespace

TEST_F(D3D10QueryTest, OcclusionPollsUntilReadyAndKeepsTheLow32Bits)
{
    VeD3D10OcclusionQuery query;
    ASSERT_TRUE(query.IsValid());
    EXPECT_TRUE(query.Begin());
    EXPECT_TRUE(query.End());

    StartCallLog();
    Script(kQueryGetData, S_FALSE);
    Script(kQueryGetData, S_FALSE);
    // 0x100000005 is 2^32 + 5, so keeping the low 32 bits gives 5. A clamped conversion would give
    // 0xFFFFFFFF and fail the check below.
    Script(kQueryGetData, S_OK, (UINT64)0x100000005ull);
    // 77 is a marker: while the device answers S_FALSE, CheckResult must return false and leave
    // the output as it was.
    uint32_t samples = 77;
    EXPECT_FALSE(query.CheckResult(&samples));
    EXPECT_EQ(samples, 77u);
    EXPECT_FALSE(query.CheckResult(&samples));
    EXPECT_TRUE(query.CheckResult(&samples));
    EXPECT_EQ(samples, 5u);
    // Polling never flushes.
    std::vector<std::string> polls = Calls(kQueryGetData);
    // Each logged call ends with the data size and the flags: 8 bytes for the UINT64, and 0x1,
    // which is D3D10_ASYNC_GETDATA_DONOTFLUSH.
    ASSERT_EQ(polls.size(), 3u);
    for (const std::string& call : polls)
        EXPECT_NE(call.find(", 8, 0x1)"), std::string::npos) << call;

    // The blocking form flushes and loops while the device answers S_FALSE.
    VeD3D10Hooks::ClearCallLog();
    // Two S_FALSE answers and one S_OK must cost exactly three GetData calls inside the single
    // blocking call.
    Script(kQueryGetData, S_FALSE);
    Script(kQueryGetData, S_FALSE);
    Script(kQueryGetData, S_OK, (UINT64)42);
    EXPECT_EQ(query.GetResultSynchronized(), 42u);
    polls = Calls(kQueryGetData);
    ASSERT_EQ(polls.size(), 3u);
    // Flags of 0 let GetData flush the command buffer. A loop that waited without flushing could
    // spin on commands that were never submitted.
    EXPECT_NE(polls[2].find(", 8, 0x0)"), std::string::npos) << polls[2];
    // S_FALSE is an ordinary answer and not an error, so neither form may log it.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10QueryTest, FailedResultsAreLoggedAndEndThePolling)
{
    VeD3D10OcclusionQuery occlusion;
    uint32_t samples = 77;
    // A failure returns true with a result of 0, so a caller that polls until CheckResult is true
    // leaves its loop. Zero samples and a failed read then look alike to the caller, and the log
    // tells them apart.
    Script(kQueryGetData, E_FAIL);
    EXPECT_TRUE(occlusion.CheckResult(&samples));
    EXPECT_EQ(samples, 0u);
    EXPECT_TRUE(log.Has("Error in VeD3D10OcclusionQuery::CheckResult()", VE_LOG_ERROR));
    // The blocking form keeps waiting on S_FALSE but gives up on the first real error, returning
    // 0.
    Script(kQueryGetData, S_FALSE);
    Script(kQueryGetData, E_FAIL);
    EXPECT_EQ(occlusion.GetResultSynchronized(), 0u);
    EXPECT_TRUE(log.Has("Error in VeD3D10OcclusionQuery::GetResultSynchronized()", VE_LOG_ERROR));

    VeD3D10SOStatisticsQuery so;
    // Both outputs start at 9 so that zeroing just one of them on failure would show.
    uint32_t written = 9, needed = 9;
    Script(kQueryGetData, E_FAIL);
    EXPECT_TRUE(so.CheckResult(&written, &needed));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(needed, 0u);
    EXPECT_TRUE(log.Has("Error in VeD3D10SOStatisticsQuery::CheckResult()", VE_LOG_ERROR));
    // Every getter issues a GetData of its own, so each needs its own scripted failure. Each one
    // also logs under its own name, which the loop at the end checks.
    Script(kQueryGetData, E_FAIL);
    EXPECT_EQ(so.GetNumPrimitivesWritten(), 0u);
    Script(kQueryGetData, E_FAIL);
    EXPECT_EQ(so.GetPrimitivesStorageNeeded(), 0u);
    Script(kQueryGetData, E_FAIL);
    so.GetSOStatisticsResults(&written, &needed);
    for (const char* name : {"GetNumPrimitivesWritten", "GetPrimitivesStorageNeeded", "GetSOStatisticsResults"})
        EXPECT_TRUE(log.Has(std::string("Error in VeD3D10SOStatisticsQuery::") + name + "()", VE_LOG_ERROR)) << name;
}

TEST_F(D3D10QueryTest, StreamOutputStatistics)
{
    VeD3D10SOStatisticsQuery query;
    ASSERT_TRUE(query.IsValid());
    // The fields are primitives written, then storage needed. The first is 2^32 + 3, which must
    // come out as 3 once narrowed to 32 bits.
    const D3D10_QUERY_DATA_SO_STATISTICS stats = {0x100000003ull, 7};
    uint32_t written = 1, needed = 1;
    Script(kQueryGetData, S_FALSE);
    EXPECT_FALSE(query.CheckResult(&written, &needed));
    EXPECT_EQ(written, 1u);
    Script(kQueryGetData, S_OK, stats);
    // Either count may be unwanted: a null pointer is skipped, and needed keeps the 1 it was given
    // above.
    EXPECT_TRUE(query.CheckResult(&written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(needed, 1u);

    // The S_FALSE makes the getter go round once before it takes the statistics. The later getters
    // find their data at once.
    Script(kQueryGetData, S_FALSE);
    Script(kQueryGetData, S_OK, stats);
    EXPECT_EQ(query.GetNumPrimitivesWritten(), 3u);
    Script(kQueryGetData, S_OK, stats);
    EXPECT_EQ(query.GetPrimitivesStorageNeeded(), 7u);
    Script(kQueryGetData, S_OK, stats);
    query.GetSOStatisticsResults(&written, &needed);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(needed, 7u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10QueryTest, CounterKindsMapToTheDeviceCounters)
{
    // Indexed by the engine's counter type, giving the D3D10_COUNTER value expected from the
    // device. The two orders differ from type 4 on, which maps to 11, while type 9 maps to 5, so a
    // plain cast of the type would ask for the wrong counter.
    const int expected[VE_GPU_COUNTER_TYPE_COUNT] = {0, 1, 2, 3, 11, 13, 15, 16, 17, 5, 6, 7, 8, 9};
    VeD3D10Hooks::SetCounterCreateResult(S_OK);
    StartCallLog();
    for (int type = 0; type < VE_GPU_COUNTER_TYPE_COUNT; ++type)
    {
        VeD3D10GPUPerformanceCounter counter(type);
        EXPECT_TRUE(counter.Create()) << type;
        EXPECT_EQ(counter.GetType(), type);
        // This has to be an ASSERT, because the next lines call through the pointer.
        ASSERT_NE(counter.GetD3D10Counter(), nullptr);
        D3D10_COUNTER_DESC desc;
        counter.GetD3D10Counter()->GetDesc(&desc);
        EXPECT_EQ((int)desc.Counter, expected[type]) << type;
        EXPECT_EQ(desc.MiscFlags, 0u);
    }
    // One device call per type shows that Create neither retries nor probes.
    EXPECT_EQ(Calls("ID3D10Device::CreateCounter").size(), (size_t)VE_GPU_COUNTER_TYPE_COUNT);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10QueryTest, CounterCreationFailuresAndKindsOutOfRange)
{
    struct Case
    {
        HRESULT result;
        const char* message;
    };
    const Case cases[] = {
        {E_INVALIDARG, "D3D10 performance counter creation failed!!  Too many counters in use."},
        {DXGI_ERROR_UNSUPPORTED, "Performance counter type: 11 is not supported!"},
        {DXGI_ERROR_NONEXCLUSIVE,
         "Another device is using performance counters, so you can't!! Performance counter creation fails."},
        {E_OUTOFMEMORY, "D3D10 performance counter creation failed for no good reason!  Are we out of memory??"},
    };
    // The constructor makes nothing on the device. Create returns false for each of these errors,
    // leaves the device pointer null and logs one line with the message for that error, with no
    // general message added.
    for (const Case& c : cases)
    {
        log.Clear();
        VeD3D10Hooks::SetCounterCreateResult(c.result);
        VeD3D10GPUPerformanceCounter counter(VE_GPU_VS_ALU_COUNTER);
        EXPECT_FALSE(counter.Create());
        EXPECT_EQ(counter.GetD3D10Counter(), nullptr);
        EXPECT_EQ(log.Count(c.message, VE_LOG_ERROR), 1u) << c.message;
        EXPECT_EQ(log.lines.size(), 1u);
    }

    // A kind from a script outside the table never reaches the device.
    VeD3D10Hooks::SetCounterCreateResult(S_OK);
    StartCallLog();
    // One below the range, the first value past its end, and one far outside. Creation is scripted
    // to succeed here, so a false from Create can come only from the range check.
    for (int type : {-1, (int)VE_GPU_COUNTER_TYPE_COUNT, 99})
    {
        log.Clear();
        VeD3D10GPUPerformanceCounter counter(type);
        EXPECT_FALSE(counter.Create()) << type;
        EXPECT_EQ(log.Count("is not a valid counter type!", VE_LOG_ERROR), 1u) << type;
    }
    EXPECT_TRUE(Calls("ID3D10Device::CreateCounter").empty());
}

TEST_F(D3D10QueryTest, CounterResults)
{
    const char* const uninitialized =
        "Method called on uninitialized counter!!  Somebody forgot to call Create() first!!!";
    // Constructed but not yet created: the four calls below must each fail softly and log the same
    // message, which makes the count 4.
    VeD3D10GPUPerformanceCounter idle(VE_GPU_IDLE_COUNTER);
    float value = 3.0f;
    EXPECT_FALSE(idle.Begin());
    EXPECT_FALSE(idle.End());
    EXPECT_EQ(idle.GetResultSynchronized(), 0.0f);
    EXPECT_FALSE(idle.CheckResult(&value));
    EXPECT_EQ(log.Count(uninitialized, VE_LOG_ERROR), 4u);

    log.Clear();
    VeD3D10Hooks::SetCounterCreateResult(S_OK);
    // The earlier misuse does no lasting harm, and the same object can still be created and used.
    ASSERT_TRUE(idle.Create());
    EXPECT_TRUE(idle.Begin());
    EXPECT_TRUE(idle.End());
    Script(kCounterGetData, S_FALSE);
    EXPECT_FALSE(idle.CheckResult(&value));
    // The 3.0 has survived both the call before Create and the S_FALSE.
    EXPECT_EQ(value, 3.0f);
    Script(kCounterGetData, S_OK, 0.5f);
    EXPECT_TRUE(idle.CheckResult(&value));
    EXPECT_EQ(value, 0.5f);
    Script(kCounterGetData, S_OK, 0.5f);
    // A null output is allowed; the call then reports only whether the result is ready.
    EXPECT_TRUE(idle.CheckResult(nullptr));
    EXPECT_TRUE(log.lines.empty());

    // Unlike the occlusion and stream-output queries, a counter returns false on failure, the same
    // as for not ready. A caller that loops on CheckResult therefore cannot rely on the return
    // value to end the loop after an error.
    Script(kCounterGetData, E_FAIL);
    EXPECT_FALSE(idle.CheckResult(&value));
    EXPECT_EQ(log.Count("Error retrieving D3D10 counter data.", VE_LOG_ERROR), 1u);

    Script(kCounterGetData, S_FALSE);
    Script(kCounterGetData, S_OK, 0.25f);
    EXPECT_EQ(idle.GetResultSynchronized(), 0.25f);
    Script(kCounterGetData, E_FAIL);
    EXPECT_EQ(idle.GetResultSynchronized(), 0.0f);
    // The count is cumulative: one line from CheckResult above and one from the blocking call.
    EXPECT_EQ(log.Count("Error retrieving D3D10 counter data.", VE_LOG_ERROR), 2u);
}

TEST_F(D3D10QueryTest, PredicateCreation)
{
    StartCallLog();
    VeD3D10RenderingPredicate visibility(VE_VISIBILITY_PREDICATE, false);
    VeD3D10RenderingPredicate overflowHint(VE_STREAMOUT_OVERFLOW_PREDICATE, true);
    EXPECT_TRUE(visibility.Create());
    EXPECT_TRUE(overflowHint.Create());
    EXPECT_TRUE(overflowHint.Create());  // exists already: no second device object
    std::vector<std::string> created = Calls("ID3D10Device::CreatePredicate");
    ASSERT_EQ(created.size(), 2u);
    // 5 is D3D10_QUERY_OCCLUSION_PREDICATE and 7 is D3D10_QUERY_SO_OVERFLOW_PREDICATE. The second
    // argument is the misc flags, where 0x1 marks a predicate hint.
    EXPECT_EQ(created[0], "ID3D10Device::CreatePredicate(5, 0x0)");
    EXPECT_EQ(created[1], "ID3D10Device::CreatePredicate(7, 0x1)");
    EXPECT_TRUE(overflowHint.IsPredicateHint());
    EXPECT_EQ(overflowHint.GetPredicateType(), VE_STREAMOUT_OVERFLOW_PREDICATE);

    // 2 is neither of the two predicate types. The constructor accepts it, and the error comes
    // from Create.
    VeD3D10RenderingPredicate illegal(2, false);
    EXPECT_FALSE(illegal.Create());
    EXPECT_EQ(log.Count("Illegal predicate type???", VE_LOG_ERROR), 1u);

    VeD3D10Hooks::FailNextCall("ID3D10Device::CreatePredicate", E_OUTOFMEMORY);
    VeD3D10RenderingPredicate refused(VE_VISIBILITY_PREDICATE, false);
    EXPECT_FALSE(refused.Create());
    EXPECT_EQ(refused.GetD3D10Predicate(), nullptr);
    EXPECT_EQ(log.Count("Call to ID3D10Device::CreatePredicate() failed.", VE_LOG_ERROR), 1u);
}

TEST_F(D3D10QueryTest, PredicateResults)
{
    VeD3D10RenderingPredicate predicate(VE_VISIBILITY_PREDICATE, false);
    ASSERT_TRUE(predicate.Create());
    EXPECT_TRUE(predicate.Begin());
    EXPECT_TRUE(predicate.End());
    bool result = false;
    Script(kQueryGetData, S_FALSE);
    EXPECT_FALSE(predicate.CheckResult(&result));
    Script(kQueryGetData, S_OK, (uint8_t)1);
    EXPECT_TRUE(predicate.CheckResult(&result));
    EXPECT_TRUE(result);
    Script(kQueryGetData, S_FALSE);
    Script(kQueryGetData, S_OK, (uint8_t)1);
    // The blocking form passes over the S_FALSE and returns the value scripted after it.
    EXPECT_TRUE(predicate.GetResultSynchronized());
    EXPECT_TRUE(log.lines.empty());
    Script(kQueryGetData, E_FAIL);
    // A failed read returns false, just as a predicate that is false would, so again the log
    // carries the difference.
    EXPECT_FALSE(predicate.GetResultSynchronized());
    EXPECT_TRUE(log.Has("Error in VeD3D10RenderingPredicate::GetResultSynchronized()", VE_LOG_ERROR));

    // A hint predicate's result cannot be read; the device is not asked.
    VeD3D10RenderingPredicate hint(VE_VISIBILITY_PREDICATE, true);
    ASSERT_TRUE(hint.Create());
    StartCallLog();
    // Starts as true so that a refusal which wrote to the output would be noticed.
    result = true;
    EXPECT_FALSE(hint.CheckResult(&result));
    EXPECT_TRUE(result);
    EXPECT_FALSE(hint.GetResultSynchronized());
    EXPECT_TRUE(log.Has("Cannot use CheckResult() on a hint predicate under DX10.  If you need the results must use "
                        "a non-hint predicate.",
                        VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Cannot use GetResultSynchronized() on a hint predicate under DX10.  If you need the results "
                        "must use a non-hint predicate.",
                        VE_LOG_ERROR));
    EXPECT_TRUE(Calls(kQueryGetData).empty());
}
