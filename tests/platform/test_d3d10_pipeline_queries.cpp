// Queries, predicates and counters: what GetData answers and when, occlusion
// counts (also of overlapping queries) and draws skipped by a predicate.
#include <array>
#include "d3d10_pipeline_test_util.h"

namespace {

// Checks a D3D10 device's asynchronous objects through the calls an application makes: create,
// Begin, draw, End, then GetData. Two helpers create the objects, and Poll turns the not-ready
// answer S_FALSE into a bounded wait, on which Samples builds. Begin and End bracket the draws to
// be measured, while events and timestamps are issued by End alone. The tests make their own
// queries on the fixture's device, where scripted results and a bound predicate carry over from
// one step to the next.
class D3D10Queries : public D3D10PipelineTest {
protected:
    ID3D10Query* Query(D3D10_QUERY kind) {
        D3D10_QUERY_DESC d = {kind, 0};
        ID3D10Query* q = nullptr;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(S_OK, device->CreateQuery(&d, &q));
        return q;
    }
    ID3D10Predicate* Predicate(D3D10_QUERY kind, bool hint = false) {
        D3D10_QUERY_DESC d = {kind, hint ? (UINT)D3D10_QUERY_MISC_PREDICATEHINT : 0u};
        ID3D10Predicate* p = nullptr;
        EXPECT_EQ(S_OK, device->CreatePredicate(&d, &p));
        return p;
    }
    // The result as a caller that does not flush sees it, asking until it is
    // ready (bounded, so that a result that never comes fails the test).
    template <class T>
    HRESULT Poll(ID3D10Asynchronous* q, T* out) {
        // Starting from S_FALSE makes the first round run. S_OK or an error ends the loop at once;
        // after a million S_FALSE answers that value is returned, so the caller's check for S_OK
        // fails instead of hanging.
        HRESULT hr = S_FALSE;
        for (int i = 0; i < 1000000 && hr == S_FALSE; ++i) hr = q->GetData(out, sizeof(T), D3D10_ASYNC_GETDATA_DONOTFLUSH);
        return hr;
    }
    UINT64 Samples(ID3D10Query* q) {
        // Starts at all ones, so that a poll which writes nothing yields a count that none of the
        // tests expects.
        UINT64 n = ~0ull;
        EXPECT_EQ(S_OK, Poll(q, &n));
        return n;
    }

    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
};

TEST_F(D3D10Queries, GetDataAnswersAnErrorWithoutAResultToWaitFor) {
    ComPtr<ID3D10Query> occlusion(Query(D3D10_QUERY_OCCLUSION));
    ComPtr<ID3D10Query> event(Query(D3D10_QUERY_EVENT));
    ComPtr<ID3D10Predicate> predicate(Predicate(D3D10_QUERY_OCCLUSION_PREDICATE));
    // Seven is no result expected below: n is still checked for it after the refusals, and b has
    // to turn into FALSE and later TRUE.
    UINT64 n = 7;
    BOOL b = 7;
    // A query without a result under way must answer an error, not S_FALSE: a caller looping on
    // S_FALSE would wait for something that never comes.
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, occlusion->GetData(&n, sizeof(n), 0));
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, event->GetData(&b, sizeof(b), D3D10_ASYNC_GETDATA_DONOTFLUSH));
    occlusion->End();  // never begun: still nothing
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, occlusion->GetData(&n, sizeof(n), D3D10_ASYNC_GETDATA_DONOTFLUSH));
    occlusion->Begin();
    predicate->Begin();
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, occlusion->GetData(&n, sizeof(n), 0));
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, predicate->GetData(&b, sizeof(b), 0));
    EXPECT_EQ(7u, n);
    occlusion->End();
    predicate->End();
    // Flags of 0 permit a flush, and the result is demanded from the first call. Nothing was drawn
    // between Begin and End, so the count is 0 and the predicate FALSE.
    EXPECT_EQ(S_OK, occlusion->GetData(&n, sizeof(n), 0));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(S_OK, predicate->GetData(&b, sizeof(b), 0));
    EXPECT_EQ(FALSE, b);
    // An event has no Begin; End alone issues it, so from here on it can be polled.
    event->End();
    EXPECT_EQ(S_OK, Poll(event.p, &b));
    EXPECT_EQ(TRUE, b);

    // Sizes: more than the result is refused; less gets the first bytes; none
    // only asks whether it is ready.
    EXPECT_EQ(E_INVALIDARG, occlusion->GetData(&n, sizeof(n) + 1, 0));
    // DONOTFLUSH is bit 0x1. 0x2 is not a defined flag and is refused although the size is right.
    EXPECT_EQ(E_INVALIDARG, occlusion->GetData(&n, sizeof(n), 0x2));
    // The 9 has to be replaced by 0, the first byte of the FALSE read above, which proves that the
    // byte was written.
    unsigned char one = 9;
    EXPECT_EQ(S_OK, predicate->GetData(&one, 1, 0));
    EXPECT_EQ(0, one);
    EXPECT_EQ(S_OK, occlusion->GetData(nullptr, 0, 0));
    EXPECT_EQ(8u, occlusion->GetDataSize());
    EXPECT_EQ(sizeof(BOOL), predicate->GetDataSize());
    std::string messages;
    for (const std::string& m : Messages()) messages += m + "\n";
    EXPECT_NE(std::string::npos, messages.find("never issued")) << messages;
    EXPECT_NE(std::string::npos, messages.find("begun but not ended")) << messages;
}

TEST_F(D3D10Queries, ForcedResultsScriptNotReadyAndValues) {
    ComPtr<ID3D10Query> occlusion(Query(D3D10_QUERY_OCCLUSION));
    occlusion->Begin();
    occlusion->End();
    // The shift binds before the or: 8589934592 + 12 = 8589934604. A result cut to 32 bits would
    // come out as 12, so the comparison also checks the full width.
    const UINT64 scripted = 1ull << 33 | 12;
    // Scripted answers are used up one per call in the order given: two S_FALSE, then S_OK with
    // the eight bytes of scripted. The loop below therefore counts 2 calls before it leaves with
    // S_OK.
    VeD3D10Hooks::SetNextCallResult("ID3D10Query::GetData", S_FALSE, nullptr, 0);
    VeD3D10Hooks::SetNextCallResult("ID3D10Query::GetData", S_FALSE, nullptr, 0);
    VeD3D10Hooks::SetNextCallResult("ID3D10Query::GetData", S_OK, &scripted, sizeof(scripted));
    UINT64 n = 5;
    int calls = 0;
    HRESULT hr;
    while ((hr = occlusion->GetData(&n, sizeof(n), D3D10_ASYNC_GETDATA_DONOTFLUSH)) == S_FALSE) ++calls;
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(2, calls);
    EXPECT_EQ(scripted, n);
    // A forced failure holds for one call. The next GetData reaches the query again, whose own
    // count is 0 because nothing was drawn.
    VeD3D10Hooks::FailNextCall("GetData", E_FAIL);
    EXPECT_EQ(E_FAIL, occlusion->GetData(&n, sizeof(n), 0));
    EXPECT_EQ(S_OK, occlusion->GetData(&n, sizeof(n), 0));  // the real count again
    EXPECT_EQ(0u, n);
    VeD3D10Hooks::FailNextCall("CreateQuery", E_OUTOFMEMORY);
    ComPtr<ID3D10Query> none;
    D3D10_QUERY_DESC d = {D3D10_QUERY_OCCLUSION, 0};
    EXPECT_EQ(E_OUTOFMEMORY, device->CreateQuery(&d, none.out()));
    EXPECT_EQ(nullptr, none.p);
}

// inner lies within outer, but later begins inside inner and outlasts both. A quad must be added
// to each query open at that moment and to no other. The quads at depth 0.5 do not touch one
// another, so none hides another's pixels.
TEST_F(D3D10Queries, OcclusionCountsPixelsAlsoOfOverlappingQueries) {
    MakeTarget(64, 64, true);
    UseQuads();
    ComPtr<ID3D10Query> outer(Query(D3D10_QUERY_OCCLUSION));
    ComPtr<ID3D10Query> inner(Query(D3D10_QUERY_OCCLUSION));
    ComPtr<ID3D10Query> later(Query(D3D10_QUERY_OCCLUSION));
    outer->Begin();
    PixelQuad(8, 8, 24, 16, 0.5f, red);  // 16 x 8
    inner->Begin();
    PixelQuad(0, 0, 4, 4, 0.5f, red);    // 16
    later->Begin();
    inner->End();
    PixelQuad(0, 32, 10, 42, 0.5f, red);  // 100
    outer->End();
    // These 2 x 8 pixels lie inside the first quad, whose depth 0.5 is nearer than 0.75. If they
    // were counted, later would come to 116 instead of 100.
    PixelQuad(10, 8, 12, 16, 0.75f, red);  // behind the first quad: no sample passes
    later->End();
    EXPECT_EQ(128u + 16 + 100, Samples(outer));
    EXPECT_EQ(16u, Samples(inner));
    EXPECT_EQ(100u, Samples(later));

    // Begun again, a query starts from zero.
    outer->Begin();
    // Depth 0.25 is in front of the 0.5 already written at this corner, so all 2 x 2 = 4 samples
    // pass. If the old total of 244 were kept, the answer would be 248.
    PixelQuad(0, 0, 2, 2, 0.25f, red);
    outer->End();
    UINT64 n = 0;
    EXPECT_EQ(S_OK, outer->GetData(&n, sizeof(n), 0));
    EXPECT_EQ(4u, n);
}

TEST_F(D3D10Queries, PredicatesSkipDraws) {
    MakeTarget(16, 16);
    UseQuads();
    ComPtr<ID3D10Predicate> hidden(Predicate(D3D10_QUERY_OCCLUSION_PREDICATE));
    ComPtr<ID3D10Predicate> seen(Predicate(D3D10_QUERY_OCCLUSION_PREDICATE));
    ComPtr<ID3D10Predicate> hint(Predicate(D3D10_QUERY_OCCLUSION_PREDICATE, true));
    ComPtr<ID3D10Predicate> overlapped(Predicate(D3D10_QUERY_OCCLUSION_PREDICATE));
    ComPtr<ID3D10Query> query(Query(D3D10_QUERY_OCCLUSION));
    hidden->Begin();
    Quad(2, 2, 3, 1, 0.5f, red);  // outside the viewport
    hidden->End();
    seen->Begin();
    // hint is nested in seen, so the single pixel has to make both of them TRUE.
    hint->Begin();
    PixelQuad(0, 0, 1, 1, 0.5f, red);
    hint->End();
    seen->End();
    // Measured in two parts: a query began and ended inside it.
    overlapped->Begin();
    query->Begin();
    PixelQuad(0, 0, 1, 1, 0.5f, red);
    query->End();
    overlapped->End();

    BOOL result = TRUE;
    // Reading the results first makes sure they are ready, since a hint predicate that is not
    // ready may let a draw through. overlapped is not read here: without the hint, the draws that
    // depend on it must obey its actual result.
    ASSERT_EQ(S_OK, hidden->GetData(&result, sizeof(result), 0));
    EXPECT_EQ(FALSE, result);
    ASSERT_EQ(S_OK, seen->GetData(&result, sizeof(result), 0));
    EXPECT_EQ(TRUE, result);
    ASSERT_EQ(S_OK, hint->GetData(&result, sizeof(result), 0));  // ready: the hint decides as the others
    EXPECT_EQ(TRUE, result);

    struct Case {
        const char* name;
        ID3D10Predicate* predicate;
        // A draw is skipped when the predicate's result equals this value. hidden yields FALSE, so
        // FALSE skips and TRUE draws; seen is the reverse.
        BOOL value;
        bool drawn;
    };
    const Case cases[] = {
        {"nothing was visible", hidden, FALSE, false},
        {"something was visible", seen, FALSE, true},
        {"skipped when visible", seen, TRUE, false},
        {"drawn when nothing was visible", hidden, TRUE, true},
        {"a hint predicate", hint, FALSE, true},
        {"a hint predicate inverted", hint, TRUE, false},
        {"measured in parts", overlapped, FALSE, true},
        {"measured in parts, inverted", overlapped, TRUE, false},
        {"no predicate", nullptr, TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The predicate of the round before is still bound at this point, so the test relies on
        // clears being unaffected by it. The temporary array lives until the call has returned.
        device->ClearRenderTargetView(rtv, std::array<float, 4>{0, 0, 0, 0}.data());
        device->SetPredication(c.predicate, c.value);
        PixelQuad(4, 4, 12, 12, 0.5f, green);
        EXPECT_EQ(c.drawn ? Rgba(0, 255, 0, 255) : 0u, Pixel(8, 8));
        ComPtr<ID3D10Predicate> bound;
        // 2 is neither TRUE nor FALSE, so GetPredication has to write the value, also in the row
        // without a predicate, where TRUE is expected back.
        BOOL value = 2;
        device->GetPredication(bound.out(), &value);
        EXPECT_EQ(c.predicate, bound.p);
        EXPECT_EQ(c.value, value);
    }
    // Predication does not hold back clears.
    device->SetPredication(hidden, FALSE);
    device->ClearRenderTargetView(rtv, green);
    EXPECT_EQ(Rgba(0, 255, 0, 255), Pixel(8, 8));
    device->SetPredication(nullptr, FALSE);
}

TEST_F(D3D10Queries, TimingAndPipelineStatistics) {
    MakeTarget(16, 16);
    UseQuads();
    ComPtr<ID3D10Query> disjoint(Query(D3D10_QUERY_TIMESTAMP_DISJOINT));
    ComPtr<ID3D10Query> start(Query(D3D10_QUERY_TIMESTAMP));
    ComPtr<ID3D10Query> end(Query(D3D10_QUERY_TIMESTAMP));
    ComPtr<ID3D10Query> stats(Query(D3D10_QUERY_PIPELINE_STATISTICS));
    // The disjoint query encloses both timestamps, because its frequency and Disjoint flag
    // describe the ticks taken within it.
    disjoint->Begin();
    start->End();
    stats->Begin();
    PixelQuad(0, 0, 4, 2, 0.5f, red);
    stats->End();
    end->End();
    disjoint->End();
    D3D10_QUERY_DATA_TIMESTAMP_DISJOINT d = {};
    ASSERT_EQ(S_OK, Poll(disjoint.p, &d));
    // A billion ticks per second means that the timestamps are in nanoseconds.
    EXPECT_EQ(1000000000u, d.Frequency);
    EXPECT_EQ(FALSE, d.Disjoint);
    UINT64 t0 = 0, t1 = 0;
    ASSERT_EQ(S_OK, Poll(start.p, &t0));
    ASSERT_EQ(S_OK, Poll(end.p, &t1));
    EXPECT_LE(t0, t1);
    D3D10_QUERY_DATA_PIPELINE_STATISTICS s = {};
    ASSERT_EQ(S_OK, Poll(stats.p, &s));
    EXPECT_EQ(4u, s.IAVertices);
    EXPECT_EQ(2u, s.IAPrimitives);
    // The shader counts are lower bounds, because hardware may run a shader more often than
    // needed, for instance for helper pixels. The 4 x 2 quad needs at least 8 pixel shader runs.
    EXPECT_GE(s.VSInvocations, 4u);
    EXPECT_EQ(0u, s.GSInvocations);
    EXPECT_GE(s.PSInvocations, 8u);
}

TEST_F(D3D10Queries, CountersAreUnsupportedAndDescriptionsChecked) {
    // Every kind the engine asks for: GL has no hardware counters.
    for (UINT id : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 11u, 13u, 15u, 16u, 17u}) {
        SCOPED_TRACE(id);
        D3D10_COUNTER_DESC cd = {(D3D10_COUNTER)id, 0};
        ComPtr<ID3D10Counter> counter;
        EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, device->CreateCounter(&cd, counter.out()));
        EXPECT_EQ(nullptr, counter.p);
    }
    // 18 is one past the last named counter, so the description itself is wrong and the answer
    // differs from that for a known but unsupported counter.
    D3D10_COUNTER_DESC bad = {(D3D10_COUNTER)18, 0};
    ComPtr<ID3D10Counter> counter;
    EXPECT_EQ(E_INVALIDARG, device->CreateCounter(&bad, counter.out()));
    D3D10_COUNTER_INFO info = {};
    device->CheckCounterInfo(&info);
    EXPECT_EQ(0u, info.NumSimultaneousCounters);

    struct Case {
        UINT kind;  // a number: values outside the enumeration are among them
        UINT flags;
        bool predicate;  // through CreatePredicate
        HRESULT hr;
    };
    // The hint flag is accepted only for predicate kinds, other flag bits are refused, and
    // CreatePredicate turns down a plain occlusion query. A predicate kind may go through either
    // call.
    const Case cases[] = {
        {D3D10_QUERY_OCCLUSION, D3D10_QUERY_MISC_PREDICATEHINT, false, E_INVALIDARG},
        {8, 0, false, E_INVALIDARG},
        {D3D10_QUERY_OCCLUSION_PREDICATE, 0x2, false, E_INVALIDARG},
        {D3D10_QUERY_SO_OVERFLOW_PREDICATE, D3D10_QUERY_MISC_PREDICATEHINT, false, S_OK},
        {D3D10_QUERY_OCCLUSION, 0, true, E_INVALIDARG},
        {D3D10_QUERY_SO_OVERFLOW_PREDICATE, D3D10_QUERY_MISC_PREDICATEHINT, true, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.flags << " " << c.predicate);
        D3D10_QUERY_DESC d;
        d.Query = (D3D10_QUERY)c.kind;
        d.MiscFlags = c.flags;
        if (c.predicate) {
            ComPtr<ID3D10Predicate> p;
            EXPECT_EQ(c.hr, device->CreatePredicate(&d, p.out()));
        } else {
            ComPtr<ID3D10Query> q;
            EXPECT_EQ(c.hr, device->CreateQuery(&d, q.out()));
            // Predicates made as queries are predicates.
            if (q) {
                // Reached only by rows that CreateQuery accepts. A new row with a plain query kind
                // that succeeds would fail here, since only predicates answer to this interface.
                ComPtr<ID3D10Predicate> asPredicate;
                EXPECT_EQ(S_OK, q->QueryInterface(__uuidof(ID3D10Predicate), (void**)asPredicate.out()));
            }
        }
    }
}

}  // namespace
