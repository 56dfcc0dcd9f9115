// Curve streams: the reader against streams laid out by the fixture writer,
// the engine's writer against the format, damaged input and failing writes.
#include "curve_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velko_test;
typedef VeAnimationCurve AC;
typedef VeKeyframeCurve KC;

namespace
{

// A FLOAT curve with keys (0, 1.0) and (2, 3.0).
CurveStream TwoKeyStream()
{
    CurveStream s(AC::FLOAT, KC::LINEAR);
    // The two values land in the blob one after the other, at offsets 0 and 4, so B is 8. The
    // damaged streams further down are cut and patched against these numbers.
    s.AddFloats(0, {1}).AddFloats(2, {3});
    return s;
}

// A file whose size is not known, as a stream that cannot tell it.
class UnsizedFile : public MemoryFile
{
public:
    explicit UnsizedFile(const std::string& bytes) : MemoryFile("unsized.an", bytes, nullptr) {}
    // With -1 the reader has nothing to hold the counts in a header against, so a stream that
    // promises too much is noticed only when the bytes run out.
    int GetSize() override { return -1; }
};

} // namespace

TEST(CurveStream, WritesTheFloatExampleByteForByte)
{
    CurveHolder curve = FloatCurve({{0, 1}, {2, 3}});
    // The length 20 is passed because the literal contains zero bytes, and a string built from the
    // bare pointer would end at the first one. The 20 bytes are the 8-byte class header and the
    // 12-byte body header, which closes with N = 2 and B = 8.
    const std::string expected = std::string("\1\0\0\0\0\0\0\0"
                                             "\1\0\0\0\2\0\0\0\x08\0\0\0",
                                             20) +
                                 FloatBytes({0}) + Int32Bytes({0}) + FloatBytes({2}) + Int32Bytes({4}) +
                                 FloatBytes({1, 3});
    const std::string written = WriteStream(*curve);
    // 8 + 12 for the headers, two records of 8 (time and offset) and two floats of 4 make 44.
    EXPECT_EQ(written.size(), 44u);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(TwoKeyStream().Build(), expected) << "the fixture writer disagrees with the format";
}

TEST(CurveStream, ReadsWhatTheFormatAllows)
{
    struct Row
    {
        const char* name;
        CurveStream stream;
    };
    CurveStream skipped = TwoKeyStream();
    // Five bytes is not a multiple of four, so a reader that rounded the length would start the
    // body at the wrong byte.
    skipped.classData = "abcde";
    CurveStream versions = TwoKeyStream();
    versions.headerVersion = 7;
    versions.reserved = 0xBEEF;
    CurveStream slerp(AC::QUATERNION, KC::SLERP);
    slerp.AddFloats(0, {1, 0, 0, 0}).AddFloats(1, {0, 1, 0, 0});
    CurveStream mode(AC::VECTOR2, 9);
    mode.AddFloats(0, {0, 0}).AddFloats(1, {2, 4});
    Row rows[] = {
        {"plain", TwoKeyStream()},
        {"class data of 5 bytes skipped", skipped},
        {"header version and reserved bytes ignored", versions},
        {"slerp quaternion", slerp},
        {"unknown mode kept", mode},
        {"no keys", CurveStream(AC::MATRIX, KC::SLERP)},
    };
    for (Row& row : rows)
    {
        LogCapture log;
        std::unique_ptr<AC> curve = ReadStream(row.stream.Build());
        // An assertion, because the lines below dereference the keyframe curve and a null one
        // would crash the test.
        ASSERT_NE(AsKeyframe(curve), nullptr) << row.name;
        EXPECT_TRUE(log.lines.empty()) << row.name;
        KC* keyframe = AsKeyframe(curve);
        EXPECT_EQ(keyframe->GetDataType(), row.stream.dataType) << row.name;
        EXPECT_EQ(keyframe->GetInterpolationMode(), row.stream.mode) << row.name;
        ASSERT_EQ(keyframe->GetNumKeys(), row.stream.keys.size()) << row.name;
        const size_t size = CurveValueSize(row.stream.dataType);
        for (uint32_t i = 0; i < keyframe->GetNumKeys(); ++i)
        {
            EXPECT_EQ(keyframe->GetKeyTime(i), row.stream.keys[i].time) << row.name;
            // Values are compared as raw bytes cut from the blob at the key's offset, so one check
            // serves floats, quaternions and vectors alike.
            EXPECT_EQ(KeyBytes(*keyframe, i), row.stream.blob.substr(row.stream.keys[i].offset, size)) << row.name;
        }
        // Written back, a stream of this engine's form comes out unchanged
        // (the header version and reserved bytes are written as 1 and 0).
        CurveStream normal = row.stream;
        normal.headerVersion = 1;
        normal.reserved = 0;
        // The reader skips class data and the curve does not keep it, so it is missing from what
        // is written back.
        normal.classData.clear();
        EXPECT_EQ(WriteStream(*curve), normal.Build()) << row.name;
    }

    // The unknown mode evaluates as LINEAR.
    std::unique_ptr<AC> curve = ReadStream(mode.Build());
    // Starts at a value the curve never yields, so an evaluation that leaves it alone shows up.
    // Halfway between (0, 0) and (2, 4) is (1, 2).
    VeVector2 value(-1, -1);
    curve->GetValueVec2(0.5f, value);
    EXPECT_EQ(value, VeVector2(1, 2));
}

TEST(CurveStream, StreamsBackToBack)
{
    // Each read has to stop exactly at the end of its own stream, class data included, since the
    // next one begins at the file position it leaves behind.
    CurveStream second(AC::INT, KC::LINEAR);
    // Two keys share time 1. Equal times count as ordered, and both keys are kept, which gives the
    // 3 checked below.
    second.Add(0, Int32Bytes({5})).Add(1, Int32Bytes({7})).Add(1, Int32Bytes({9}));
    CurveStream third = TwoKeyStream();
    third.classData = "xyz";
    MemoryFile file("packed", TwoKeyStream().Build() + second.Build() + third.Build(), nullptr);
    std::unique_ptr<AC> a(VeAnimationCurveSerializer::Read(&file));
    std::unique_ptr<AC> b(VeAnimationCurveSerializer::Read(&file));
    std::unique_ptr<AC> c(VeAnimationCurveSerializer::Read(&file));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetDataType(), AC::FLOAT);
    EXPECT_EQ(b->GetDataType(), AC::INT);
    EXPECT_EQ(AsKeyframe(b)->GetNumKeys(), 3u);
    EXPECT_FLOAT_EQ(c->GetAnimationLength(), 2);
    // The end of the file: null without a message.
    LogCapture log;
    EXPECT_EQ(VeAnimationCurveSerializer::Read(&file), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST(CurveStream, RefusesDamagedStreams)
{
    const char* header = "Error reading curve file header.";
    struct Row
    {
        const char* name;
        std::string bytes;
        const char* error; // null: no message
        bool unsized;
    };
    // Applies one change to a valid stream, so that each row is refused for that defect alone. It
    // takes a plain function pointer, so the lambdas passed in cannot capture anything.
    auto with = [](void (*change)(CurveStream&)) {
        CurveStream s = TwoKeyStream();
        change(s);
        return s.Build();
    };
    const std::string whole = TwoKeyStream().Build();
    std::string fourGiB = with([](CurveStream& s) { s.blobSize = 0xFFFFFFFFll; });
    // Headers and records take 36 bytes, so 40 leaves 4 bytes of a blob that claims 2^32-1.
    fourGiB.resize(40);
    // The cuts follow the 44-byte layout: 5 is inside the class header (0-8), 15 inside the body
    // header (8-20), 30 inside the records (20-36) and 42 inside the blob (36-44). A stream that
    // ends before its body is refused silently, and from the body header on there is a message.
    // Offset 5 is beyond B because a float there would end at 9, past 8.
    Row rows[] = {
        {"class 1 before a valid body", with([](CurveStream& s) { s.curveClass = 1; }),
         "Unsupported curve class.  You may have an out-dated build of velko.", false},
        {"version 2", with([](CurveStream& s) { s.formatVersion = 2; }),
         "Unsupported curve file version.  You may need to re-build velko.", false},
        {"short class header", whole.substr(0, 5), nullptr, false},
        {"short class data", with([](CurveStream& s) { s.classDataSize = 100; }).substr(0, 30), nullptr, false},
        {"short body header", whole.substr(0, 15), header, false},
        {"inside the records", whole.substr(0, 30), header, false},
        {"inside the blob", whole.substr(0, 42), header, false},
        {"inside the blob, size unknown", whole.substr(0, 42), header, true},
        {"type 14", with([](CurveStream& s) { s.dataType = 14; }), "data type", false},
        {"decreasing times", with([](CurveStream& s) { s.keys[1].time = -1; }), "out of order", false},
        {"NaN time", with([](CurveStream& s) { s.keys[0].time = std::numeric_limits<float>::quiet_NaN(); }),
         "out of order", false},
        {"offset beyond B", with([](CurveStream& s) { s.keys[1].offset = 5; }), "beyond", false},
        {"B of 4 GiB in a 40-byte file", fourGiB, "more than", false},
        {"N of 2^32-1 in a 40-byte file", with([](CurveStream& s) { s.keyCount = 0xFFFFFFFFll; }), "more than",
         false},
        // Without a size the reader takes the bytes as they come.
        {"B of 4 GiB, size unknown", fourGiB, header, true},
        {"N of 2^32-1, size unknown", with([](CurveStream& s) { s.keyCount = 0xFFFFFFFFll; }), header, true},
    };
    for (Row& row : rows)
    {
        LogCapture log;
        std::unique_ptr<AC> curve;
        if (row.unsized)
        {
            UnsizedFile file(row.bytes);
            curve.reset(VeAnimationCurveSerializer::Read(&file));
        }
        else
        {
            curve = ReadStream(row.bytes);
        }
        EXPECT_EQ(curve, nullptr) << row.name;
        if (!row.error)
            EXPECT_TRUE(log.lines.empty()) << row.name;
        else
        {
            // Exactly one line, so a refusal may not be reported twice on its way out. The
            // assertion also guards the lines[0] used below.
            ASSERT_EQ(log.lines.size(), 1u) << row.name;
            EXPECT_TRUE(log.Has(row.error, VE_LOG_ERROR)) << row.name << ": " << log.lines[0].first;
        }
    }
}

TEST(CurveStream, CompressedCurveIsWrittenPacked)
{
    CurveHolder curve = FloatCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // Five floats need 20 bytes, so a size of 32 includes room that holds no value. None of it may
    // reach the file.
    ASSERT_EQ(curve->GetValueBlobSize(), 32u);
    // All five keys lie on the line value = time, so the inner three can be interpolated within
    // 0.001 and only the ends remain.
    curve->Compress(0.001f);
    ASSERT_EQ(curve->GetNumKeys(), 2u);
    CurveStream expected(AC::FLOAT, KC::LINEAR);
    expected.AddFloats(0, {0}).AddFloats(4, {4});
    EXPECT_EQ(WriteStream(*curve), expected.Build());
    // Packing happens in the output only: the curve's own blob is as large after the write as
    // before.
    EXPECT_EQ(curve->GetValueBlobSize(), 32u);
}

TEST(CurveStream, FailedWrites)
{
    CurveHolder curve = FloatCurve({{0, 1}, {2, 3}});
    // The body's steps: header, each key record, the blob.
    for (size_t limit : {0, 11, 12, 19, 20, 27, 28, 35})
    {
        std::string bytes;
        MemoryFile file("out.an", "", &bytes);
        file.FailWritesAfter(limit);
        LogCapture log;
        EXPECT_FALSE(curve->Write(&file)) << limit;
        log.ExpectOnlyRefusal("I/O error writing curve file.");
    }
    // The class header's own write fails without a message of the writer.
    std::string bytes;
    MemoryFile file("out.an", "", &bytes);
    // One byte less than the 8-byte class header.
    file.FailWritesAfter(7);
    LogCapture log;
    EXPECT_FALSE(VeAnimationCurveSerializer::Write(curve.get(), &file));
    EXPECT_TRUE(log.lines.empty());
    // Now both headers fit and the failure falls in the key records, where the body's writer does
    // log. The log was empty until here, so that message must be the only one.
    file.FailWritesAfter(8 + 12);
    EXPECT_FALSE(VeAnimationCurveSerializer::Write(curve.get(), &file));
    log.ExpectOnlyRefusal("I/O error writing curve file.");
}

TEST(CurveStream, EveryDataTypeRoundTrips)
{
    for (int type = 0; type <= AC::MATRIX; ++type)
    {
        const AC::DataType dataType = static_cast<AC::DataType>(type);
        const size_t size = AC::GetValueSize(dataType);
        // The mode alternates with the type, so both modes are written and read back, SLERP also
        // for types other than quaternions.
        CurveHolder curve(new KC(dataType, type % 2 ? KC::SLERP : KC::LINEAR));
        // A negative first time and a repeated one are both valid, as times may not decrease but
        // need not grow.
        const float times[] = {-1, 0.5f, 0.5f, 3};
        for (int k = 0; k < 4; ++k)
        {
            std::string value;
            // Values smaller than four bytes are filled byte by byte. Larger ones are built from
            // 4-byte parts, floats or integers by type: for k = 2 and c = 1 that is 2.0 or 1999,
            // so keys and components differ.
            if (size < 4)
                for (size_t b = 0; b < size; ++b)
                    value.push_back(static_cast<char>((k + b) % 3));
            else
                for (size_t c = 0; c < size / 4; ++c)
                    value += AC::IsContinuous(dataType) ? FloatBytes({k * 1.5f - (float)c})
                                                        : Int32Bytes({k * 1000 - (int32_t)c});
            curve->AddKey(times[k], value.data());
        }
        std::unique_ptr<AC> back = ReadStream(WriteStream(*curve));
        ASSERT_NE(AsKeyframe(back), nullptr) << type;
        EXPECT_TRUE(back->Equals(VeCountedPtr<AC>(new KC(*curve)))) << type;
        // Compared separately, so the check does not depend on Equals looking at the mode.
        EXPECT_EQ(AsKeyframe(back)->GetInterpolationMode(), curve->GetInterpolationMode()) << type;
    }
}
