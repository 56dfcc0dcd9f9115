/*
 * Evaluates and edits a curve of timed keys whose values sit in one byte blob, each reached
 * through its key's offset. AddKey appends in time order and Compress drops redundant keys; both
 * use Pack when the values must be laid out afresh. GetValue and GetGradient pick the two keys
 * around a time, falling back on FindInterval for the search, and blend or difference their
 * values. The search cursor is shared by the lookups and changes even in const calls. The searches
 * rely on key times that do not decrease, and blob pointers handed out earlier are forgotten
 * before values move.
 */
#include "scene/VeKeyframeCurve.h"

#include "foundation/VeMemoryBuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const char* const kEmptyCurve = "Attempted to extract a value from an empty animation curve.";

// The caller passes its own __LINE__, so the log entry points at the failed check and not at this
// helper.
void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Up to 16 float components of a value, read from or written to bytes that
// need not be aligned.
struct Components
{
    // Sixteen floats hold a matrix, the largest value interpolated here. Load and Store do not
    // check count, so callers must keep it at 16 or below.
    float c[16];
    void Load(const void* bytes, uint32_t count) { std::memcpy(c, bytes, count * sizeof(float)); }
    void Store(void* bytes, uint32_t count) const { std::memcpy(bytes, c, count * sizeof(float)); }
};

} // namespace

VeKeyframeCurve::VeKeyframeCurve(DataType type, InterpolationMode mode)
    : m_searchCursor(0), m_mode(mode), m_dataType(type), m_packed(true)
{
}

VeKeyframeCurve::~VeKeyframeCurve()
{
    // Key values handed out to scripts go with the curve.
    VeMemoryBuffer::ForgetExposedBlocks(this);
}

float VeKeyframeCurve::GetAnimationLength() const
{
    return m_keys.IsEmpty() ? 0.0f : m_keys.Back().time;
}

bool VeKeyframeCurve::CheckIndex(uint32_t i) const
{
    if (i < m_keys.GetCount())
        return true;
    VeString text;
    text.Format("Key index %u is out of range: the curve has %u keys.", i, m_keys.GetCount());
    LogError(text, __LINE__);
    return false;
}

float VeKeyframeCurve::GetKeyTime(uint32_t i) const
{
    return CheckIndex(i) ? m_keys[i].time : 0.0f;
}

// The pointer leads straight into the value blob, so it goes stale once AddKey enlarges the blob,
// and Pack may put another key's value under it.
const void* VeKeyframeCurve::GetKeyData(uint32_t i) const
{
    return CheckIndex(i) ? ValueAt(i) : nullptr;
}

void VeKeyframeCurve::GetKeyValueRaw(uint32_t i, void* out) const
{
    if (CheckIndex(i) && ValueSize())
        std::memcpy(out, ValueAt(i), ValueSize());
}

// Key times 0, 1, 1, 2 give NO_CUT, LEFT_CUT_KEY, RIGHT_CUT_KEY, NO_CUT. The following key is
// tested first, so the middle one of three keys at one time counts as a left key.
VeKeyframeCurve::CutType VeKeyframeCurve::GetCutTypeAtKey(uint32_t i) const
{
    if (!CheckIndex(i))
        return NO_CUT;
    if (i + 1 < m_keys.GetCount() && m_keys[i + 1].time == m_keys[i].time)
        return LEFT_CUT_KEY;
    if (i > 0 && m_keys[i - 1].time == m_keys[i].time)
        return RIGHT_CUT_KEY;
    return NO_CUT;
}

uint32_t VeKeyframeCurve::FindInterval(float t) const
{
    // The cursor only speeds up the search: it is clamped to a valid interval
    // and every step stays inside the keys, whatever t is. Short moves walk
    // key by key; a long jump bisects what is left, which finds the same
    // interval: the last key at or before t.
    const int32_t last = static_cast<int32_t>(m_keys.GetCount()) - 2;
    // The curve must have at least two keys: then last is 0 or more, and both c and c + 1 are
    // valid indices.
    int32_t c = std::min(std::max(m_searchCursor, 0), last);
    const Key* keys = m_keys.GetData();
    const auto before = [](float time, const Key& key) { return time < key.time; };
    const int kWalk = 8;
    if (t >= keys[c + 1].time)
    {
        // With key times 0, 1, 1, 2 and t = 1, the walk from key 0 passes the first key at 1 and
        // stops at key 2, so at a cut the right key's value applies.
        for (int step = 0; c < last && t >= keys[c + 1].time; ++step)
        {
            if (step == kWalk)
            {
                // The first remaining key later than t ends the interval, so the key before it
                // starts it. When none up to last is later, the result is last itself.
                c = static_cast<int32_t>(std::upper_bound(keys + c + 1, keys + last + 1, t, before) - keys) - 1;
                break;
            }
            ++c;
        }
    }
    else
    {
        for (int step = 0; c > 0 && keys[c].time > t; ++step)
        {
            if (step == kWalk)
            {
                // Key c is already known to be later than t, so only the keys before it are
                // searched. The lower bound of 0 covers a t before the first key.
                c = std::max(static_cast<int32_t>(std::upper_bound(keys, keys + c, t, before) - keys) - 1, 0);
                break;
            }
            --c;
        }
    }
    m_searchCursor = c;
    return static_cast<uint32_t>(c);
}

namespace
{

// Component-wise a x (1 - u) + b x u over N floats that need not be aligned.
template <uint32_t N>
inline void Lerp(const uint8_t* a, const uint8_t* b, float u, bool negateB, void* out)
{
    // Both inputs are copied out before out is written, so out may overlap either of them. For a =
    // 2, b = 6 and u = 0.25 the result is 2 x 0.75 + 6 x 0.25 = 3.
    float x[N], y[N];
    std::memcpy(x, a, sizeof(x));
    std::memcpy(y, b, sizeof(y));
    const float w = negateB ? -u : u;
    for (uint32_t i = 0; i < N; ++i)
        x[i] = x[i] * (1.0f - u) + y[i] * w;
    std::memcpy(out, x, sizeof(x));
}

} // namespace

void VeKeyframeCurve::Interpolate(uint32_t lower, uint32_t upper, float t, void* out) const
{
    const float t0 = m_keys[lower].time;
    // The two keys must differ in time, or this divides by zero. Key times 2 and 4 with t = 3 give
    // u = 0.5.
    const float u = (t - t0) / (m_keys[upper].time - t0);
    const uint8_t* a = ValueAt(lower);
    const uint8_t* b = ValueAt(upper);
    // Every mode but SLERP, and SLERP on the types that are not quaternions,
    // interpolate linearly.
    switch (m_dataType)
    {
    case FLOAT:
        Lerp<1>(a, b, u, false, out);
        break;
    case VECTOR2:
        Lerp<2>(a, b, u, false, out);
        break;
    case VECTOR3:
        Lerp<3>(a, b, u, false, out);
        break;
    case VECTOR4:
        Lerp<4>(a, b, u, false, out);
        break;
    case MATRIX:
        Lerp<16>(a, b, u, false, out);
        break;
    case QUATERNION:
    {
        float p[4], q[4];
        std::memcpy(p, a, sizeof(p));
        std::memcpy(q, b, sizeof(q));
        // The stored floats follow VeQuat's own memory order, as GetKeyValueQuat copies them
        // straight into one, while the constructor takes the first of them last.
        const VeQuat q0(p[1], p[2], p[3], p[0]);
        const VeQuat q1(q[1], q[2], q[3], q[0]);
        if (m_mode == SLERP)
        {
            VeQuat r;
            r.Slerp(u, q0, q1);
            std::memcpy(out, static_cast<const float*>(r), sizeof(r));
        }
        else
        {
            // Shortest path: the upper quaternion is negated when the two
            // lie in opposite half-spaces; the result is not normalised.
            Lerp<4>(a, b, u, q0.Dot(q1) < 0.0f, out);
        }
        break;
    }
    default:
        break;
    }
}

void VeKeyframeCurve::GetValue(float time, void* value) const
{
    const uint32_t n = m_keys.GetCount();
    if (n == 0)
    {
        LogError(kEmptyCurve, __LINE__);
        return;
    }
    const uint32_t size = ValueSize();
    if (size == 0)
        return;
    // Times outside the keys are clamped to the first or last value. Together with the next test
    // this also leaves at least two keys and a time between them, as FindInterval requires.
    if (n == 1 || time <= m_keys[0].time)
    {
        std::memcpy(value, ValueAt(0), size);
        return;
    }
    if (time >= m_keys[n - 1].time)
    {
        std::memcpy(value, ValueAt(n - 1), size);
        return;
    }
    // Evaluation at steadily moving times mostly stays in the cursor's
    // interval or enters the next one.
    const Key* keys = m_keys.GetData();
    uint32_t lower = static_cast<uint32_t>(m_searchCursor);
    if (lower < n - 1 && keys[lower].time <= time && time < keys[lower + 1].time)
    {
    }
    else if (lower < n - 2 && keys[lower + 1].time <= time && time < keys[lower + 2].time)
    {
        m_searchCursor = static_cast<int32_t>(++lower);
    }
    else
    {
        lower = FindInterval(time);
    }
    // Discrete types hold the lower key's value until the next key is reached.
    if (!IsContinuous(m_dataType))
        std::memcpy(value, ValueAt(lower), size);
    else
        Interpolate(lower, lower + 1, time, value);
}

void VeKeyframeCurve::GetGradient(float time, void* gradient, float scale) const
{
    const uint32_t n = m_keys.GetCount();
    if (n == 0)
    {
        LogError(kEmptyCurve, __LINE__);
        return;
    }
    if (!IsContinuous(m_dataType) && ValueSize() != 0)
    {
        LogError("Attempted to extract a gradient from a discrete-valued curve.  This is not supported, and, in "
                 "fact, makes no sense.",
                 __LINE__);
        return;
    }
    // The mode alone decides here: a float curve set to SLERP is refused too, although its values
    // interpolate linearly.
    if (m_mode == SLERP)
    {
        LogError("Gradients calculation is only implemented for linearly-interpolated keyframe curves.", __LINE__);
        return;
    }
    const uint32_t count = ValueSize() / 4;
    // A curve with a single key is constant, so these zeros become its gradient.
    Components g;
    std::memset(g.c, 0, sizeof(g.c));
    if (n > 1)
    {
        uint32_t lower;
        // Beyond either end the slope of the nearest interval is used, although GetValue stays
        // constant there. Keys (1, 2) and (3, 6) with scale 1 give (6 - 2) / 2 = 2 at time 0 as
        // well.
        if (time <= m_keys[0].time)
            lower = 0;
        else if (time >= m_keys[n - 1].time)
            lower = n - 2;
        else
            lower = FindInterval(time);
        // Two keys sharing a time (a cut at either end) give a zero gradient.
        const float dt = m_keys[lower + 1].time - m_keys[lower].time;
        if (dt != 0.0f)
        {
            Components a, b;
            a.Load(ValueAt(lower), count);
            b.Load(ValueAt(lower + 1), count);
            for (uint32_t i = 0; i < count; ++i)
                g.c[i] = (b.c[i] - a.c[i]) * scale / dt;
        }
    }
    g.Store(gradient, count);
}

void VeKeyframeCurve::GrowValues(uint64_t needed)
{
    if (needed <= m_values.GetCount())
        return;
    if (needed > 0xFFFFFFFFull)
        ::operator delete[](::operator new[](SIZE_MAX)); // ends the process as out of memory
    // The values may move: key values handed out before are stale.
    VeMemoryBuffer::ForgetExposedBlocks(this);
    m_values.Resize(static_cast<uint32_t>(needed));
}

// The blocks handed out are forgotten even if the blob keeps its size, because the values change
// places inside it. Afterwards key i's value is at i x size, which AddKey counts on.
void VeKeyframeCurve::Pack(const uint8_t* keep)
{
    VeMemoryBuffer::ForgetExposedBlocks(this);
    const uint32_t size = ValueSize();
    const uint32_t n = m_keys.GetCount();
    // Every surviving value is read before any is written: values of a read
    // curve may share offsets or lie in any order.
    std::vector<uint8_t> values;
    values.reserve(static_cast<size_t>(n) * size);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (keep && !keep[i])
            continue;
        const uint8_t* v = ValueAt(i);
        values.insert(values.end(), v, v + size);
        // kept never exceeds i, so moving keys down in place overwrites only entries that have
        // already been read.
        m_keys[kept].time = m_keys[i].time;
        m_keys[kept].valueOffset = kept * size;
        ++kept;
    }
    while (m_keys.GetCount() > kept)
        m_keys.PopBack();
    // Packing can need more room than before: three float keys sharing one 4-byte value take 12
    // bytes once each has its own. The blob is not shrunk when keys are dropped.
    GrowValues(static_cast<uint64_t>(kept) * size);
    if (!values.empty())
        std::memcpy(m_values.GetData(), values.data(), values.size());
    m_packed = true;
}

void VeKeyframeCurve::AddKey(float time, const void* value)
{
    const uint32_t n = m_keys.GetCount();
    // A NaN time compares false with everything and would slip past the order test, then upset the
    // searches, so it is refused explicitly.
    if (std::isnan(time) || (n > 0 && m_keys[n - 1].time > time))
    {
        LogError("Attempted to add a keyframe to a curve out of order.  Keyframes must be added in increasing order "
                 "by time.",
                 __LINE__);
        return;
    }
    // The value may lie in this curve's own blob, which may move below.
    const uint32_t size = ValueSize();
    // 64 bytes take a matrix of 16 floats; a larger value type would need a larger buffer.
    uint8_t copy[64];
    if (size)
        std::memcpy(copy, value, size);
    if (!m_packed)
        Pack(nullptr);
    const Key key = {time, n * size};
    m_keys.PushBack(key);
    const uint64_t needed = static_cast<uint64_t>(n + 1) * size;
    if (needed > m_values.GetCount())
    {
        // Doubling keeps repeated appends from moving the blob each time. For floats it grows to
        // 4, 8, 16 and then 32 bytes, at the first, second, third and fifth key.
        uint64_t count = m_values.GetCount() ? 2ull * m_values.GetCount() : size;
        while (count < needed)
            count *= 2;
        GrowValues(count);
    }
    if (size)
        std::memcpy(m_values.GetData() + key.valueOffset, copy, size);
}

void VeKeyframeCurve::Compress(float tolerance)
{
    const uint32_t n = m_keys.GetCount();
    const uint32_t size = ValueSize();
    std::vector<uint8_t> keep(n, 1);
    if (n >= 3 && !IsContinuous(m_dataType))
    {
        uint32_t kept = 0;
        // The first and last keys are kept whatever their values, so the start and the length of
        // the curve do not change. Values A, A, B, B, B keep the keys 0, 2 and 4.
        for (uint32_t j = 1; j + 1 < n; ++j)
        {
            if (std::memcmp(ValueAt(j), ValueAt(kept), size) == 0)
                keep[j] = 0;
            else
                kept = j;
        }
    }
    else if (n >= 3)
    {
        const uint32_t count = size / 4;
        uint32_t anchor = 0;
        for (uint32_t m = 1; m + 1 < n;)
        {
            if (m_keys[m].time == m_keys[m + 1].time)
            {
                // Both keys of a cut stay; the right one anchors what follows.
                anchor = m + 1;
                m += 2;
                continue;
            }
            Components expected, actual;
            // The cut test above ensures that keys m and m + 1 differ in time, so the span from
            // the anchor is not zero. With keys (0, 0), (1, 1), (2, 2), (3, 5) and tolerance 0.1,
            // key 1 is expected at 1 and goes; key 2 is expected at about 3.33, stays and becomes
            // the anchor.
            Interpolate(anchor, m + 1, m_keys[m].time, expected.c);
            actual.Load(ValueAt(m), count);
            float difference = 0.0f;
            for (uint32_t i = 0; i < count; ++i)
                difference = std::max(difference, std::fabs(expected.c[i] - actual.c[i]));
            // The comparison is strict, so a tolerance of 0 removes no key, not even one that is
            // reproduced exactly.
            if (tolerance > difference)
                keep[m] = 0;
            else
                anchor = m;
            ++m;
        }
    }
    Pack(keep.data());
    // The old cursor may lie beyond the keys that are left, and GetValue reads it without
    // clamping.
    m_searchCursor = 0;
}

bool VeKeyframeCurve::HasCutAtTime(float time, uint32_t* keyIndex) const
{
    const uint32_t n = m_keys.GetCount();
    if (n == 0 || time < m_keys[0].time || time > m_keys[n - 1].time)
        return false;
    uint32_t low = 0, high = n;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        // The bisection may hit either key of a cut, or miss both by rounding, hence the tolerance
        // here and the step back below. For key times 0, 1, 1, 2 and time 1 it hits key 2, steps
        // back to key 1 and reports 1.
        if (std::fabs(m_keys[middle].time - time) <= 1e-6f)
        {
            low = middle;
            break;
        }
        if (time > m_keys[middle].time)
            low = middle + 1;
        else
            high = middle;
    }
    if (low >= n || !(std::fabs(m_keys[low].time - time) <= 1e-6f))
        return false;
    uint32_t k = low;
    while (k > 0 && m_keys[k - 1].time == m_keys[k].time)
        --k;
    if (k + 1 >= n || m_keys[k + 1].time != m_keys[k].time)
        return false;
    if (keyIndex)
        *keyIndex = k;
    return true;
}

bool VeKeyframeCurve::HasCutInTimeInterval(float t0, float t1) const
{
    const uint32_t n = m_keys.GetCount();
    // An interval with a NaN end holds no cut (nor would the walk be defined).
    if (n <= 1 || std::isnan(t0) || std::isnan(t1))
        return false;
    // The ends may come in either order and are swapped after clamping.
    float lo = std::max(t0, 0.0f);
    float hi = std::min(t1, GetAnimationLength());
    if (lo > hi)
        std::swap(lo, hi);
    if (m_keys[0].time >= hi || lo >= m_keys[n - 1].time)
        return false;
    // Starting after the last key at or before lo leaves out a cut exactly at lo, and the strict
    // test in the loop leaves out one at hi. With key times 0, 1, 1, 2, the interval 0.5 to 1.5
    // finds the cut, while 0.5 to 1 and 1 to 2 do not.
    uint32_t k = lo < m_keys[0].time ? 0 : FindInterval(lo) + 1;
    if (m_keys[k].time > hi)
        return false;
    for (; k + 1 < n && m_keys[k].time < hi; ++k)
        if (m_keys[k + 1].time == m_keys[k].time)
            return true;
    return false;
}

bool VeKeyframeCurve::Equals(VeCountedPtr<VeAnimationCurve> other) const
{
    if (!other.IsValid() || other->GetCurveClass() != KEYFRAME_CURVE)
        return false;
    const VeKeyframeCurve* curve = dynamic_cast<const VeKeyframeCurve*>(other.get());
    if (!curve || curve->m_dataType != m_dataType || curve->GetNumKeys() != GetNumKeys())
        return false;
    // The unsigned cast makes negative type numbers land above MATRIX as well.
    if (static_cast<uint32_t>(m_dataType) > MATRIX)
    {
        LogError("Equals not implemented for this data type!!!", __LINE__);
        return false;
    }
    const bool floats = IsContinuous(m_dataType);
    const uint32_t size = ValueSize();
    for (uint32_t i = 0; i < GetNumKeys(); ++i)
    {
        if (m_keys[i].time != curve->m_keys[i].time)
            return false;
        if (floats)
        {
            // Float equality: 0 equals -0, and NaN equals nothing.
            Components a, b;
            a.Load(ValueAt(i), size / 4);
            b.Load(curve->ValueAt(i), size / 4);
            for (uint32_t c = 0; c < size / 4; ++c)
                if (a.c[c] != b.c[c])
                    return false;
        }
        else if (std::memcmp(ValueAt(i), curve->ValueAt(i), size) != 0)
        {
            return false;
        }
    }
    return true;
}
