// Keyframe curves: evaluation, cuts, gradients, AddKey, Compress, Equals and
// the accessors' bounds.
#include "curve_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velko_test;
typedef VeAnimationCurve AC;
typedef VeKeyframeCurve KC;

namespace
{

// NaN is neither below, above nor equal to any number, so in these tests it is the time that slips
// through plain ordering checks.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Packs w first, so component 0 of a quaternion value is w and component 3 is z in the keys and in
// the expected bytes alike.
std::string QuatBytes(float w, float x, float y, float z)
{
    return FloatBytes({w, x, y, z});
}

// Keys (0, 10), (1, 20), (1, 30), (2, 40): one cut at 1.
CurveHolder CutCurve()
{
    // The two keys at time 1 have indices 1 and 2: index 1 holds 20, where the left piece ends,
    // and index 2 holds 30, where the right piece starts.
    return FloatCurve({{0, 10}, {1, 20}, {1, 30}, {2, 40}});
}

} // namespace

TEST(KeyframeCurve, EvaluatesAroundACutInBothDirections)
{
    CurveHolder curve = CutCurve();
    struct Row
    {
        // Times outside the keys clamp to the end values, so -1 gives 10 and 3 gives 40. Just
        // before the cut the left piece still counts: 0.999 gives 10 + 0.999 * 10 = 19.99. At
        // exactly 1 the later key wins and gives 30.
        float time;
        float value;
    } rows[] = {{-1, 10}, {0, 10}, {0.5f, 15}, {0.999f, 19.99f}, {1, 30}, {1.5f, 35}, {2, 40}, {3, 40}};
    // Forward and then backward, so that the search cursor walks both ways.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < sizeof(rows) / sizeof(rows[0]); ++k)
        {
            // The second pass mirrors the index: with 8 rows, k = 0 reads row 7 and k = 7 reads
            // row 0.
            const Row& row = rows[pass == 0 ? k : sizeof(rows) / sizeof(rows[0]) - 1 - k];
            // No row expects -1, so a call that leaves the output unwritten fails the comparison.
            float value = -1;
            curve->GetValueFloat(row.time, value);
            EXPECT_NEAR(value, row.value, 1e-4f) << "time " << row.time;
        }

    const KC::CutType types[] = {KC::NO_CUT, KC::LEFT_CUT_KEY, KC::RIGHT_CUT_KEY, KC::NO_CUT};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(curve->GetCutTypeAtKey(i), types[i]) << i;
    EXPECT_FLOAT_EQ(curve->GetAnimationLength(), 2);

    struct CutAt
    {
        // The match has a small tolerance: a time 0.0000005 away from the cut still hits, while
        // one 0.00001 above it does not. The first and last key times are not cuts, and NaN
        // matches nothing.
        float time;
        bool cut;
    } cuts[] = {{1, true}, {1.0000005f, true}, {0.9999995f, true}, {1.00001f, false}, {0.5f, false},
                {0, false}, {2, false},        {-1, false},         {3, false},        {kNaN, false}};
    for (const CutAt& row : cuts)
    {
        // 99 is no key index here. A hit must replace it with 1, the left key of the pair, and a
        // miss must leave it alone.
        uint32_t index = 99;
        EXPECT_EQ(curve->HasCutAtTime(row.time, &index), row.cut) << row.time;
        EXPECT_EQ(index, row.cut ? 1u : 99u) << row.time;
        // The index output is optional, and passing null must not change the answer.
        EXPECT_EQ(curve->HasCutAtTime(row.time, nullptr), row.cut) << row.time;
    }

    struct Interval
    {
        // Both ends are exclusive: the cut at 1 is not found in 0 to 1 or in 1 to 2, but it is in
        // 0.5 to 1.5. The ends may come in either order, and a NaN end finds nothing.
        float t0, t1;
        bool cut;
    } intervals[] = {{0.5f, 1.5f, true}, {1.5f, 0.5f, true}, {-5, 10, true}, {1, 2, false},
                     {0, 1, false},      {1.5f, 2, false},   {0, 0.5f, false}, {kNaN, 2, false}};
    for (const Interval& row : intervals)
        EXPECT_EQ(curve->HasCutInTimeInterval(row.t0, row.t1), row.cut) << row.t0 << " " << row.t1;
}

TEST(KeyframeCurve, EvaluationCases)
{
    // About 0.7071, the cosine and sine of 45 degrees, so (h, 0, 0, h) is a unit quaternion for a
    // quarter turn about z.
    const float h = std::sqrt(0.5f);
    struct Row
    {
        const char* name;
        CurveHolder curve;
        float time;
        std::string expected; // the value's bytes, as floats unless the type is discrete
    };
    // Discrete types hold the lower key's value until the next key's time, so 0.99 still gives 5
    // and 1 gives 7. For the short way, halfway from (1, 0, 0, 0) to the flipped (h, 0, 0, h) is
    // about (0.854, 0, 0, 0.354), whose length is below 1. For SLERP the dot product is -h, an
    // angle of 135 degrees; half of it is 67.5, with cosine 0.382683 and sine 0.923880. The matrix
    // row is a quarter of the way along, so 2 becomes 0.5 and 8 becomes 2.
    Row rows[] = {
        {"one key before", FloatCurve({{3, 7}}), -10, FloatBytes({7})},
        {"one key after", FloatCurve({{3, 7}}), 10, FloatBytes({7})},
        {"int step before", MakeCurve(AC::INT, {{0, Int32Bytes({5})}, {1, Int32Bytes({7})}}), 0.99f, Int32Bytes({5})},
        {"int step at", MakeCurve(AC::INT, {{0, Int32Bytes({5})}, {1, Int32Bytes({7})}}), 1, Int32Bytes({7})},
        {"bool3 step", MakeCurve(AC::VECTOR3_BOOL, {{0, std::string("\1\0\2", 3)}, {1, std::string("\0\1\0", 3)},
                                                  {2, std::string("\1\1\1", 3)}}), 1.5f,
         std::string("\0\1\0", 3)},
        // q and -q: LINEAR flips the upper one and stays at q.
        {"q and -q linear", MakeCurve(AC::QUATERNION, {{0, QuatBytes(h, 0, 0, h)}, {1, QuatBytes(-h, 0, 0, -h)}}),
         0.5f, QuatBytes(h, 0, 0, h)},
        // Identity to minus a quarter turn about z: LINEAR takes the short way
        // and does not normalise; SLERP follows the long arc the inputs span.
        {"short way linear", MakeCurve(AC::QUATERNION, {{0, QuatBytes(1, 0, 0, 0)}, {1, QuatBytes(-h, 0, 0, -h)}}),
         0.5f, QuatBytes(0.5f + 0.5f * h, 0, 0, 0.5f * h)},
        {"long way slerp",
         MakeCurve(AC::QUATERNION, {{0, QuatBytes(1, 0, 0, 0)}, {1, QuatBytes(-h, 0, 0, -h)}}, KC::SLERP), 0.5f,
         QuatBytes(0.382683f, 0, 0, -0.923880f)},
        {"matrix element by element",
         MakeCurve(AC::MATRIX, {{0, std::string(64, '\0')}, {2, FloatBytes({2, 4, 6, 8, 2, 4, 6, 8, 2, 4, 6, 8, 2,
                                                                            4, 6, 8})}}),
         0.5f, FloatBytes({0.5f, 1, 1.5f, 2, 0.5f, 1, 1.5f, 2, 0.5f, 1, 1.5f, 2, 0.5f, 1, 1.5f, 2})},
        // Decisions: a mode other than 0 and 1 evaluates as LINEAR, and so
        // does SLERP on a type that is not a quaternion.
        {"unknown mode", MakeCurve(AC::VECTOR3, {{0, FloatBytes({0, 0, 0})}, {1, FloatBytes({2, 4, 8})}},
                                   static_cast<KC::InterpolationMode>(7)),
         0.25f, FloatBytes({0.5f, 1, 2})},
        {"slerp on vector3", MakeCurve(AC::VECTOR3, {{0, FloatBytes({0, 0, 0})}, {1, FloatBytes({2, 4, 8})}}, KC::SLERP),
         0.75f, FloatBytes({1.5f, 3, 6})},
    };
    for (Row& row : rows)
    {
        LogCapture log;
        // The value's size splits the 64 bytes read back: the value comes first and the rest must
        // still hold the filler. A matrix takes all 64, which leaves an empty tail to compare.
        const size_t size = AC::GetValueSize(row.curve->GetDataType());
        const std::string got = ValueBytes(*row.curve, row.time);
        EXPECT_EQ(got.substr(size), Untouched(64 - size)) << row.name << ": wrote past the value";
        // Interpolated floats carry rounding error and are compared within 1e-5. Discrete values
        // are copied from a key and must match byte for byte, so a stored boolean of 2 would have
        // to come back as 2.
        if (AC::IsContinuous(row.curve->GetDataType()))
            for (size_t c = 0; c < size / 4; ++c)
                EXPECT_NEAR(FloatAt(got, c), FloatAt(row.expected, c), 1e-5f) << row.name << " component " << c;
        else
            EXPECT_EQ(got.substr(0, size), row.expected) << row.name;
        // The fallbacks to LINEAR must be silent too, so the unknown mode and SLERP on a vector
        // may not log anything.
        EXPECT_TRUE(log.lines.empty()) << row.name;
    }

    // A one-key curve has a zero gradient everywhere.
    CurveHolder one = FloatCurve({{3, 7}});
    // The times lie before, at and after the key. With a single key there is no second point to
    // take a slope from.
    for (float t : {-1.0f, 3.0f, 9.0f})
        EXPECT_EQ(GradientBytes(*one, t, 1).substr(0, 4), FloatBytes({0}));
}

TEST(KeyframeCurve, CurveWithoutKeys)
{
    VeKeyframeCurve curve(AC::VECTOR3);
    EXPECT_EQ(curve.GetAnimationLength(), 0.0f);
    EXPECT_FALSE(curve.HasCutAtTime(0, nullptr));
    EXPECT_FALSE(curve.HasCutInTimeInterval(-1, 1));
    // The capture begins after the length and cut queries, so the two errors counted below belong
    // to the value read and the gradient read, one each.
    LogCapture log;
    EXPECT_EQ(ValueBytes(curve, 0), Untouched());
    EXPECT_EQ(GradientBytes(curve, 0, 1), Untouched());
    EXPECT_EQ(log.Count("Attempted to extract a value from an empty animation curve.", VE_LOG_ERROR), 2u);
}

TEST(KeyframeCurve, Gradients)
{
    const std::string line = FloatBytes({0});
    struct Row
    {
        const char* name;
        CurveHolder curve;
        // The scale multiplies the slope: a rise of 1 per unit of time with scale 2 gives 2.
        float time, scale;
        std::string expected; // empty: the output stays untouched
        // Null for the rows in which the gradient is computed and no error is expected.
        const char* error;
    };
    // Outside the keys the nearest segment's slope is used: at -4 that is (1 - 0) / 1 = 1, and at
    // 7 it is (5 - 1) / (3 - 1) = 2. The vector row gives (2, -4, 8) / 2 * 0.5 = (0.5, -1, 2).
    // Unlike evaluation, the gradient does not flip a quaternion's sign, so w goes from 1 to -1
    // and gives -2. At a cut the two keys share a time, and a slope between them would divide by
    // zero.
    Row rows[] = {
        {"scale 2", FloatCurve({{0, 0}, {1, 1}}), 0.5f, 2, FloatBytes({2}), nullptr},
        {"before the first key", FloatCurve({{0, 0}, {1, 1}, {3, 5}}), -4, 1, FloatBytes({1}), nullptr},
        {"after the last key", FloatCurve({{0, 0}, {1, 1}, {3, 5}}), 7, 1, FloatBytes({2}), nullptr},
        {"vector3 inside", MakeCurve(AC::VECTOR3, {{0, FloatBytes({0, 0, 0})}, {2, FloatBytes({2, -4, 8})}}), 1, 0.5f,
         FloatBytes({0.5f, -1, 2}), nullptr},
        {"quaternion without flip",
         MakeCurve(AC::QUATERNION, {{0, QuatBytes(1, 0, 0, 0)}, {1, QuatBytes(-1, 0, 0, 0)}}), 0.5f, 1,
         QuatBytes(-2, 0, 0, 0), nullptr},
        // Decision: a cut among the first or last two keys gives zeros.
        {"at a starting cut", FloatCurve({{0, 0}, {0, 1}, {1, 2}}), 0, 1, FloatBytes({0}), nullptr},
        {"at an ending cut", FloatCurve({{0, 0}, {1, 1}, {1, 2}}), 1, 1, FloatBytes({0}), nullptr},
        {"discrete", MakeCurve(AC::INT, {{0, Int32Bytes({1})}, {1, Int32Bytes({2})}}), 0.5f, 1, "",
         "Attempted to extract a gradient from a discrete-valued curve."},
        {"slerp", MakeCurve(AC::QUATERNION, {{0, QuatBytes(1, 0, 0, 0)}, {1, QuatBytes(0, 1, 0, 0)}}, KC::SLERP),
         0.5f, 1, "", "Gradients calculation is only implemented for linearly-interpolated keyframe curves."},
        {"slerp on vector3", MakeCurve(AC::VECTOR3, {{0, FloatBytes({0, 0, 0})}, {1, FloatBytes({1, 1, 1})}}, KC::SLERP),
         0.5f, 1, "", "Gradients calculation is only implemented for linearly-interpolated keyframe curves."},
    };
    for (Row& row : rows)
    {
        LogCapture log;
        const std::string got = GradientBytes(*row.curve, row.time, row.scale);
        // An empty expected string marks a refused row, where all of the output must keep its
        // filler. Otherwise the value is compared first and then the bytes behind it.
        if (row.expected.empty())
        {
            EXPECT_EQ(got, Untouched()) << row.name;
        }
        else
        {
            for (size_t c = 0; c < row.expected.size() / 4; ++c)
                EXPECT_FLOAT_EQ(FloatAt(got, c), FloatAt(row.expected, c)) << row.name << " component " << c;
            EXPECT_EQ(got.substr(row.expected.size()), Untouched(64 - row.expected.size())) << row.name;
        }
        log.ExpectOnlyRefusal(row.error);
    }
}

TEST(KeyframeCurve, AddKeyRefusesTimesOutOfOrder)
{
    const char* error = "Attempted to add a keyframe to a curve out of order.  Keyframes must be added in increasing "
                        "order by time.";
    CurveHolder curve = FloatCurve({{0, 1}, {2, 3}});
    // A second curve with the same keys serves as the reference for the unchanged state. release()
    // gives up the holder's ownership, and the counted pointer takes it over.
    VeCountedPtr<VeAnimationCurve> before(FloatCurve({{0, 1}, {2, 3}}).release());
    const uint32_t blob = curve->GetValueBlobSize();
    // The last key is at 2, so 1 is too early. NaN needs its own care: a test such as "time <
    // last" is false for it and would let it in.
    for (float time : {1.0f, kNaN})
    {
        LogCapture log;
        const float value = 9;
        curve->AddKey(time, &value);
        log.ExpectOnlyRefusal(error);
        // A refused key must leave both the keys and the blob as they were; the next round of this
        // loop also starts from that state.
        EXPECT_TRUE(curve->Equals(before));
        EXPECT_EQ(curve->GetValueBlobSize(), blob);
    }
    // A NaN time is refused on a curve without keys too.
    VeKeyframeCurve empty;
    LogCapture log;
    const float value = 1;
    // There is no previous key to compare with here, so the order check alone cannot catch the
    // NaN.
    empty.AddKey(kNaN, &value);
    log.ExpectOnlyRefusal(error);
    EXPECT_EQ(empty.GetNumKeys(), 0u);

    // An equal time is accepted and makes a cut.
    curve->AddKey(2, &value);
    EXPECT_EQ(curve->GetNumKeys(), 3u);
    // The new key has index 2 and shares time 2 with key 1, which makes it the right side of the
    // cut.
    EXPECT_EQ(curve->GetCutTypeAtKey(2), KC::RIGHT_CUT_KEY);
}

TEST(KeyframeCurve, AddKeyOfItsOwnValueWhileTheBlobGrows)
{
    // Four VECTOR4 keys fill the blob exactly; the fifth doubles it while
    // its value is read from key 1's place in the old blob.
    KeyList keys;
    // All 16 components differ, and quarters are exact in a float, so a value copied from the
    // wrong place shows up in a byte comparison.
    for (int i = 0; i < 4; ++i)
        keys.emplace_back((float)i, FloatBytes({(float)i, i + 0.25f, i + 0.5f, i + 0.75f}));
    CurveHolder curve = MakeCurve(AC::VECTOR4, keys);
    ASSERT_EQ(curve->GetValueBlobSize(), 64u);
    // The pointer leads into the curve's own blob. If the old blob were freed before the new value
    // was copied, this would read freed memory.
    curve->AddKey(4, curve->GetKeyData(1));
    // Five keys need 5 * 16 = 80 bytes; doubling 64 gives 128.
    EXPECT_EQ(curve->GetValueBlobSize(), 128u);
    EXPECT_EQ(KeyBytes(*curve, 4), keys[1].second);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(KeyBytes(*curve, i), keys[i].second);
}

TEST(KeyframeCurve, Compress)
{
    struct Row
    {
        const char* name;
        AC::DataType type;
        KeyList keys;
        float tolerance;
        // Indices into keys of those that must survive, in order.
        std::vector<uint32_t> kept;
    };
    auto floats = [](std::vector<std::pair<float, float>> keys) {
        KeyList list;
        for (const auto& key : keys)
            list.emplace_back(key.first, FloatBytes({key.second}));
        return list;
    };
    // Turns each digit into a one-byte key at time 0, 1, 2 and so on. The loop ends at the
    // string's terminating zero, not at the digit 0, which is a nonzero character.
    auto bools = [](const char* bytes) {
        KeyList list;
        for (int i = 0; bytes[i]; ++i)
            list.emplace_back((float)i, std::string(1, bytes[i] - '0'));
        return list;
    };
    // The first and last keys stay in each row. In "bend kept", keys 2 and 3 lie on the line from
    // (1, 1) to (4, -2) and go, while the peak stays. In "within tolerance" the line gives 1 at
    // time 1, and 1.05 is only 0.05 off. Both keys of a cut stay, but (2, 6) lies between (1, 5)
    // and (3, 7) and goes. Booleans lose a key that repeats the one before it, even with tolerance
    // 0: in 1011011 that is key 3, while key 6 stays as the last.
    const Row rows[] = {
        {"tolerance 0 keeps a straight line", AC::FLOAT, floats({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), 0, {0, 1, 2, 3}},
        {"straight line", AC::FLOAT, floats({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), 0.001f, {0, 3}},
        {"bend kept", AC::FLOAT, floats({{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, -2}}), 0.001f, {0, 1, 4}},
        {"within tolerance", AC::FLOAT, floats({{0, 0}, {1, 1.05f}, {2, 2}}), 0.1f, {0, 2}},
        {"cuts kept", AC::FLOAT, floats({{0, 0}, {1, 1}, {1, 5}, {2, 6}, {3, 7}}), 0.001f, {0, 1, 2, 4}},
        {"two keys", AC::FLOAT, floats({{0, 0}, {1, 0}}), 1, {0, 1}},
        {"bool 1 1 1 0 0", AC::BOOL, bools("11100"), 0, {0, 3, 4}},
        {"bool alternating", AC::BOOL, bools("1011011"), 0, {0, 1, 2, 4, 5, 6}},
        {"vector3 line", AC::VECTOR3,
         {{0, FloatBytes({0, 0, 0})}, {1, FloatBytes({1, 2, 3})}, {2, FloatBytes({2, 4, 6})}}, 0.001f, {0, 2}},
    };
    for (const Row& row : rows)
    {
        CurveHolder curve = MakeCurve(row.type, row.keys);
        const uint32_t blob = curve->GetValueBlobSize();
        curve->Compress(row.tolerance);
        // This has to stop the test on a mismatch, because the loop below reads as many keys as
        // the row expects.
        ASSERT_EQ(curve->GetNumKeys(), row.kept.size()) << row.name;
        for (uint32_t i = 0; i < row.kept.size(); ++i)
        {
            EXPECT_EQ(curve->GetKeyTime(i), row.keys[row.kept[i]].first) << row.name << " key " << i;
            EXPECT_EQ(KeyBytes(*curve, i), row.keys[row.kept[i]].second) << row.name << " key " << i;
        }
        EXPECT_EQ(curve->GetValueBlobSize(), blob) << row.name << ": the blob keeps its count";
    }

    // A quaternion curve compresses with the sign rule: the middle key lies
    // on the short way from the first key to the negated last one.
    const float h = std::sqrt(0.5f);
    // Negating the last key gives (h, 0, 0, h), and halfway to it is about (0.854, 0, 0, 0.354),
    // exactly the middle key. Without the flip, halfway would be about (0.146, 0, 0, -0.354), and
    // the middle key would have to stay.
    CurveHolder quat = MakeCurve(AC::QUATERNION, {{0, QuatBytes(1, 0, 0, 0)},
                                                  {1, QuatBytes(0.5f + 0.5f * h, 0, 0, 0.5f * h)},
                                                  {2, QuatBytes(-h, 0, 0, -h)}});
    quat->Compress(0.001f);
    EXPECT_EQ(quat->GetNumKeys(), 2u);
}

TEST(KeyframeCurve, Equals)
{
    typedef VeCountedPtr<VeAnimationCurve> Ptr;
    CurveHolder base = FloatCurve({{0, 1}, {1, 2}});
    struct Row
    {
        const char* name;
        Ptr other;
        bool equal;
    };
    CurveHolder slerp = FloatCurve({{0, 1}, {1, 2}});
    // The interpolation mode takes no part in Equals, so this curve still has to match the base.
    slerp->SetInterpolationMode(KC::SLERP);
    // The release() calls move each curve into its row, so slerp holds nothing from here on and
    // must not be used again.
    const Row rows[] = {
        {"same", Ptr(FloatCurve({{0, 1}, {1, 2}}).release()), true},
        {"only the mode differs", Ptr(slerp.release()), true},
        {"one key time differs", Ptr(FloatCurve({{0, 1}, {1.5f, 2}}).release()), false},
        {"one value differs", Ptr(FloatCurve({{0, 1}, {1, 3}}).release()), false},
        {"one key more", Ptr(FloatCurve({{0, 1}, {1, 2}, {2, 2}}).release()), false},
        {"other type", Ptr(MakeCurve(AC::INT, {{0, Int32Bytes({1})}, {1, Int32Bytes({2})}}).release()), false},
        {"empty pointer", Ptr(), false},
    };
    for (const Row& row : rows)
    {
        LogCapture log;
        EXPECT_EQ(base->Equals(row.other), row.equal) << row.name;
        // A difference is an ordinary answer, not an error: neither another type nor an empty
        // pointer may log.
        EXPECT_TRUE(log.lines.empty()) << row.name;
    }

    // Floats compare as floats, the other types as bytes.
    EXPECT_TRUE(FloatCurve({{0, 0.0f}})->Equals(Ptr(FloatCurve({{0, -0.0f}}).release())));
    CurveHolder nan = FloatCurve({{0, kNaN}});
    EXPECT_FALSE(nan->Equals(Ptr(FloatCurve({{0, kNaN}}).release())));
    EXPECT_FALSE(MakeCurve(AC::BOOL, {{0, "\1"}})->Equals(Ptr(MakeCurve(AC::BOOL, {{0, "\2"}}).release())));

    // A type outside the table has no comparison.
    const AC::DataType unknown = static_cast<AC::DataType>(14);
    VeKeyframeCurve a(unknown);
    LogCapture log;
    // Both curves have the same type and no keys, so the false result does not come from a
    // difference between them.
    EXPECT_FALSE(a.Equals(Ptr(new VeKeyframeCurve(unknown))));
    log.ExpectOnlyRefusal("Equals not implemented for this data type!!!");
}

TEST(KeyframeCurve, KeyIndexOutOfRange)
{
    CurveHolder curve = CutCurve();
    LogCapture log;
    // Index 4 is the first one past the four keys. The fallback 0 is also key 0's real time, as
    // NO_CUT below is its real cut type, so only the log tells a refusal from an answer.
    EXPECT_EQ(curve->GetKeyTime(4), 0.0f);
    EXPECT_EQ(curve->GetKeyData(4), nullptr);
    float value = -1;
    curve->GetKeyValueRaw(4, &value);
    EXPECT_EQ(value, -1);
    curve->GetKeyValueFloat(100, value);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(curve->GetCutTypeAtKey(4), KC::NO_CUT);
    // Five calls, one line each. Together with the next check this shows that nothing but the
    // range errors was logged.
    EXPECT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.Count("out of range", VE_LOG_ERROR), 5u);
}

TEST(KeyframeCurve, TypedFormsCheckTheSize)
{
    const float h = std::sqrt(0.5f);
    CurveHolder quat = MakeCurve(AC::QUATERNION, {{0, QuatBytes(h, 0, 0, h)}});
    LogCapture log;
    // Too small: an error, and the output is left as it was.
    VeVector3 v3(9, 9, 9);
    // A quaternion takes 16 bytes and this output has room for 12. The value, key value and
    // gradient forms each refuse it, which makes the three errors counted below.
    quat->GetValueVec3(0, v3);
    EXPECT_EQ(v3, VeVector3(9, 9, 9));
    quat->GetKeyValueVec3(0, v3);
    quat->GetGradientVec3(0, v3);
    EXPECT_EQ(v3, VeVector3(9, 9, 9));
    EXPECT_EQ(log.Count("does not fit", VE_LOG_ERROR), 3u);
    log.Clear();
    // Large enough: the value is written at the start.
    VeVector4 v4(9, 9, 9, 9);
    quat->GetValueVec4(0, v4);
    EXPECT_EQ(v4, VeVector4(h, 0, 0, h));
    VeMatrix4 m = VeMatrix4::IDENTITY;
    // The quaternion's four floats replace only the first four elements. e[3] turns from the
    // identity's 0 into h, while e[4] and e[5] keep the identity's 0 and 1.
    quat->GetKeyValueMatrix(0, m);
    float e[16];
    m.GetAsArray(e);
    EXPECT_FLOAT_EQ(e[0], h);
    EXPECT_FLOAT_EQ(e[3], h);
    EXPECT_FLOAT_EQ(e[4], 0);
    EXPECT_FLOAT_EQ(e[5], 1);
    EXPECT_TRUE(log.lines.empty());

    // A stored boolean byte other than 0 or 1 reads as true.
    CurveHolder flags = MakeCurve(AC::VECTOR2_BOOL, {{0, std::string("\2\0", 2)}});
    // Each element starts as the opposite of what is expected, so both must really be written.
    bool pair[2] = {false, true};
    flags->GetValueVec2Bool(0, pair);
    EXPECT_TRUE(pair[0]);
    EXPECT_FALSE(pair[1]);
    // Three elements have room for the stored two. The third is not written and keeps its starting
    // true.
    bool triple[3] = {false, false, true};
    flags->GetKeyValueVec3Bool(0, triple);
    EXPECT_TRUE(triple[0]);
    EXPECT_FALSE(triple[1]);
    EXPECT_TRUE(triple[2]);
    // One element is too small for two, so the call is refused. The first stored byte reads as
    // true, so a false here shows that nothing was written.
    bool one = false;
    flags->GetValueBool(0, one);
    EXPECT_FALSE(one);
    // The log was empty before the boolean reads, so the single error is from the one-element form
    // and the two larger forms logged none.
    EXPECT_EQ(log.Count("does not fit", VE_LOG_ERROR), 1u);
}

// Read curves whose values are not laid out in key order: AddKey and
// Compress must keep every key's value and stay inside the blob.
TEST(KeyframeCurve, UnpackedReadCurvesKeepTheirValues)
{
    struct Row
    {
        const char* name;
        // Each key in the stream pairs a time with the byte offset of its value in the blob.
        CurveStream stream;
        std::vector<float> values; // key i's value
    };
    auto stream = [](std::vector<CurveStream::Key> keys, std::string blob) {
        CurveStream s(AC::FLOAT, 0);
        s.keys = keys;
        s.blob = blob;
        return s;
    };
    // With shared offsets, four keys use 8 bytes, but stored one after another they need 16, so a
    // write at key count * 4 would land outside the blob. In the gap row, offsets 0 and 8 pick 1
    // and 3 and skip the 2. In the last row, doubling a blob of 1 byte once gives 2, still too few
    // for a float of 4.
    Row rows[] = {
        {"shared offsets", stream({{0, 0}, {1, 0}, {2, 4}, {3, 4}}, FloatBytes({5, 6})), {5, 5, 6, 6}},
        {"gap with B of 12", stream({{0, 0}, {1, 8}}, FloatBytes({1, 2, 3})), {1, 3}},
        {"offsets out of key order", stream({{0, 8}, {1, 4}, {2, 0}}, FloatBytes({1, 2, 3})), {3, 2, 1}},
        {"no keys with B of 1", stream({}, std::string("\x7f", 1)), {}},
    };
    for (Row& row : rows)
    {
        for (int operation = 0; operation < 2; ++operation)
        {
            // The stream is read again for each operation, so Compress does not work on a curve
            // that AddKey has already changed.
            std::unique_ptr<VeAnimationCurve> read = ReadStream(row.stream.Build());
            VeKeyframeCurve* curve = AsKeyframe(read);
            ASSERT_NE(curve, nullptr) << row.name;
            std::vector<float> expected = row.values;
            if (operation == 0)
            {
                const float value = 42;
                // Time 10 is later than any key in the rows, so the order check accepts it.
                curve->AddKey(10, &value);
                expected.push_back(42);
            }
            else
            {
                // Tolerance 0 drops no float key, not even the repeated 5 and 6, so the expected
                // values stay as they are. What is tested is that the values survive.
                curve->Compress(0);
            }
            ASSERT_EQ(curve->GetNumKeys(), expected.size()) << row.name;
            for (uint32_t i = 0; i < expected.size(); ++i)
            {
                float value = -1;
                curve->GetKeyValueFloat(i, value);
                EXPECT_EQ(value, expected[i]) << row.name << (operation ? " compressed" : " added") << " key " << i;
            }
            // The blob must have room for each key's own 4 bytes: four shared keys plus the added
            // one need at least 20.
            EXPECT_GE(curve->GetValueBlobSize(), expected.size() * 4) << row.name;
        }
    }
}
