// Effect parameters: value layouts, defaults, setters and their refusals,
// the type tables.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "tests/graphics/log_capture.h"

namespace {

// Checks VeEffectParameter through its raw bytes: a table case builds a parameter, may write to
// it, and compares the stored value as 32-bit words with the words expected. F and Identity
// produce expected words, and Words reads the actual ones. LogCapture supplies the other half of
// the evidence, since an accepted write must log nothing, while a refused one must log its message
// and leave the value as it was. The fixture shuts the effect manager down after each test.
typedef VeEffectParameter P;

// Gives the bit pattern of a float, so float values compare exactly and in the same word lists as
// ints and bools. memcpy is used because reading a float through a uint32_t pointer is undefined
// behaviour.
uint32_t F(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

std::vector<uint32_t> Words(const P& p)
{
    std::vector<uint32_t> words(p.GetParameterSize() / 4);
    // A parameter of an unknown type has size 0 and a null value pointer, and memcpy must not be
    // given null even for 0 bytes.
    if (!words.empty())
        memcpy(words.data(), p.GetValuePtr(), p.GetParameterSize());
    return words;
}

std::vector<uint32_t> Identity()
{
    std::vector<uint32_t> w(16, F(0.0f));
    // The diagonal of a 4x4 matrix laid out as 16 words sits at 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i)
        w[i * 5] = F(1.0f);
    return w;
}

class EffectParameter : public testing::Test
{
protected:
    void TearDown() override { VeEffectManager::ShutDown(); }
};

}  // namespace

TEST_F(EffectParameter, LayoutsOfConstructionAndSetters)
{
    struct Case
    {
        const char* name;
        // Returns a new object that the loop takes over in a unique_ptr, so a case costs nothing
        // until its turn and is freed at the end of it.
        std::function<P*()> make;
        std::function<void(P&)> then;  // may be empty
        P::ParameterDataType type;
        // Follows the element count, not the constructor used: Float[1] is expected to be no
        // array.
        bool isArray;
        // The whole value, array elements one after another. Its length also fixes the expected
        // byte size: the 32 words of Matrix[2] demand 128 bytes.
        std::vector<uint32_t> words;
    } cases[] = {
        {"bool true in 32 bits", [] { return new P(true, nullptr); }, nullptr, P::BOOL, false, {1}},
        {"SetBool(false)", [] { return new P(true, nullptr); }, [](P& p) { p.SetBool(false); }, P::BOOL, false, {0}},
        {"VectorB (1, 0, 1, 0)", [] { return new P(true, false, true, false, nullptr); }, nullptr, P::VECTOR_BOOL,
         false, {1, 0, 1, 0}},
        {"VectorB after SetToDefaultValue", [] { return new P(true, false, true, false, nullptr); },
         [](P& p) {
             // Writes the opposite of every component first, so that the reset below has something
             // to restore. The default is what the constructor was given.
             p.SetBoolVector(false, true, false, true);
             p.SetToDefaultValue();
         },
         P::VECTOR_BOOL, false, {1, 0, 1, 0}},
        {"Bool[3] true", [] { return new P(true, 3u, nullptr); }, nullptr, P::BOOL, true, {1, 1, 1}},
        {"VectorI from a type", [] { return new P(P::VECTOR_INT, nullptr); }, nullptr, P::VECTOR_INT, false,
         {0, 0, 0, 0}},
        {"Matrix from a type", [] { return new P(P::MATRIX, nullptr); }, nullptr, P::MATRIX, false, Identity()},
        {"Matrix[2] from a type and count", [] { return new P(P::MATRIX, 2u, nullptr); },
         [](P& p) {
             // Puts non-zero words into the value, so the 32 zeros expected afterwards can only
             // come from the reset. A matrix array made from a type defaults to zero, unlike a
             // single matrix, which defaults to the identity.
             p.SetFloatMatrix(VeMatrix4::IDENTITY);
             p.SetToDefaultValue();
         },
         P::MATRIX, true, std::vector<uint32_t>(32, 0)},
        {"SetFloat on Float[4]", [] { return new P(2.0f, 4u, nullptr); }, [](P& p) { p.SetFloat(5.0f); }, P::FLOAT,
         true, {F(5), F(2), F(2), F(2)}},
        {"SetFloatVector on Float[4]", [] { return new P(2.0f, 4u, nullptr); },
         [](P& p) { p.SetFloatVector(VeVector4(1, 2, 3, 4)); }, P::FLOAT, true, {F(1), F(2), F(3), F(4)}},
        {"Int[2] -7", [] { return new P(int32_t(-7), 2u, nullptr); }, nullptr, P::INT, true,
         {uint32_t(-7), uint32_t(-7)}},
        {"VectorI[2]", [] { return new P(1, 2, 3, 4, 2u, nullptr); }, nullptr, P::VECTOR_INT, true,
         {1, 2, 3, 4, 1, 2, 3, 4}},
        {"Vector", [] { return new P(VeVector4(0.5f, 1, 2, 3), nullptr); }, nullptr, P::VECTOR, false,
         {F(0.5f), F(1), F(2), F(3)}},
        {"Float[1] is no array", [] { return new P(1.0f, 1u, nullptr); }, nullptr, P::FLOAT, false, {F(1)}},
        {"SetRawValue of 8 bytes", [] { return new P(P::VECTOR, nullptr); },
         [](P& p) {
             // Covers only the first half of the 16-byte vector. The words 7 and 8 must arrive as
             // they are, with no conversion to float, and the last two components keep their
             // zeros.
             uint32_t raw[2] = {7, 8};
             p.SetRawValue(raw, 8);
         },
         P::VECTOR, false, {7, 8, 0, 0}},
    };
    // Spans the whole loop, so a single message from any construction or setter above fails the
    // test at its end.
    LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<P> p(c.make());
        // A std::function made from nullptr is empty, and calling it would throw.
        if (c.then)
            c.then(*p);
        EXPECT_EQ(p->GetDataType(), c.type);
        EXPECT_EQ(p->IsArray(), c.isArray);
        EXPECT_EQ(p->GetParameterSize(), 4u * c.words.size());
        EXPECT_EQ(Words(*p), c.words);
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(EffectParameter, DefaultsOfTheTypeForms)
{
    P matrix(P::MATRIX, nullptr);
    EXPECT_TRUE(matrix.GetDefaultValueMatrix() == VeMatrix4::IDENTITY);
    // The same type with a count: the default changes from identity to zero.
    P zeroMatrices(P::MATRIX, 3u, nullptr);
    EXPECT_TRUE(zeroMatrices.GetDefaultValueMatrix() == VeMatrix4::ZERO);
    P vectors(P::VECTOR, 2u, nullptr);
    EXPECT_EQ(vectors.GetDefaultValueVector().x, 0.0f);
    // Both getters must lead to the same storage. Taking the address works only because the vector
    // getter returns a reference rather than a copy.
    EXPECT_EQ(vectors.GetDefaultValuePtr(), (void*)&vectors.GetDefaultValueVector());
    P declared(VeVector4(1, 2, 3, 4), nullptr);
    EXPECT_EQ(declared.GetDefaultValueVector().z, 3.0f);
    P ints(P::INT, 4u, nullptr);
    EXPECT_EQ(ints.GetDefaultValueInt(), 0);
    P b(true, nullptr);
    EXPECT_TRUE(b.GetDefaultValueBool());
}

// A boolean read of a default another type wrote: its first byte against 0,
// never a byte loaded as a bool (the sanitized build checks the loads).
TEST_F(EffectParameter, BooleanReadsOfEveryType)
{
    struct Case
    {
        const char* name;
        std::function<P*()> make;
        // With little-endian storage, Int 256 is the bytes 00 01 00 00, so its first byte is 0 and
        // it reads false, while 7 and -1 (first byte FF) read true. 0.5f is 0x3F000000 and also
        // starts with 0, but 0x3F800001 starts with 01.
        bool expected;
    } cases[] = {
        {"Int 7", [] { return new P(int32_t(7), nullptr); }, true},
        {"Int 256", [] { return new P(int32_t(256), nullptr); }, false},
        {"Int -1", [] { return new P(int32_t(-1), nullptr); }, true},
        {"Float 0.5", [] { return new P(0.5f, nullptr); }, false},
        {"Float bits 0x3f800001", [] { float f; uint32_t u = 0x3f800001u; memcpy(&f, &u, 4); return new P(f, nullptr); }, true},
        {"Bool true", [] { return new P(true, nullptr); }, true},
        {"Bool false", [] { return new P(false, nullptr); }, false},
        {"VectorB", [] { return new P(false, true, true, true, nullptr); }, false},
        {"VectorB array", [] { return new P(true, false, false, false, 3u, nullptr); }, true},
        {"VectorI", [] { return new P(int32_t(9), 1, 2, 3, nullptr); }, false},
        {"Vector", [] { return new P(VeVector4(1, 2, 3, 4), nullptr); }, false},
        {"Matrix", [] { return new P(P::MATRIX, nullptr); }, false},
        {"Int array", [] { return new P(int32_t(3), 4u, nullptr); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<P> p(c.make());
        EXPECT_EQ(p->GetDefaultValueBool(), c.expected);
        // No expectation follows. The call runs the copy of the default into the value for each
        // type in the table, where a sanitized build can object.
        p->SetToDefaultValue();
    }
    P vector(true, false, true, false, 2u, nullptr);
    vector.SetToDefaultValue();
    // Each bool takes 32 bits in the value, so two vectors of four give the 8 words read here.
    const int32_t* words = static_cast<const int32_t*>(vector.GetValuePtr());
    EXPECT_EQ(std::vector<int32_t>(words, words + 8), std::vector<int32_t>({1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(EffectParameter, WritesThatDoNotFitAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<P*()> make;
        std::function<void(P&)> write;
        // Passed to ExpectOnlyRefusal. A byte count in it is what the write asked for, such as 64
        // for a matrix against the 4 bytes a Float holds; the Bool[3] case needs 16 bytes and has
        // 12.
        const char* message;
    } cases[] = {
        {"SetFloatMatrix on Float", [] { return new P(1.0f, nullptr); },
         [](P& p) { p.SetFloatMatrix(VeMatrix4::IDENTITY); }, "VeEffectParameter::SetFloatMatrix: 64 bytes"},
        {"SetFloatVector on Int", [] { return new P(int32_t(3), nullptr); },
         [](P& p) { p.SetFloatVector(VeVector4(1, 1, 1, 1)); }, "VeEffectParameter::SetFloatVector: 16 bytes"},
        {"SetBoolVector on Bool[3]", [] { return new P(true, 3u, nullptr); },
         [](P& p) { p.SetBoolVector(false, false, false, false); }, "SetBoolVector"},
        {"SetRawValue past the end", [] { return new P(1.0f, 2u, nullptr); },
         [](P& p) {
             // One byte more than Float[2] holds. The write must be refused whole, not cut down to
             // the 8 bytes that would fit.
             char raw[9] = {};
             p.SetRawValue(raw, 9);
         },
         "VeEffectParameter::SetRawValue: 9 bytes"},
        {"SetRawValue of null data", [] { return new P(1.0f, nullptr); }, [](P& p) { p.SetRawValue(nullptr, 4); },
         "VeEffectParameter::SetRawValue: no data"},
        {"SetFloat on a type of 9", [] { return new P(P::ParameterDataType(9), nullptr); },
         [](P& p) { p.SetFloat(1.0f); }, "VeEffectParameter::SetFloat: 4 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<P> p(c.make());
        std::vector<uint32_t> before = Words(*p);
        // Begins after the parameter is built, so only messages from the write are counted.
        LogCapture log;
        c.write(*p);
        EXPECT_EQ(Words(*p), before);
        log.ExpectOnlyRefusal(c.message);
    }
}

TEST_F(EffectParameter, TypesOutsideTheTableHaveNoBytesAndNoName)
{
    // An unknown type counts 0 bytes per element, so a count of 4 still gives size 0 and no
    // storage.
    P odd(P::ParameterDataType(9), 4u, nullptr);
    EXPECT_EQ(odd.GetParameterSize(), 0u);
    EXPECT_EQ(odd.GetValuePtr(), nullptr);
    // Must simply return, with no storage to write to.
    odd.SetToDefaultValue();
    EXPECT_EQ(P::GetDataTypeSize(P::ParameterDataType(9)), 0u);
    EXPECT_EQ(P::GetDataTypeSize(P::ParameterDataType(-1)), 0u);
    EXPECT_TRUE(P::DataTypeToString(P::ParameterDataType(7)).IsEmpty());
    EXPECT_TRUE(P::DataTypeToString(P::ParameterDataType(-3)).IsEmpty());
}

TEST_F(EffectParameter, TypeNamesAndSizes)
{
    // Both arrays are indexed by the enum value, so a type added before MAX_PARAMETER_DATA_TYPES
    // needs an entry at the same position in each, or the loop reads past their ends.
    const char* names[] = {"Float", "Int", "Bool", "Vector", "VectorI", "VectorB", "Matrix"};
    const uint32_t sizes[] = {4, 4, 4, 16, 16, 16, 64};
    for (int i = 0; i < P::MAX_PARAMETER_DATA_TYPES; ++i)
    {
        P::ParameterDataType t = P::FLOAT;
        EXPECT_TRUE(P::DataTypeFromString(names[i], &t));
        EXPECT_EQ(t, i);
        EXPECT_STREQ(P::DataTypeToString(t).GetText(), names[i]);
        EXPECT_EQ(P::GetDataTypeSize(t), sizes[i]);
    }
    // Near misses: names match whole and case-sensitively, so a trailing blank or a wrong capital
    // is refused.
    const char* wrong[] = {"vector", "VECTORB", "", "Matrix ", "Float4"};
    for (const char* w : wrong)
    {
        // Set to a known type so that a failed lookup can be seen to leave the output alone.
        P::ParameterDataType t = P::INT;
        EXPECT_FALSE(P::DataTypeFromString(w, &t)) << w;
        EXPECT_EQ(t, P::INT) << w;
    }
}

TEST_F(EffectParameter, SizesBeyond32BitsAreRefusedBeforeAndStopTheProcessAfter)
{
    // A matrix takes 64 bytes, and 64 * 2^26 is exactly 2^32, one more than 32 bits can hold. One
    // matrix fewer gives 4294967232 bytes, which fits.
    EXPECT_FALSE(P::SizeFitsIn32Bits(P::MATRIX, 1u << 26));
    EXPECT_TRUE(P::SizeFitsIn32Bits(P::MATRIX, (1u << 26) - 1));
    // 4 * 0x3FFFFFFF is 0xFFFFFFFC, the largest multiple of 4 that fits; one more float reaches
    // 2^32.
    EXPECT_TRUE(P::SizeFitsIn32Bits(P::FLOAT, 0x3FFFFFFFu));
    EXPECT_FALSE(P::SizeFitsIn32Bits(P::FLOAT, 0x40000000u));
    // With 0 bytes per element, even the largest count makes a total of 0.
    EXPECT_TRUE(P::SizeFitsIn32Bits(P::ParameterDataType(9), 0xFFFFFFFFu));
    // Never a wrapped-around buffer: the out-of-memory path ends the process.
    EXPECT_EXIT(
        {
            P p(VeMatrix4::IDENTITY, 1u << 26, nullptr);
            fprintf(stderr, "built %u bytes\n", p.GetParameterSize());
        },
        testing::ExitedWithCode(1), "OUT OF MEMORY! ABORTING.");
}
