// The Direct3D 10 sampler: its descriptions, typed setters and state object.

#include <cfloat>
#include <cstring>
#include <functional>

#include "EffectManager/D3D10/VeD3D10Sampler.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"

namespace
{
// Adds nothing to the fixture; it gives these tests a suite name of their own while they use the
// inherited log and device.
class D3D10Sampler : public D3D10EffectTest
{
};

// Compares bytes, which works because the structure consists of 4-byte fields without padding. It
// is stricter than comparing values: 0.0f and -0.0f would count as different.
bool SameDescription(const D3D10_SAMPLER_DESC& a, const D3D10_SAMPLER_DESC& b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}
}  // namespace

TEST_F(D3D10Sampler, DefaultsAndCopiesOfTheDefaultSampler)
{
    // The last argument is the default sampler to copy from. With null the description starts from
    // the built-in values checked below.
    VeD3D10Sampler plain(VeString("DEFAULT_SAMPLER"), nullptr, nullptr, nullptr);
    const D3D10_SAMPLER_DESC& d = plain.GetDescription();
    EXPECT_EQ(d.Filter, D3D10_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(d.AddressU, D3D10_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(d.AddressV, D3D10_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(d.AddressW, D3D10_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(d.MipLODBias, 0.0f);
    EXPECT_EQ(d.MaxAnisotropy, 0u);
    EXPECT_EQ(d.ComparisonFunc, D3D10_COMPARISON_ALWAYS);
    for (float c : d.BorderColor)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(d.MinLOD, 0.0f);
    // FLT_MAX leaves the mip level without an upper limit, and the minimum of 0 allows the most
    // detailed level.
    EXPECT_EQ(d.MaxLOD, FLT_MAX);
    // The constructor fills in the description alone; the device object does not exist until
    // CreateResource.
    EXPECT_EQ(plain.GetSamplerState(), nullptr);

    // A default sampler changed by its block: a later sampler copies it whole.
    ASSERT_TRUE(plain.AddSamplerState(VE_SS_FILTER, VE_FILTER_ANISOTROPIC));
    ASSERT_TRUE(plain.AddSamplerState(VE_SS_MAX_ANISOTROPY, int32_t(8)));
    ASSERT_TRUE(plain.AddSamplerState(VE_SS_BORDER_COLOR, VeVector4(1, 0.5f, 0.25f, 1)));
    // Built after the three changes above, since the copy is expected to hold plain's description
    // as it stands now, not the built-in defaults.
    VeD3D10Sampler copy(VeString("s"), nullptr, nullptr, &plain);
    EXPECT_TRUE(SameDescription(copy.GetDescription(), plain.GetDescription()));

    // The state object; identical descriptions share one device object.
    ASSERT_TRUE(plain.CreateResource());
    ASSERT_TRUE(copy.CreateResource());
    EXPECT_NE(plain.GetSamplerState(), nullptr);
    EXPECT_EQ(plain.GetSamplerState(), copy.GetSamplerState());
    D3D10_SAMPLER_DESC made;
    // GetDesc fills in the whole structure, so made needs no initial value. The comparison shows
    // that the device object was created from the description as it was set.
    plain.GetSamplerState()->GetDesc(&made);
    EXPECT_TRUE(SameDescription(made, plain.GetDescription()));
}

TEST_F(D3D10Sampler, EachStateSetsItsFieldWithItsDirect3DConstant)
{
    // The type of the second argument inside a lambda picks the overload of AddSamplerState:
    // enumerated value, int, float, vector or bool. Wrapping the call in a function lets rows of
    // different types share one table.
    typedef std::function<bool(VeD3D10Sampler&)> Set;
    typedef std::function<bool(const D3D10_SAMPLER_DESC&)> Check;
    struct Case
    {
        const char* state;
        Set set;
        Check check;
    };
    // The address rows also look at a neighbouring axis, and the two LOD rows at each other, so a
    // value stored in the wrong field is caught: mirror on U must leave V at wrap. Exact float
    // comparison is right here because the values are stored without arithmetic.
    // VE_FILTER_MONO_1BIT is the one whose Direct3D name differs, D3D10_FILTER_TEXT_1BIT.
    const Case cases[] = {
        {"Filter point", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_FILTER, VE_FILTER_MIN_MAG_MIP_POINT); },
         [](const D3D10_SAMPLER_DESC& d) { return d.Filter == D3D10_FILTER_MIN_MAG_MIP_POINT; }},
        {"Filter comparison", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_FILTER, VE_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR); },
         [](const D3D10_SAMPLER_DESC& d) { return d.Filter == D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR; }},
        {"Filter MONO_1BIT", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_FILTER, VE_FILTER_MONO_1BIT); },
         [](const D3D10_SAMPLER_DESC& d) { return d.Filter == D3D10_FILTER_TEXT_1BIT; }},
        {"AddressU", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_ADDRESS_U, VE_ADDRESS_MIRROR); },
         [](const D3D10_SAMPLER_DESC& d) { return d.AddressU == D3D10_TEXTURE_ADDRESS_MIRROR && d.AddressV == D3D10_TEXTURE_ADDRESS_WRAP; }},
        {"AddressV", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_ADDRESS_V, VE_ADDRESS_CLAMP); },
         [](const D3D10_SAMPLER_DESC& d) { return d.AddressV == D3D10_TEXTURE_ADDRESS_CLAMP && d.AddressW == D3D10_TEXTURE_ADDRESS_WRAP; }},
        {"AddressW", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_ADDRESS_W, VE_ADDRESS_MIRRORONCE); },
         [](const D3D10_SAMPLER_DESC& d) { return d.AddressW == D3D10_TEXTURE_ADDRESS_MIRROR_ONCE && d.AddressU == D3D10_TEXTURE_ADDRESS_WRAP; }},
        {"AddressU border", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_ADDRESS_U, VE_ADDRESS_BORDER); },
         [](const D3D10_SAMPLER_DESC& d) { return d.AddressU == D3D10_TEXTURE_ADDRESS_BORDER; }},
        {"ComparisonFunc", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_COMPARISON_FUNC, VE_CMP_LESSEQUAL); },
         [](const D3D10_SAMPLER_DESC& d) { return d.ComparisonFunc == D3D10_COMPARISON_LESS_EQUAL; }},
        {"ComparisonFunc never", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_COMPARISON_FUNC, VE_CMP_NEVER); },
         [](const D3D10_SAMPLER_DESC& d) { return d.ComparisonFunc == D3D10_COMPARISON_NEVER; }},
        {"MinLOD", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MIN_LOD, 1.5f); },
         [](const D3D10_SAMPLER_DESC& d) { return d.MinLOD == 1.5f && d.MaxLOD == FLT_MAX; }},
        {"MaxLOD", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MAX_LOD, 3.0f); },
         [](const D3D10_SAMPLER_DESC& d) { return d.MaxLOD == 3.0f && d.MinLOD == 0.0f; }},
        {"MipLODBias", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MIP_LOD_BIAS, -0.5f); },
         [](const D3D10_SAMPLER_DESC& d) { return d.MipLODBias == -0.5f; }},
        {"MaxAnisotropy", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MAX_ANISOTROPY, int32_t(16)); },
         [](const D3D10_SAMPLER_DESC& d) { return d.MaxAnisotropy == 16u; }},
        {"BorderColor", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_BORDER_COLOR, VeVector4(0.1f, 0.2f, 0.3f, 0.4f)); },
         [](const D3D10_SAMPLER_DESC& d) { return d.BorderColor[0] == 0.1f && d.BorderColor[1] == 0.2f && d.BorderColor[2] == 0.3f && d.BorderColor[3] == 0.4f; }},
    };
    for (const Case& c : cases)
    {
        // A new sampler for each row, because the checks of neighbouring fields expect the
        // defaults there.
        VeD3D10Sampler s(VeString("s"), nullptr, nullptr, nullptr);
        EXPECT_TRUE(c.set(s)) << c.state;
        EXPECT_TRUE(c.check(s.GetDescription())) << c.state;
        EXPECT_TRUE(s.CreateResource()) << c.state;  // the device takes it
    }
    // The log is not cleared between rows, so this covers the whole table: neither the setters nor
    // the creations may write a message.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10Sampler, RefusalsChangeNothing)
{
    const char* wrongKind = "Calling AddSamplerState() with state ID not supported by DX10";
    typedef std::function<bool(VeD3D10Sampler&)> Set;
    struct Case
    {
        const char* what;
        Set set;
        const char* message;  // null: refused without a message of its own
    };
    // Two kinds of refusal. In the first five rows the state does not belong to the overload
    // called, as with a float for the border colour, and the shared message is expected. In the
    // others the state is right but the value comes from outside its group, such as a comparison
    // given as an address mode, or is a bare number as large as 0xFFFFFFFF.
    const Case cases[] = {
        {"vector to a float state", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MIN_LOD, VeVector4(1, 1, 1, 1)); }, wrongKind},
        {"float to the border", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_BORDER_COLOR, 1.0f); }, wrongKind},
        {"enum to an int state", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MAX_ANISOTROPY, VE_CMP_LESS); }, wrongKind},
        {"int to a float state", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_MAX_LOD, int32_t(2)); }, wrongKind},
        {"render-state id", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_RS_Z_FUNC, VE_CMP_LESS); }, wrongKind},
        {"address mode as filter", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_FILTER, VE_ADDRESS_CLAMP); }, nullptr},
        {"comparison as address", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_ADDRESS_V, VE_CMP_LESS); }, nullptr},
        {"filter as comparison", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_COMPARISON_FUNC, VE_FILTER_ANISOTROPIC); }, nullptr},
        {"plain number", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_FILTER, VeStateValueId(3)); }, nullptr},
        {"huge number", [](VeD3D10Sampler& s) { return s.AddSamplerState(VE_SS_ADDRESS_U, VeStateValueId(0xFFFFFFFFu)); }, nullptr},
    };
    // The baseline for the comparisons in this test; no setter is called on it.
    VeD3D10Sampler fresh(VeString("s"), nullptr, nullptr, nullptr);
    for (const Case& c : cases)
    {
        log.Clear();
        VeD3D10Sampler s(VeString("s"), nullptr, nullptr, nullptr);
        EXPECT_FALSE(c.set(s)) << c.what;
        // A false result is not enough: the description must still match the defaults byte for
        // byte, so a setter has to check the value before it stores it.
        EXPECT_TRUE(SameDescription(s.GetDescription(), fresh.GetDescription())) << c.what;
        log.ExpectOnlyRefusal(c.message);
    }

    // Bool states: a warning, success, nothing changed.
    log.Clear();
    VeD3D10Sampler s(VeString("s"), nullptr, nullptr, nullptr);
    // The bool overload returns true even though it stores nothing, so a caller learns of the
    // ignored value from the warning and not from the result.
    EXPECT_TRUE(s.AddSamplerState(VE_SS_FILTER, true));
    EXPECT_TRUE(log.Has("D3D10 does not support any boolean-typed sampler state, this method should not be called",
                        VE_LOG_WARNING));
    EXPECT_TRUE(SameDescription(s.GetDescription(), fresh.GetDescription()));
}

TEST_F(D3D10Sampler, AFailedCreationLeavesNoObject)
{
    VeD3D10Sampler s(VeString("s"), nullptr, nullptr, nullptr);
    // The failure applies to the next creation call and is then used up, which is why the second
    // CreateResource below reaches the device without any reset.
    VeD3D10Hooks::FailNextCall("CreateSamplerState", E_OUTOFMEMORY);
    EXPECT_FALSE(s.CreateResource());
    // After a failure the pointer must be null, so that a caller testing it does not bind a state
    // that was never made.
    EXPECT_EQ(s.GetSamplerState(), nullptr);
    log.ExpectOnlyRefusal("Failed to create sampler state instance");
    // A later creation works; the destructor releases the object (the
    // fixture checks that the device has no references left).
    EXPECT_TRUE(s.CreateResource());
    EXPECT_NE(s.GetSamplerState(), nullptr);
}
