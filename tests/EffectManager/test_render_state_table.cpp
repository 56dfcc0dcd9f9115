// Render-state and sampler-state names, ids and value names.
#include "EffectManager/VeRenderStateTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Pins the numbers that VeRenderStateTable gives to state and value names, so a renumbered or
// respelled row fails here. The first test goes by name, through FindRenderState or
// FindSamplerState and then FindValue on the row found. The second walks the full tables and
// checks the ids against each other. Names are matched by case and exact spelling: SUBSTRACT is
// the accepted form, and SUBTRACT is refused. The tests share no state and can run in any order.
TEST(RenderStateTable, LooksUpStatesAndValuesExactly)
{
    struct Case
    {
        // Chooses the table to search. The two are separate: Filter is unknown as a render state,
        // and CullMode as a sampler state.
        bool sampler;
        const char* state;
        int id;  // 0: no such state
        int kind;
        const char* value; // null: no value lookup
        int valueId; // 0: the value is refused
    } cases[] = {
        {false, "CullMode", 2, VE_STATE_KIND_ENUM, "BACK", 5},
        {false, "CullMode", 2, VE_STATE_KIND_ENUM, "FRONT", 6},
        {false, "CullMode", 2, VE_STATE_KIND_ENUM, "back", 0},
        {false, "cullmode", 0, 0, nullptr, 0},
        {false, "BlendOp", 37, VE_STATE_KIND_ENUM, "SUBSTRACT", 41},
        {false, "BlendOpAlpha", 40, VE_STATE_KIND_ENUM, "REVSUBSTRACT", 42},
        {false, "BlendOp", 37, VE_STATE_KIND_ENUM, "SUBTRACT", 0},
        {false, "BlendEnable", 34, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "BlendEnableAll", 34, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "BlendEnable0", 26, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "BlendEnable7", 33, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "ColorWriteEnableA3", 56, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "ColorWriteEnableR0", 41, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "ColorWriteEnableA7", 72, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "ColorWriteEnableG", 74, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "ColorWriteEnableGAll", 74, VE_STATE_KIND_BOOL, nullptr, 0},
        {false, "FillMode", 1, VE_STATE_KIND_ENUM, "POINT", 1},
        {false, "ZFunc", 12, VE_STATE_KIND_ENUM, "GREATEREQUAL", 13},
        {false, "StencilPassOp", 18, VE_STATE_KIND_ENUM, "DECR", 22},
        {false, "DstBlend", 36, VE_STATE_KIND_ENUM, "INVSRC1ALPHA", 39},
        {false, "ZBias", 3, VE_STATE_KIND_FLOAT, "ZERO", 0},
        {false, "SampleMask", 9, VE_STATE_KIND_INT, nullptr, 0},
        {false, "BlendFactor", 77, VE_STATE_KIND_VECTOR, nullptr, 0},
        {false, "AlphaFunc", 80, VE_STATE_KIND_ENUM, "LESS", 8},
        {false, "Filter", 0, 0, nullptr, 0},
        {true, "Filter", 81, VE_STATE_KIND_ENUM, "MONO_1BIT", 63},
        {true, "Filter", 81, VE_STATE_KIND_ENUM, "ANISOTROPIC", 53},
        {true, "AddressW", 84, VE_STATE_KIND_ENUM, "MIRRORONCE", 68},
        {true, "MaxAnisotropy", 88, VE_STATE_KIND_INT, nullptr, 0},
        {true, "MaxAniso", 88, VE_STATE_KIND_INT, nullptr, 0},
        {true, "ComparisonFunc", 89, VE_STATE_KIND_ENUM, "NEVER", 7},
        {true, "ComparisonFunction", 89, VE_STATE_KIND_ENUM, "ALWAYS", 14},
        {true, "BorderColor", 90, VE_STATE_KIND_VECTOR, nullptr, 0},
        {true, "CullMode", 0, 0, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.sampler ? "sampler " : "render ") + c.state;
        const VeStateRow* row = c.sampler ? VeRenderStateTable::FindSamplerState(c.state)
                                          : VeRenderStateTable::FindRenderState(c.state);
        if (!c.id)
        {
            EXPECT_EQ(row, nullptr) << what;
            continue;
        }
        // Stops the test on a missing row, because the checks below read through the pointer.
        ASSERT_NE(row, nullptr) << what;
        // A row carries the very name asked for, so two names for one state are two rows with one
        // id, such as BlendEnable and BlendEnableAll with 34.
        EXPECT_STREQ(row->name, c.state);
        EXPECT_EQ((int)row->id, c.id) << what;
        EXPECT_EQ(row->kind, c.kind) << what;
        if (!c.value)
            continue;
        // A marker outside the value ids. A refused name must leave it in place, which the second
        // check below relies on. ZBias is a float state, so even the name ZERO, asked of it, is
        // refused this way.
        uint32_t valueId = 12345;
        EXPECT_EQ(VeRenderStateTable::FindValue(row, c.value, valueId), c.valueId != 0) << what << " " << c.value;
        EXPECT_EQ(valueId, c.valueId ? (uint32_t)c.valueId : 12345u) << what << " " << c.value;
    }
}

// The numbered write-enable rows follow 41 + 4 n + c, and the value ids of all
// lists are the global 1 to 68, each used once.
TEST(RenderStateTable, WriteEnableIdsAndValueIdsAreConsistent)
{
    const char channels[] = "RGBA";
    for (int n = 0; n < 8; ++n)
        for (int c = 0; c < 4; ++c)
        {
            // For n = 3 and c = 3 this is ColorWriteEnableA3, with the id 41 + 12 + 3 = 56, as in
            // the table of the first test.
            const std::string name = std::string("ColorWriteEnable") + channels[c] + std::to_string(n);
            const VeStateRow* row = VeRenderStateTable::FindRenderState(name.c_str());
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->id, uint32_t(VE_RS_COLOR_WRITE_ENABLE_0 + 4 * n + c)) << name;
        }

    // One slot more than the highest id, so that ids index it directly; slot 0 stays unused.
    bool seen[69] = {};
    for (const VeStateRow* table : {VeRenderStateTable::GetRenderStates(), VeRenderStateTable::GetSamplerStates()})
        for (const VeStateRow* row = table; row->name; ++row)
        {
            EXPECT_EQ(row->values != nullptr, row->kind == VE_STATE_KIND_ENUM) << row->name;
            // Rows that are not enums have no list, hence the test of v itself; a list ends at a
            // null name.
            for (const VeStateValue* v = row->values; v && v->name; ++v)
            {
                // Asserted before the id is used as an index, so a stray id ends the test instead
                // of writing outside seen.
                ASSERT_TRUE(v->id >= 1 && v->id <= 68) << v->name;
                seen[v->id] = true;
            }
        }
    // Finds gaps: an id that no list in either table used is still false here.
    for (int id = 1; id <= 68; ++id)
        EXPECT_TRUE(seen[id]) << id;
}

} // namespace
