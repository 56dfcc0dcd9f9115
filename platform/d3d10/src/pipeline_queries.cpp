// Queries, predicates and counters over GL queries, fences and timestamps,
// and predication of draws through GL's conditional rendering.
//
// GetData: with D3D10_ASYNC_GETDATA_DONOTFLUSH it answers S_FALSE until the
// result is ready (the first time it is not, the work is flushed once, so
// that it gets ready even if nothing else flushes); without it, it flushes and
// waits for the result, so a caller that asks until the answer is S_OK gets
// there at once. An object that
// was never begun (or is still between Begin and End) has no result to wait
// for: it answers DXGI_ERROR_INVALID_CALL rather than S_FALSE for ever.
#include <cstring>
#include "pipeline_impl.h"

// Indexed by the channel's number, so the table must list the targets in the order of
// VeQueryChannel; a channel added in the middle of the enumeration needs its target at the same
// place here.
GLenum VeChannelTarget(VeQueryChannel channel) {
    static const GLenum targets[VE_QC_COUNT] = {
        GL_SAMPLES_PASSED,
        GL_PRIMITIVES_GENERATED,
        GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
        GL_TRANSFORM_FEEDBACK_OVERFLOW,
        GL_VERTICES_SUBMITTED,
        GL_PRIMITIVES_SUBMITTED,
        GL_VERTEX_SHADER_INVOCATIONS,
        GL_GEOMETRY_SHADER_INVOCATIONS,
        GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED,
        GL_CLIPPING_INPUT_PRIMITIVES,
        GL_CLIPPING_OUTPUT_PRIMITIVES,
        GL_FRAGMENT_SHADER_INVOCATIONS,
    };
    return targets[channel];
}

// ---- channels ----

void VePipelineGL::StartSegment(VeQueryChannel channel) {
    VeQueryChannelState& c = channels[channel];
    // Reuse comes first; a new GL query is generated only when every segment of this channel is
    // still referenced by some span.
    VeQuerySegment* seg = c.free;
    if (seg) {
        c.free = seg->nextFree;
    } else {
        seg = new VeQuerySegment();
        // Named by glGenQueries: Mesa's glCreateQueries refuses the pipeline
        // statistics targets; the first glBeginQuery gives the object its kind.
        glGenQueries(1, &seg->name);
        c.all.push_back(seg);
    }
    seg->nextFree = nullptr;
    // One reference per listener, matched by the entry pushed into each listener's list on the
    // next line. ClearSpan gives back one reference per entry, so the two must stay equal.
    seg->refs = (unsigned)c.listeners.size();
    for (VeQuerySpan* span : c.listeners) span->segments.push_back(seg);
    glBeginQuery(VeChannelTarget(channel), seg->name);
    c.current = seg;
}

// Drops what the span measured and gives segments nobody else holds back to the channel. Safe to
// call on a span that never began: its list is empty.
void VePipelineGL::ClearSpan(VeQuerySpan& span) {
    // Ending first takes the span out of the listeners and stops the running query, so no segment
    // put on the free list below is still being counted into.
    if (span.active) EndSpan(span);
    VeQueryChannelState& c = channels[span.channel];
    for (VeQuerySegment* seg : span.segments) {
        if (--seg->refs == 0) {
            // The segment goes back to its own channel's list, because a GL query object keeps the
            // target it was first begun with and cannot serve another one.
            seg->nextFree = c.free;
            c.free = seg;
        }
    }
    span.segments.clear();
}

// Beginning again discards the earlier result. The running segment is cut here so that work done
// before this point counts for the older listeners only.
void VePipelineGL::BeginSpan(VeQuerySpan& span) {
    ClearSpan(span);
    VeQueryChannelState& c = channels[span.channel];
    if (c.current) {
        glEndQuery(VeChannelTarget(span.channel));
        c.current = nullptr;
    }
    // The channel keeps a pointer to the span, so the span must not move or be destroyed while it
    // is active.
    c.listeners.push_back(&span);
    span.active = true;
    StartSegment(span.channel);
}

// Ends the running segment and removes the span from the listeners. The span keeps its segments
// for SpanResult; a second call does nothing.
void VePipelineGL::EndSpan(VeQuerySpan& span) {
    if (!span.active) return;
    VeQueryChannelState& c = channels[span.channel];
    if (c.current) {
        glEndQuery(VeChannelTarget(span.channel));
        c.current = nullptr;
    }
    for (size_t i = 0; i < c.listeners.size(); ++i) {
        if (c.listeners[i] == &span) {
            c.listeners.erase(c.listeners.begin() + (std::ptrdiff_t)i);
            break;
        }
    }
    span.active = false;
    // The remaining listeners still measure, so they need a fresh segment for the work that
    // follows. With none left the channel stays idle, with no current query.
    if (!c.listeners.empty()) StartSegment(span.channel);
}

// Adds up the span's segments. Without wait it gives up at the first one that is not available and
// leaves *sum untouched; an empty span gives 0 at once. The span should have ended, as the result
// of a running query cannot be read.
bool VePipelineGL::SpanResult(const VeQuerySpan& span, bool wait, uint64_t* sum) {
    uint64_t total = 0;
    for (VeQuerySegment* seg : span.segments) {
        if (!wait) {
            GLuint available = 0;
            glGetQueryObjectuiv(seg->name, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) return false;
        }
        GLuint64 value = 0;
        // Reading GL_QUERY_RESULT blocks until the value is there, which is how waiting works when
        // the availability check above is passed over.
        glGetQueryObjectui64v(seg->name, GL_QUERY_RESULT, &value);
        total += value;
    }
    *sum = total;
    return true;
}

// ---- queries and predicates ----

namespace {

// The size limits what GetData may copy, so it must match the member of GetData's result union
// that the kind fills. The creation functions refuse values outside the enumeration, so their
// objects do not get the final 0.
UINT QueryDataSize(D3D10_QUERY query) {
    switch (query) {
        case D3D10_QUERY_EVENT:
        case D3D10_QUERY_OCCLUSION_PREDICATE:
        case D3D10_QUERY_SO_OVERFLOW_PREDICATE:
            return sizeof(BOOL);
        case D3D10_QUERY_OCCLUSION:
        case D3D10_QUERY_TIMESTAMP:
            return sizeof(UINT64);
        case D3D10_QUERY_TIMESTAMP_DISJOINT:
            return sizeof(D3D10_QUERY_DATA_TIMESTAMP_DISJOINT);
        case D3D10_QUERY_PIPELINE_STATISTICS:
            return sizeof(D3D10_QUERY_DATA_PIPELINE_STATISTICS);
        case D3D10_QUERY_SO_STATISTICS:
            return sizeof(D3D10_QUERY_DATA_SO_STATISTICS);
    }
    return 0;
}

bool IsPredicate(D3D10_QUERY query) {
    return query == D3D10_QUERY_OCCLUSION_PREDICATE || query == D3D10_QUERY_SO_OVERFLOW_PREDICATE;
}

// Whether the query measures between Begin and End (the others only mark End).
bool Brackets(D3D10_QUERY query) { return query != D3D10_QUERY_EVENT && query != D3D10_QUERY_TIMESTAMP; }

// A result forced onto the entry point: true with *hr set when there is one.
bool Forced(const char* name, void* data, UINT size, HRESULT* hr) {
    std::vector<unsigned char> bytes;
    // The pending flag is tested first, so that the usual call without forced results skips the
    // lookup by name.
    if (!VeHooks::g_forcedPending || !VeHooks::TakeForcedResult(name, hr, &bytes)) return false;
    // Bytes are delivered only with S_OK; any other forced result leaves the caller's buffer
    // alone. Forced bytes shorter than the buffer are followed by zeros, and longer ones are cut:
    // 2 bytes into a buffer of 4 leave the last 2 zero.
    if (data && *hr == S_OK) {
        std::memset(data, 0, size);
        std::memcpy(data, bytes.data(), std::min<size_t>(size, bytes.size()));
    }
    return true;
}

}  // namespace

// State that does not depend on the interface. Begin moves the phase to BUILDING and End to
// ISSUED; event and timestamp queries go straight to ISSUED, as their Begin is ignored.
class VeQueryBase {
public:
    enum Phase { NEVER_ISSUED, BUILDING, ISSUED };
    D3D10_QUERY_DESC desc = {};
    Phase phase = NEVER_ISSUED;
    // Eight is the number of channels pipeline statistics use, the largest case; the other kinds
    // use two, one or none.
    VeQuerySpan spans[8];
    unsigned spanCount = 0;
    GLuint timestamp = 0;
    GLsync fence = nullptr;
    bool flushed = false;  // since End
};

// One implementation for both interfaces. The constructor picks the channels to measure, Begin and
// End open and close a span on each, and GetData turns the sums into the structure of the query's
// kind.
template <class I>
class VeQueryGL : public VeDeviceChild<I>, public VeQueryBase {
public:
    VeQueryGL(VeD3D10DeviceImpl* device, const D3D10_QUERY_DESC& d) : VeDeviceChild<I>(device) {
        desc = d;
        switch (d.Query) {
            case D3D10_QUERY_OCCLUSION:
            case D3D10_QUERY_OCCLUSION_PREDICATE:
                spans[spanCount++].channel = VE_QC_SAMPLES;
                break;
            case D3D10_QUERY_SO_STATISTICS:
                // GetData stores the sum of span i as the i-th 64-bit value of the result, so this
                // order must follow the fields of the structure: primitives written, then storage
                // needed.
                spans[spanCount++].channel = VE_QC_PRIMITIVES_WRITTEN;
                spans[spanCount++].channel = VE_QC_PRIMITIVES_GENERATED;
                break;
            case D3D10_QUERY_SO_OVERFLOW_PREDICATE:
                spans[spanCount++].channel = VE_QC_SO_OVERFLOW;
                break;
            case D3D10_QUERY_PIPELINE_STATISTICS:
                // Relies on the eight channels from vertices submitted to pixel shader invocations
                // standing together in the enumeration, in the order of the fields of
                // D3D10_QUERY_DATA_PIPELINE_STATISTICS.
                for (unsigned c = VE_QC_VERTICES_SUBMITTED; c <= VE_QC_PS_INVOCATIONS; ++c)
                    spans[spanCount++].channel = (VeQueryChannel)c;
                break;
            // Event, timestamp and disjoint queries count nothing, so their span loops run zero
            // times.
            default:
                break;
        }
    }
    ~VeQueryGL() override {
        // The pointer is read directly because VePipeline would create the pipeline if there were
        // none. Clearing the spans also takes a query released between Begin and End out of the
        // channels' listeners, which would otherwise keep pointers into freed memory.
        if (VePipelineGL* p = this->device_->pipeline.gl) {
            for (unsigned i = 0; i < spanCount; ++i) p->ClearSpan(spans[i]);
        }
        if (timestamp) glDeleteQueries(1, &timestamp);
        if (fence) glDeleteSync(fence);
    }

    void Begin() override {
        VE_CALL("ID3D10Query::Begin", "%p", (void*)this);
        if (!Brackets(desc.Query)) {
            this->device_->Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_EXECUTION,
                                   D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                                   "Begin: event and timestamp queries are only ended; Begin is ignored");
            return;
        }
        this->device_->Bind();
        VePipelineGL& p = VePipeline(this->device_);
        // Allowed in any phase: a Begin after Begin or End starts the measurement over, since
        // BeginSpan clears each span first.
        for (unsigned i = 0; i < spanCount; ++i) p.BeginSpan(spans[i]);
        phase = BUILDING;
    }

    void End() override {
        VE_CALL("ID3D10Query::End", "%p", (void*)this);
        // The phase stays as it is, so a second End keeps the result of the first one.
        if (Brackets(desc.Query) && phase != BUILDING) {
            this->device_->Message(D3D10_MESSAGE_SEVERITY_WARNING, D3D10_MESSAGE_CATEGORY_EXECUTION,
                                   D3D10_MESSAGE_ID_DEVICE_INVALIDARG,
                                   "End: the query was not begun; it has no result");
            return;
        }
        this->device_->Bind();
        VePipelineGL& p = VePipeline(this->device_);
        for (unsigned i = 0; i < spanCount; ++i) p.EndSpan(spans[i]);
        if (desc.Query == D3D10_QUERY_EVENT) {
            // A fence signals once and cannot be reused, so each End replaces it. The timestamp
            // query below is kept and written again.
            if (fence) glDeleteSync(fence);
            fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        } else if (desc.Query == D3D10_QUERY_TIMESTAMP) {
            if (!timestamp) glGenQueries(1, &timestamp);
            glQueryCounter(timestamp, GL_TIMESTAMP);
        }
        phase = ISSUED;
        // Lets NotReady flush once more for this new issue.
        flushed = false;
    }

    HRESULT GetData(void* pData, UINT DataSize, UINT GetDataFlags) override {
        VE_CALL("ID3D10Query::GetData", "%p, %u, 0x%x", (void*)this, DataSize, GetDataFlags);
        UINT full = GetDataSize();
        // A size smaller than the full result is accepted, and with a null pData the size is not
        // checked at all.
        if ((pData && DataSize > full) || (GetDataFlags & ~(UINT)D3D10_ASYNC_GETDATA_DONOTFLUSH)) return E_INVALIDARG;
        HRESULT hr;
        // Comes before the phase check, so a forced result is returned even for a query that was
        // never issued.
        if (Forced("ID3D10Query::GetData", pData, DataSize, &hr)) return hr;
        if (phase != ISSUED) {
            this->device_->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_EXECUTION,
                                   D3D10_MESSAGE_ID_DEVICE_INVALIDARG, "GetData: the query was %s",
                                   phase == BUILDING ? "begun but not ended" : "never issued");
            return DXGI_ERROR_INVALID_CALL;
        }
        this->device_->Bind();
        const bool wait = !(GetDataFlags & D3D10_ASYNC_GETDATA_DONOTFLUSH);
        // The spans fill values[], and the typed members view the same bytes. All of it is zeroed
        // first, so kinds that set only a few fields return no stray bytes.
        union {
            UINT64 u64;
            BOOL b;
            D3D10_QUERY_DATA_SO_STATISTICS so;
            D3D10_QUERY_DATA_TIMESTAMP_DISJOINT disjoint;
            D3D10_QUERY_DATA_PIPELINE_STATISTICS stats;
            UINT64 values[8];
        } result;
        std::memset(&result, 0, sizeof(result));
        VePipelineGL& p = VePipeline(this->device_);
        for (unsigned i = 0; i < spanCount; ++i) {
            uint64_t sum = 0;
            // Sums stored so far are simply dropped: the caller's buffer is written only at the
            // very end, so S_FALSE never leaves a partial result there.
            if (!p.SpanResult(spans[i], wait, &sum)) return NotReady();
            result.values[i] = sum;
        }
        switch (desc.Query) {
            case D3D10_QUERY_OCCLUSION_PREDICATE:
            case D3D10_QUERY_SO_OVERFLOW_PREDICATE: {
                // The whole 64-bit count is tested before the union is overwritten. A count of 5
                // becomes TRUE; a count of exactly 2^32 does too, although its low 32 bits are
                // zero.
                BOOL any = result.u64 != 0 ? TRUE : FALSE;
                result.u64 = 0;
                result.b = any;
                break;
            }
            case D3D10_QUERY_SO_STATISTICS:
                break;  // written, then needed: the span order
            case D3D10_QUERY_EVENT: {
                // When waiting, the flush bit makes sure the fence reaches the GPU, as an
                // unsubmitted one might never signal. When polling, the zero timeout returns at
                // once and the flush is left to NotReady.
                GLenum status = glClientWaitSync(fence, wait ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, wait ? ~0ull : 0);
                if (status == GL_TIMEOUT_EXPIRED) return NotReady();
                result.b = TRUE;
                break;
            }
            case D3D10_QUERY_TIMESTAMP: {
                GLuint available = 0;
                if (!wait) glGetQueryObjectuiv(timestamp, GL_QUERY_RESULT_AVAILABLE, &available);
                // Reading the result of a timestamp that is not available would block, which a
                // DONOTFLUSH caller must not do.
                if (!wait && !available) return NotReady();
                GLuint64 ns = 0;
                glGetQueryObjectui64v(timestamp, GL_QUERY_RESULT, &ns);
                result.u64 = ns;
                break;
            }
            case D3D10_QUERY_TIMESTAMP_DISJOINT:
                result.disjoint.Frequency = 1000000000ull;  // GL timestamps are in nanoseconds
                result.disjoint.Disjoint = FALSE;
                break;
            default:
                break;
        }
        // A shorter DataSize receives just the leading bytes. With a null pData the call only
        // tells whether the result is ready.
        if (pData) std::memcpy(pData, &result, DataSize);
        return S_OK;
    }

    UINT GetDataSize() override { return QueryDataSize(desc.Query); }
    void GetDesc(D3D10_QUERY_DESC* out) override {
        if (out) *out = desc;
    }

private:
    // Returns S_FALSE so that GetData can return it directly; the flag keeps a polling loop from
    // flushing on every turn.
    HRESULT NotReady() {
        if (!flushed) {
            glFlush();
            flushed = true;
        }
        return S_FALSE;
    }

public:

protected:
    void* Cast(REFIID riid) override {
        if (riid == __uuidof(ID3D10Asynchronous) || riid == __uuidof(ID3D10Query)) return static_cast<I*>(this);
        return VeDeviceChild<I>::Cast(riid);
    }
};

template class VeQueryGL<ID3D10Query>;
template class VeQueryGL<ID3D10Predicate>;

typedef VeQueryGL<ID3D10Predicate> VePredicateGL;

// The out pointer is cleared before anything can fail. A valid description with a null ppQuery
// only validates: it returns S_FALSE and creates nothing.
HRESULT VeD3D10DeviceImpl::CreateQuery(const D3D10_QUERY_DESC* pQueryDesc, ID3D10Query** ppQuery) {
    VE_CALL("ID3D10Device::CreateQuery", "%d, 0x%x", pQueryDesc ? (int)VeRaw(pQueryDesc->Query) : -1,
            pQueryDesc ? pQueryDesc->MiscFlags : 0u);
    if (ppQuery) *ppQuery = nullptr;
    VE_FORCED("ID3D10Device::CreateQuery");
    // The raw number is checked against the range first, so IsPredicate sees only real enumeration
    // values. The hint flag is accepted for predicate kinds alone.
    if (!pQueryDesc || VeRaw(pQueryDesc->Query) > D3D10_QUERY_SO_OVERFLOW_PREDICATE ||
        (pQueryDesc->MiscFlags & ~(UINT)D3D10_QUERY_MISC_PREDICATEHINT) ||
        ((pQueryDesc->MiscFlags & D3D10_QUERY_MISC_PREDICATEHINT) && !IsPredicate(pQueryDesc->Query))) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATESTATE_INVALIDARG, "CreateQuery: the description is %s. Returning E_INVALIDARG.",
                pQueryDesc ? "invalid" : "null");
        return E_INVALIDARG;
    }
    if (!ppQuery) return S_FALSE;
    // Predicate kinds get the predicate class here too, so the object behind the ID3D10Query
    // pointer is also an ID3D10Predicate.
    if (IsPredicate(pQueryDesc->Query))
        *ppQuery = new VePredicateGL(this, *pQueryDesc);
    else
        *ppQuery = new VeQueryGL<ID3D10Query>(this, *pQueryDesc);
    return S_OK;
}

HRESULT VeD3D10DeviceImpl::CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc, ID3D10Predicate** ppPredicate) {
    VE_CALL("ID3D10Device::CreatePredicate", "%d, 0x%x", pPredicateDesc ? (int)VeRaw(pPredicateDesc->Query) : -1,
            pPredicateDesc ? pPredicateDesc->MiscFlags : 0u);
    if (ppPredicate) *ppPredicate = nullptr;
    VE_FORCED("ID3D10Device::CreatePredicate");
    // Like CreateQuery, but the kind itself must be a predicate, which makes the hint flag valid
    // for everything that passes.
    if (!pPredicateDesc || VeRaw(pPredicateDesc->Query) > D3D10_QUERY_SO_OVERFLOW_PREDICATE ||
        !IsPredicate(pPredicateDesc->Query) ||
        (pPredicateDesc->MiscFlags & ~(UINT)D3D10_QUERY_MISC_PREDICATEHINT)) {
        Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_STATE_CREATION,
                D3D10_MESSAGE_ID_CREATESTATE_INVALIDARG,
                "CreatePredicate: the description is %s. Returning E_INVALIDARG.", pPredicateDesc ? "invalid" : "null");
        return E_INVALIDARG;
    }
    if (!ppPredicate) return S_FALSE;
    *ppPredicate = new VePredicateGL(this, *pPredicateDesc);
    return S_OK;
}

// ---- predication ----

void VeD3D10DeviceImpl::SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue) {
    VE_CALL("ID3D10Device::SetPredication", "%p, %d", (void*)pPredicate, PredicateValue);
    VeBindSlot(state.predicate, pPredicate);
    // Reduced to TRUE or FALSE, so a caller who passes 7 reads back 1. Nothing reaches GL here;
    // BeginPredicated reads both values at the draw.
    state.predicateValue = PredicateValue ? TRUE : FALSE;
}

void VeD3D10DeviceImpl::GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue) {
    if (ppPredicate) *ppPredicate = VeHandOut(state.predicate);
    if (pPredicateValue) *pPredicateValue = state.predicateValue;
}

// A draw is skipped when the predicate's result equals the predicate value.
// One GL query measured the predicate: GL's conditional rendering decides on
// the GPU. Several (it overlapped another query of its kind): the sum decides
// here, waiting for it unless the predicate is only a hint.
bool VePipelineGL::BeginPredicated() {
    VePipelineState& s = device->state;
    if (!s.predicate) return true;
    // The cast holds for objects made by CreatePredicate or CreateQuery, which use this class for
    // every predicate kind.
    VePredicateGL* q = static_cast<VePredicateGL*>(s.predicate);
    if (q->phase != VeQueryBase::ISSUED || q->spanCount == 0) return true;
    const VeQuerySpan& span = q->spans[0];
    bool hint = (q->desc.MiscFlags & D3D10_QUERY_MISC_PREDICATEHINT) != 0;
    // GL's plain modes draw when the result is nonzero, which is skipping on a predicate value of
    // FALSE. A value of TRUE skips on nonzero and needs the inverted modes.
    bool inverted = s.predicateValue != FALSE;
    if (span.segments.size() == 1) {
        GLenum mode = hint ? (inverted ? GL_QUERY_NO_WAIT_INVERTED : GL_QUERY_NO_WAIT)
                           : (inverted ? GL_QUERY_WAIT_INVERTED : GL_QUERY_WAIT);
        glBeginConditionalRender(span.segments[0]->name, mode);
        // Marks that a conditional render is open, which has to be ended after the draw. The
        // CPU-side path below opens none.
        predicated = true;
        return true;
    }
    uint64_t sum = 0;
    // A hint whose sum is not ready yet draws rather than stall.
    if (!SpanResult(span, !hint, &sum)) return true;
    // With a sum of 12, a predicate value of FALSE draws and TRUE skips; with a sum of 0 it is the
    // other way round.
    return (sum != 0) != inverted;
}

// ---- counters ----

namespace {

// Counters exist only where a test configures their creation to succeed (GL
// has no such hardware counters); they measure nothing and read as zero.
class VeCounterGL : public VeDeviceChild<ID3D10Counter> {
public:
    VeCounterGL(VeD3D10DeviceImpl* device, const D3D10_COUNTER_DESC& desc) : VeDeviceChild(device), desc_(desc) {}
    void Begin() override {
        VE_CALL("ID3D10Counter::Begin", "%p", (void*)this);
        phase_ = 1;
    }
    void End() override {
        VE_CALL("ID3D10Counter::End", "%p", (void*)this);
        // An End without a Begin changes nothing, so GetData goes on answering
        // DXGI_ERROR_INVALID_CALL.
        if (phase_ == 1) phase_ = 2;
    }
    HRESULT GetData(void* pData, UINT DataSize, UINT GetDataFlags) override {
        VE_CALL("ID3D10Counter::GetData", "%p, %u, 0x%x", (void*)this, DataSize, GetDataFlags);
        if (pData && DataSize > GetDataSize()) return E_INVALIDARG;
        HRESULT hr;
        // As for queries, a forced result comes before the phase check and needs no Begin or End.
        if (Forced("ID3D10Counter::GetData", pData, DataSize, &hr)) return hr;
        if (phase_ != 2) return DXGI_ERROR_INVALID_CALL;
        if (pData) std::memset(pData, 0, DataSize);
        return S_OK;
    }
    UINT GetDataSize() override { return sizeof(float); }
    void GetDesc(D3D10_COUNTER_DESC* out) override {
        if (out) *out = desc_;
    }

protected:
    void* Cast(REFIID riid) override {
        if (riid == __uuidof(ID3D10Asynchronous)) return static_cast<ID3D10Counter*>(this);
        return VeDeviceChild::Cast(riid);
    }

private:
    D3D10_COUNTER_DESC desc_;
    // 0 is never begun, 1 begun, 2 ended; GetData has an answer only at 2, and a new Begin goes
    // back to 1.
    int phase_ = 0;
};

}  // namespace

HRESULT VeD3D10DeviceImpl::CreateCounter(const D3D10_COUNTER_DESC* pCounterDesc, ID3D10Counter** ppCounter) {
    VE_CALL("ID3D10Device::CreateCounter", "%d", pCounterDesc ? (int)VeRaw(pCounterDesc->Counter) : -1);
    if (ppCounter) *ppCounter = nullptr;
    VE_FORCED("ID3D10Device::CreateCounter");
    if (!pCounterDesc || pCounterDesc->MiscFlags) return E_INVALIDARG;
    UINT id = VeRaw(pCounterDesc->Counter);
    // Numbers between the last well-known counter and the first device-dependent one name nothing
    // and are invalid, while device-dependent ones are well formed but unsupported. The order of
    // the two checks does not matter, as their ranges do not overlap.
    if (id > D3D10_COUNTER_TEXTURE_CACHE_HIT_RATE && id < D3D10_COUNTER_DEVICE_DEPENDENT_0) return E_INVALIDARG;
    if (id >= D3D10_COUNTER_DEVICE_DEPENDENT_0) return DXGI_ERROR_UNSUPPORTED;  // none are device dependent
    // Only well-known counters get this far. The hook's result is returned unless it is S_OK, and
    // that happens before a null ppCounter is answered with S_FALSE.
    HRESULT hr = VeHooks::CounterCreateResult();
    if (hr != S_OK) return hr;
    if (!ppCounter) return S_FALSE;
    *ppCounter = new VeCounterGL(this, *pCounterDesc);
    return S_OK;
}
