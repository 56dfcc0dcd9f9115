/*
 * Turns the names of render states, sampler states and their enumerated values into the numeric
 * ids and value kinds declared in the header, using constant tables that end with a null name. A
 * caller first finds the row of a state and then hands that row to FindValue, because a value name
 * has a meaning only within its row's list. State names go through one hash index per table, built
 * at the first lookup, while the short value lists are scanned in order. Different names may share
 * an id, so an id does not lead back to a single name.
 */
#include "EffectManager/VeRenderStateTable.h"

#include <cstring>

namespace
{

// The ids in this list and the ones below are plain numbers that must equal VeStateValueId in the
// header; nothing ties the two together at compile time. A new value goes before the null name,
// where FindValue stops.
const VeStateValue kFill[] = {
    {"POINT", 1},
    {"WIREFRAME", 2},
    {"SOLID", 3},
    {nullptr, 0}};

// FRONT and BACK stand out of id order. The order does not matter, since FindValue takes the id
// from the matching entry and not from its position.
const VeStateValue kCull[] = {
    {"NONE", 4},
    {"FRONT", 6},
    {"BACK", 5},
    {nullptr, 0}};

// Shared by the depth, stencil, alpha test and sampler comparison states, so a change here reaches
// all of those rows.
const VeStateValue kComparison[] = {
    {"NEVER", 7},
    {"LESS", 8},
    {"EQUAL", 9},
    {"LESSEQUAL", 10},
    {"GREATER", 11},
    {"NOTEQUAL", 12},
    {"GREATEREQUAL", 13},
    {"ALWAYS", 14},
    {nullptr, 0}};

// ZERO is 16 here but 23 in the blend list, which is why a value is looked up through its state's
// row and not by name alone.
const VeStateValue kStencilOp[] = {
    {"KEEP", 15},
    {"ZERO", 16},
    {"REPLACE", 17},
    {"INCRSAT", 18},
    {"DECRSAT", 19},
    {"INVERT", 20},
    {"INCR", 21},
    {"DECR", 22},
    {nullptr, 0}};

// The colour and the alpha factors use the same list, so a lookup accepts SRCCOLOR for
// SrcBlendAlpha too and gives 25.
const VeStateValue kBlend[] = {
    {"ZERO", 23},
    {"ONE", 24},
    {"SRCCOLOR", 25},
    {"INVSRCCOLOR", 26},
    {"SRCALPHA", 27},
    {"INVSRCALPHA", 28},
    {"DESTALPHA", 29},
    {"INVDESTALPHA", 30},
    {"DESTCOLOR", 31},
    {"INVDESTCOLOR", 32},
    {"SRCALPHASAT", 33},
    {"BLENDFACTOR", 34},
    {"INVBLENDFACTOR", 35},
    {"SRC1COLOR", 36},
    {"INVSRC1COLOR", 37},
    {"SRC1ALPHA", 38},
    {"INVSRC1ALPHA", 39},
    {nullptr, 0}};

const VeStateValue kBlendOp[] = {
    {"ADD", 40},
    {"SUBSTRACT", 41},
    {"REVSUBSTRACT", 42},
    {"MIN", 43},
    {"MAX", 44},
    {nullptr, 0}};

const VeStateValue kFilter[] = {
    {"MIN_MAG_MIP_POINT", 45},
    {"MIN_MAG_POINT_MIP_LINEAR", 46},
    {"MIN_POINT_MAG_LINEAR_MIP_POINT", 47},
    {"MIN_POINT_MAG_MIP_LINEAR", 48},
    {"MIN_LINEAR_MAG_MIP_POINT", 49},
    {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", 50},
    {"MIN_MAG_LINEAR_MIP_POINT", 51},
    {"MIN_MAG_MIP_LINEAR", 52},
    {"ANISOTROPIC", 53},
    {"COMPARISON_MIN_MAG_MIP_POINT", 54},
    {"COMPARISON_MIN_MAG_POINT_MIP_LINEAR", 55},
    {"COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT", 56},
    {"COMPARISON_MIN_POINT_MAG_MIP_LINEAR", 57},
    {"COMPARISON_MIN_LINEAR_MAG_MIP_POINT", 58},
    {"COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR", 59},
    {"COMPARISON_MIN_MAG_LINEAR_MIP_POINT", 60},
    {"COMPARISON_MIN_MAG_MIP_LINEAR", 61},
    {"COMPARISON_ANISOTROPIC", 62},
    {"MONO_1BIT", 63},
    {nullptr, 0}};

const VeStateValue kAddress[] = {
    {"WRAP", 64},
    {"MIRROR", 65},
    {"CLAMP", 66},
    {"BORDER", 67},
    {"MIRRORONCE", 68},
    {nullptr, 0}};

// The ids must match VeStateId, and numbered names must follow its formulas: BlendEnable5 is 26 +
// 5 = 31, and ColorWriteEnableB5 is 41 + 4 * 5 + 2 = 63. Names without a number are aliases of the
// "All" names, as with BlendEnable and BlendEnableAll, both 34. ENUM rows need a value list, or
// FindValue fails for every name.
const VeStateRow kRenderStates[] = {
    {"FillMode", 1, VE_STATE_KIND_ENUM, kFill},
    {"CullMode", 2, VE_STATE_KIND_ENUM, kCull},
    {"ZBias", 3, VE_STATE_KIND_FLOAT, nullptr},
    {"ZBiasClamp", 4, VE_STATE_KIND_FLOAT, nullptr},
    {"SlopeScaledZBias", 5, VE_STATE_KIND_FLOAT, nullptr},
    {"DepthZClipEnable", 6, VE_STATE_KIND_BOOL, nullptr},
    {"MultisampleEnable", 7, VE_STATE_KIND_BOOL, nullptr},
    {"AntialiasedLineEnable", 8, VE_STATE_KIND_BOOL, nullptr},
    {"SampleMask", 9, VE_STATE_KIND_INT, nullptr},
    {"ZEnable", 10, VE_STATE_KIND_BOOL, nullptr},
    {"ZWriteEnable", 11, VE_STATE_KIND_BOOL, nullptr},
    {"ZFunc", 12, VE_STATE_KIND_ENUM, kComparison},
    {"StencilEnable", 13, VE_STATE_KIND_BOOL, nullptr},
    {"StencilReadMask", 14, VE_STATE_KIND_INT, nullptr},
    {"StencilWriteMask", 15, VE_STATE_KIND_INT, nullptr},
    {"StencilFailOp", 16, VE_STATE_KIND_ENUM, kStencilOp},
    {"StencilZFailOp", 17, VE_STATE_KIND_ENUM, kStencilOp},
    {"StencilPassOp", 18, VE_STATE_KIND_ENUM, kStencilOp},
    {"StencilFunc", 19, VE_STATE_KIND_ENUM, kComparison},
    {"BackStencilFailOp", 20, VE_STATE_KIND_ENUM, kStencilOp},
    {"BackStencilZFailOp", 21, VE_STATE_KIND_ENUM, kStencilOp},
    {"BackStencilPassOp", 22, VE_STATE_KIND_ENUM, kStencilOp},
    {"BackStencilFunc", 23, VE_STATE_KIND_ENUM, kComparison},
    {"StencilRef", 24, VE_STATE_KIND_INT, nullptr},
    {"AlphaToCoverage", 25, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable", 34, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable0", 26, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable1", 27, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable2", 28, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable3", 29, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable4", 30, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable5", 31, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable6", 32, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnable7", 33, VE_STATE_KIND_BOOL, nullptr},
    {"BlendEnableAll", 34, VE_STATE_KIND_BOOL, nullptr},
    {"SrcBlend", 35, VE_STATE_KIND_ENUM, kBlend},
    {"DstBlend", 36, VE_STATE_KIND_ENUM, kBlend},
    {"BlendOp", 37, VE_STATE_KIND_ENUM, kBlendOp},
    {"SrcBlendAlpha", 38, VE_STATE_KIND_ENUM, kBlend},
    {"DstBlendAlpha", 39, VE_STATE_KIND_ENUM, kBlend},
    {"BlendOpAlpha", 40, VE_STATE_KIND_ENUM, kBlendOp},
    {"ColorWriteEnableR", 73, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG", 74, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB", 75, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA", 76, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR0", 41, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG0", 42, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB0", 43, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA0", 44, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR1", 45, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG1", 46, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB1", 47, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA1", 48, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR2", 49, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG2", 50, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB2", 51, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA2", 52, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR3", 53, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG3", 54, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB3", 55, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA3", 56, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR4", 57, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG4", 58, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB4", 59, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA4", 60, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR5", 61, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG5", 62, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB5", 63, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA5", 64, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR6", 65, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG6", 66, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB6", 67, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA6", 68, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableR7", 69, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableG7", 70, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableB7", 71, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableA7", 72, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableRAll", 73, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableGAll", 74, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableBAll", 75, VE_STATE_KIND_BOOL, nullptr},
    {"ColorWriteEnableAAll", 76, VE_STATE_KIND_BOOL, nullptr},
    {"BlendFactor", 77, VE_STATE_KIND_VECTOR, nullptr},
    {"AlphaTestEnable", 78, VE_STATE_KIND_BOOL, nullptr},
    {"AlphaRef", 79, VE_STATE_KIND_FLOAT, nullptr},
    {"AlphaFunc", 80, VE_STATE_KIND_ENUM, kComparison},
    {nullptr, 0, 0, nullptr}};

// MaxAniso and ComparisonFunc are second spellings that carry the ids of MaxAnisotropy and
// ComparisonFunction, so code that works by id sees no difference.
const VeStateRow kSamplerStates[] = {
    {"Filter", 81, VE_STATE_KIND_ENUM, kFilter},
    {"AddressU", 82, VE_STATE_KIND_ENUM, kAddress},
    {"AddressV", 83, VE_STATE_KIND_ENUM, kAddress},
    {"AddressW", 84, VE_STATE_KIND_ENUM, kAddress},
    {"MinLOD", 85, VE_STATE_KIND_FLOAT, nullptr},
    {"MaxLOD", 86, VE_STATE_KIND_FLOAT, nullptr},
    {"MipLODBias", 87, VE_STATE_KIND_FLOAT, nullptr},
    {"MaxAnisotropy", 88, VE_STATE_KIND_INT, nullptr},
    {"MaxAniso", 88, VE_STATE_KIND_INT, nullptr},
    {"ComparisonFunction", 89, VE_STATE_KIND_ENUM, kComparison},
    {"ComparisonFunc", 89, VE_STATE_KIND_ENUM, kComparison},
    {"BorderColor", 90, VE_STATE_KIND_VECTOR, nullptr},
    {nullptr, 0, 0, nullptr}};

// 32-bit FNV-1a over the bytes up to the terminator; name must not be null. The multiplication
// wraps modulo 2^32 by design. For "a" the result is 0xE40C292C, whose low byte 0x2C puts the
// first probe at slot 44.
uint32_t HashName(const char* name)
{
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
    // whether plain char is signed.
    for (; *name; ++name)
        h = (h ^ (unsigned char)*name) * 16777619u;
    return h;
}

// An open-addressing index over a table's names, made on first use: the
// builder looks a state up for every setting of every pass it builds.
class RowIndex
{
public:
    // Keeps pointers into table and copies nothing, so the table must outlive the index; the
    // static tables here do.
    explicit RowIndex(const VeStateRow* table)
    {
        // The array starts with indeterminate pointers, and both probing loops take null to mean a
        // free slot, so it is cleared before the first insertion.
        for (const VeStateRow*& slot : slots)
            slot = nullptr;
        for (const VeStateRow* row = table; row->name; ++row)
        {
            // Masking replaces a modulo and works only because kSize is a power of two.
            uint32_t i = HashName(row->name) & kMask;
            // Steps past slots held by other names and wraps from 255 to 0. It stops at a free
            // slot or at the same name, so a repeated name never takes a second slot.
            while (slots[i] && strcmp(slots[i]->name, row->name) != 0)
                i = (i + 1) & kMask;
            if (!slots[i])
                slots[i] = row;  // the first row of a name wins
        }
    }
    const VeStateRow* Find(const char* name) const
    {
        if (!name)
            return nullptr;
        // Follows the same probe path as the constructor, so a free slot proves the name is
        // absent. The loop ends only because the table is never full: 85 rows leave 171 of the 256
        // slots null.
        for (uint32_t i = HashName(name) & kMask; slots[i]; i = (i + 1) & kMask)
            if (strcmp(slots[i]->name, name) == 0)
                return slots[i];
        return nullptr;
    }

private:
    // Well above twice the larger table's 85 rows.
    static const uint32_t kSize = 256, kMask = kSize - 1;
    const VeStateRow* slots[kSize];
};

} // namespace

const VeStateRow* VeRenderStateTable::FindRenderState(const char* name)
{
    // Built once, on the first call; the language makes this initialization of a local static
    // thread-safe. Afterwards the index is only read.
    static const RowIndex index(kRenderStates);
    return index.Find(name);
}

const VeStateRow* VeRenderStateTable::FindSamplerState(const char* name)
{
    static const RowIndex index(kSamplerStates);
    return index.Find(name);
}

bool VeRenderStateTable::FindValue(const VeStateRow* row, const char* name, uint32_t& valueId)
{
    // A row that was not found can be passed straight in, as can a row of another kind, whose list
    // is null.
    if (!row || !row->values || !name)
        return false;
    for (const VeStateValue* value = row->values; value->name; ++value)
        if (strcmp(value->name, name) == 0)
        {
            // Written only on a match, so after a false result the caller's variable still holds
            // its old value.
            valueId = value->id;
            return true;
        }
    return false;
}

const VeStateRow* VeRenderStateTable::GetRenderStates()
{
    // Someone walking this table meets the aliases too: ids 34 and 73 to 76 each appear in two
    // rows.
    return kRenderStates;
}

const VeStateRow* VeRenderStateTable::GetSamplerStates()
{
    // Ids 88 and 89 each appear twice here, for the same reason.
    return kSamplerStates;
}
