// Script-variable app-updates: parameters filled from values under
// DrawScriptEnv through RunAppUpdate, as passes fill them.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectParameter.h"
#include "engine/VeScriptUpdateHandler.h"
#include "foundation/VeToluaObjects.h"
#include "foundation/VeToluaSupport.h"
#include "tests/engine/engine_test_support.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

// Fills effect parameters from Lua values under DrawScriptEnv and checks the written bytes, the
// result and the messages. Param builds a parameter whose annotations name the variable, and the
// parameter gets its handler from the factory registered in SetUp. RunAppUpdate then lets that
// handler read Lua and write into the parameter's memory. Parameters with the same variable, type
// and array size share one handler, and with it the update frequency and the value kept for a
// frame. Most tests fill the memory with a marker first, so bytes that were left alone can be told
// from written ones.
int tolua_VeMath_open(lua_State* L);

namespace {

typedef VeEffectParameter P;
typedef std::pair<const char*, const char*> Note;

class ScriptVariableTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base class comes first, since it provides the engine and the script manager used
        // below. The log is cleared last, so each test sees only its own messages.
        EngineTest::SetUp();
        scripts->RegisterPackage(tolua_VeMath_open);
        factory = new VeScriptUpdateHandlerFactory(engine);
        factory->RegisterAppUpdates();
        ASSERT_TRUE(scripts->ExecuteString("DrawScriptEnv = {Fog = {density = 0.5}}"));
        log.Clear();
    }
    void TearDown() override
    {
        // Taken down in the reverse direction: the parameters with their handlers, the effect
        // manager, the factory, and last the engine the factory was built on. A test that has
        // already deleted the factory sets the pointer to null, which delete accepts.
        parameters.clear();
        VeEffectManager::ShutDown();
        delete factory;
        EngineTest::TearDown();
    }

    // A parameter of the type and size with AppUpdate "ScriptVar" and the
    // given annotations.
    P& Param(P::ParameterDataType type, uint32_t arraySize, std::initializer_list<Note> notes,
             const char* appUpdate = "ScriptVar")
    {
        VeAnnotationMap* map = new VeAnnotationMap;
        map->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString(appUpdate))));
        for (const Note& note : notes)
            map->SetValue(note.first, VeAnnotationValuePtr(new VeAnnotationValue(VeString(note.second))));
        // The annotations must be complete by now, because the handler can be asked for as soon as
        // the constructor returns.
        parameters.emplace_back(new P(type, arraySize, map));
        return *parameters.back();
    }
    // The index counts 4-byte values and not array elements: in a VECTOR array the second element
    // starts at index 4. memcpy reads the raw bytes whatever the type of the parameter.
    static float F(P& p, int i) { float v; memcpy(&v, (char*)p.GetValuePtr() + 4 * i, 4); return v; }
    static int32_t I(P& p, int i) { int32_t v; memcpy(&v, (char*)p.GetValuePtr() + 4 * i, 4); return v; }
    // Writes the bits of a float into every 4 bytes, also for INT and BOOL parameters, where they
    // only serve as a pattern that no expected value matches.
    static void Fill(P& p, float value)
    {
        for (uint32_t i = 0; i < p.GetParameterSize() / 4; ++i)
            memcpy((char*)p.GetValuePtr() + 4 * i, &value, 4);
    }
    void Lua(const char* code) { ASSERT_TRUE(scripts->ExecuteString(code)) << code; }

    VeScriptUpdateHandlerFactory* factory = nullptr;
    // Held by pointer, so the references handed out by Param stay valid when the vector grows.
    std::vector<std::unique_ptr<P>> parameters;
};

TEST_F(ScriptVariableTest, NamesTablesAndSharing)
{
    // Table Fog with Name density is the same variable as Name Fog.density, and ScriptVar and
    // ScriptVariable are two names of the same update; hence the one handler.
    P& table = Param(P::FLOAT, 1, {{"Table", "Fog"}, {"Name", "density"}});
    P& dotted = Param(P::FLOAT, 1, {{"Name", "Fog.density"}}, "ScriptVariable");
    ASSERT_NE(table.GetUpdateHandler().get(), nullptr);
    EXPECT_EQ(table.GetUpdateHandler().get(), dotted.GetUpdateHandler().get());
    EXPECT_TRUE(table.RunAppUpdate());
    EXPECT_EQ(F(table, 0), 0.5f);
    EXPECT_TRUE(dotted.RunAppUpdate());
    EXPECT_EQ(F(dotted, 0), 0.5f);
    // Another type or size is another handler.
    EXPECT_NE(Param(P::FLOAT, 2, {{"Name", "Fog.density"}}).GetUpdateHandler().get(), table.GetUpdateHandler().get());
    EXPECT_TRUE(log.lines.empty());

    // A missing variable zeroes the value.
    Lua("DrawScriptEnv.Fog = nil");
    // Filled with 7 so that the 0 below proves a write and not memory that was zero before.
    Fill(table, 7.0f);
    EXPECT_FALSE(table.RunAppUpdate());
    EXPECT_EQ(F(table, 0), 0.0f);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Script variable Fog.density does not exist"});

    struct Case
    {
        std::initializer_list<Note> notes;
        const char* appUpdate;
        const char* message;
        bool handler;
    };
    // Without a Name there is nothing to read, so no handler is made. An unknown Frequency is only
    // reported, and the handler works as Always.
    const Case cases[] = {
        {{{"Table", "Fog"}}, "ScriptVar", "\"Name\" annotation required for ScriptVar AppUpdate parameter", false},
        {{{"Name", "x"}, {"Frequency", "Sometimes"}}, "ScriptVariable",
         "Unknown update frequency value: 'Sometimes'.  Defaulting to 'Always'", true},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        P& p = Param(P::FLOAT, 1, c.notes, c.appUpdate);
        EXPECT_EQ(p.GetUpdateHandler().get() != nullptr, c.handler) << c.message;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    }
    // The name of the update is matched with its exact case.
    EXPECT_EQ(factory->CreateUpdateHandler("scriptvar", P::FLOAT, 1, nullptr).get(), nullptr);
}

TEST_F(ScriptVariableTest, ValuesByType)
{
    // Chosen for the edges of conversion: 2.9 and -2.9 tell truncation from rounding down, 3e30 is
    // too large for 64 bits, and 0/0 is NaN.
    Lua("DrawScriptEnv.v3 = VeVector3(1, 2, 3) DrawScriptEnv.v4 = VeVector4(-1.5, 2.5, 3e30, 0/0) "
        "DrawScriptEnv.p = VePoint3(7, 8, 9) DrawScriptEnv.v2 = VeVector2(5, 0) "
        "DrawScriptEnv.m = VeMatrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) "
        "DrawScriptEnv.up, DrawScriptEnv.neg, DrawScriptEnv.flag = 2.9, -2.9, true "
        "DrawScriptEnv.text, DrawScriptEnv.file = 'x', io.stdout");
    // An engine matrix that died while the script still names it.
    std::unique_ptr<VeMatrix4> dead(new VeMatrix4());
    ASSERT_TRUE(scripts->SetUserTypeVariable("DrawScriptEnv.gone", dead.get(), "VeMatrix4"));
    // The binding is told before the memory is freed. The script still holds its value named gone,
    // but reading it must end in an error and not in a use of the dead matrix.
    VeToluaObjectDied(dead.get());
    dead.reset();
    P& up = Param(P::INT, 1, {{"Name", "up"}});
    P& neg = Param(P::INT, 1, {{"Name", "neg"}});
    P& flag = Param(P::BOOL, 1, {{"Name", "flag"}});
    P& v3 = Param(P::VECTOR, 1, {{"Name", "v3"}});
    P& v2 = Param(P::VECTOR_BOOL, 1, {{"Name", "v2"}});
    P& p = Param(P::VECTOR, 1, {{"Name", "p"}});
    P& v4int = Param(P::VECTOR_INT, 1, {{"Name", "v4"}});
    P& m = Param(P::MATRIX, 1, {{"Name", "m"}});
    for (P* each : {&up, &neg, &flag, &v3, &v2, &p, &v4int, &m})
    {
        Fill(*each, 99.0f);
        EXPECT_TRUE(each->RunAppUpdate());
    }
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
    EXPECT_EQ(I(up, 0), 2);
    // Rounding down would give -3.
    EXPECT_EQ(I(neg, 0), -2);
    EXPECT_EQ(I(flag, 0), 1);
    EXPECT_EQ(F(v3, 0), 1.0f);
    EXPECT_EQ(F(v3, 2), 3.0f);
    EXPECT_EQ(F(v3, 3), 99.0f);  // w kept
    // Each component becomes 1 or 0, so 5 is stored as 1. A VeVector2 supplies two components, and
    // the third keeps its marker.
    EXPECT_EQ(I(v2, 0), 1);
    EXPECT_EQ(I(v2, 1), 0);
    EXPECT_EQ(F(v2, 2), 99.0f);
    EXPECT_EQ(F(p, 1), 8.0f);
    // Toward zero through 64 bits, as the binding converts numbers.
    EXPECT_EQ(I(v4int, 0), -1);
    EXPECT_EQ(I(v4int, 1), 2);
    // The vector stores floats, so the expected value starts from 3e30f too. It goes through the
    // same truncation as the binding and then keeps the low 32 bits.
    EXPECT_EQ(I(v4int, 2), (int32_t)(uint32_t)(uint64_t)VeToluaTruncate((double)3e30f));
    EXPECT_EQ(I(v4int, 3), 0);  // NaN
    VeMatrix4 expected(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    float stored[16];
    // The matrix itself gives the expected layout, so the test does not assume an order of rows
    // and columns; 64 bytes are its 16 floats.
    expected.GetAsArray(stored);
    EXPECT_EQ(memcmp(m.GetValuePtr(), stored, 64), 0);

    struct Case
    {
        P::ParameterDataType type;
        const char* name;
        const char* message;
        bool zeroed;
    };
    // A value of a kind that no parameter can take, such as a string or a file, zeroes the
    // parameter. A usable kind that does not fit this parameter, or an object that has died,
    // leaves the old contents in place.
    const Case cases[] = {
        {P::FLOAT, "text", "Script variable \"text\" has invalid type (string) for use as effect parameter", true},
        {P::FLOAT, "file", "Script variable \"file\" has invalid type ([undefined]) for use as effect parameter", true},
        {P::VECTOR, "flag", "Incompatible data types between effect parameter and script variable \"flag\"", false},
        {P::FLOAT, "v3", "Incompatible data types between effect parameter and script variable \"v3\"", false},
        {P::VECTOR, "m", "Incompatible data types between effect parameter and script variable \"m\"", false},
        {P::MATRIX, "v4", "Incompatible data types between effect parameter and script variable \"v4\"", false},
        {P::MATRIX, "gone", "Error reading value of script variable \"gone\"", false},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        P& bad = Param(c.type, 1, {{"Name", c.name}});
        Fill(bad, 99.0f);
        EXPECT_FALSE(bad.RunAppUpdate()) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(F(bad, 0), c.zeroed ? 0.0f : 99.0f) << c.name;
    }
}

TEST_F(ScriptVariableTest, Tables)
{
    // six is longer than the parameter it fills and two is shorter. The mixed tables start with
    // one type and go on with another, because the first element decides how the rest is read.
    Lua("local e = DrawScriptEnv "
        "e.six, e.two, e.empty = {1, 2, 3, 4, 5, 6}, {10, 20}, {} "
        "e.holes = {1, nil, 3} "
        "e.v3s = {VeVector3(1, 2, 3), VeVector4(4, 5, 6, 7)} "
        "e.v4short = {VeVector4(1, 2, 3, 4), VeVector3(5, 6, 7), VeVector4(8, 9, 10, 11)} "
        "e.v4number = {VeVector4(1, 2, 3, 4), 5} "
        "e.mats = {VeMatrix4(), VeVector4(1, 2, 3, 4)} "
        "e.strings = {'a'}");
    P& six = Param(P::FLOAT, 4, {{"Name", "six"}});
    P& two = Param(P::FLOAT, 4, {{"Name", "two"}});
    P& empty = Param(P::FLOAT, 4, {{"Name", "empty"}});
    P& holes = Param(P::INT, 3, {{"Name", "holes"}});
    P& v3s = Param(P::VECTOR, 2, {{"Name", "v3s"}});
    for (P* each : {&six, &two, &empty, &holes, &v3s})
        Fill(*each, 99.0f);
    // The smaller of table and array size counts: four of the six numbers are stored, and for two
    // the last two floats keep their marker.
    EXPECT_TRUE(six.RunAppUpdate());
    EXPECT_TRUE(two.RunAppUpdate());
    // A nil among numbers reads as 0 (the count is made 3 for it).
    Lua("getn = table.getn table.getn = function() return 3 end");
    EXPECT_TRUE(holes.RunAppUpdate());
    // Put back before the next update, as v3s has two elements and must not be counted as 3.
    Lua("table.getn = getn");
    EXPECT_TRUE(v3s.RunAppUpdate());
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
    EXPECT_EQ(F(six, 0), 1.0f);
    EXPECT_EQ(F(six, 3), 4.0f);
    EXPECT_EQ(F(two, 1), 20.0f);
    EXPECT_EQ(F(two, 2), 99.0f);
    EXPECT_EQ(I(holes, 1), 0);
    EXPECT_EQ(I(holes, 2), 3);
    // Index 4 is the x of the second vector. The first element is a VeVector3, so three components
    // are read from each element, and the 7 of the VeVector4 never arrives.
    EXPECT_EQ(F(v3s, 4), 4.0f);
    EXPECT_EQ(F(v3s, 6), 6.0f);
    EXPECT_EQ(F(v3s, 7), 99.0f);  // a VeVector4 read by the 3-component reader
    // An empty table is no failure: the update returns true with a warning and writes nothing.
    EXPECT_TRUE(empty.RunAppUpdate());
    EXPECT_EQ(F(empty, 0), 99.0f);
    ASSERT_EQ(Messages(), std::vector<std::string>{"Lua table: empty  used for script var app-update is empty."});
    EXPECT_EQ(log.lines[0].second, VE_LOG_WARNING);

    // Elements a reader cannot read are refused; the ones before them stay.
    struct Case
    {
        P::ParameterDataType type;
        uint32_t size;
        const char* name;
        const char* message;
        int written;  // floats written before the refusal
    };
    // A VeVector4 first selects the 4-component reader, which cannot take a VeVector3 or a number.
    // One vector is then already stored as 4 floats, or one matrix as 16. For strings the first
    // element is refused, so no element is stored at all.
    const Case cases[] = {
        {P::VECTOR, 3, "v4short", "Incompatible data types between effect parameter and script variable \"v4short\"", 4},
        {P::VECTOR, 2, "v4number", "Incompatible data types between effect parameter and script variable \"v4number\"",
         4},
        {P::MATRIX, 2, "mats", "Incompatible data types between effect parameter and script variable \"mats\"", 16},
        {P::FLOAT, 2, "strings", "First element of table \"strings\" has invalid type (string) for use as effect parameter",
         0},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        P& bad = Param(c.type, c.size, {{"Name", c.name}});
        Fill(bad, 99.0f);
        EXPECT_FALSE(bad.RunAppUpdate()) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        // Holds for the strings row too: nothing is read from that table, yet the old contents are
        // not kept.
        EXPECT_NE(F(bad, 0), 99.0f) << c.name;
        if (c.written)
        {
            // The first float after the stored elements must still be the marker, so the refused
            // element left no partial write.
            EXPECT_EQ(F(bad, c.written), 99.0f) << c.name;
        }
    }

    // A replaced table.getn: NaN counts nothing, below 0 counts everything
    // (compared unsigned), an error is reported.
    const std::pair<const char*, const char*> counts[] = {
        {"function(t) return 0/0 end", "Lua table: six  used for script var app-update is empty."},
        {"function(t) return -1 end", nullptr},
        {"function(t) error('no size') end", "Error retrieving table size from lua!  [string \"ExecuteDrawScript\"]:1: no size"},
    };
    for (const auto& count : counts)
    {
        log.Clear();
        Lua((std::string("table.getn = ") + count.first).c_str());
        Fill(six, 99.0f);
        // Only the row with the error must fail. A count of NaN ends as an empty table, which is a
        // success with a warning. A count of -1 becomes a huge unsigned number, is cut to the
        // array size of 4, and so the fourth float is 4.
        EXPECT_EQ(six.RunAppUpdate(), count.second == nullptr || strstr(count.second, "empty")) << count.first;
        if (count.second)
            EXPECT_EQ(Messages(), std::vector<std::string>{count.second});
        else
            EXPECT_EQ(F(six, 3), 4.0f);
    }
}

TEST_F(ScriptVariableTest, PerFrameReadsOncePerFrame)
{
    engine->CreateTimers();
    // Fog stays empty, so each read of density calls the __index function and adds 1 to reads;
    // this makes every access to Lua visible.
    Lua("reads = 0 DrawScriptEnv.Fog = setmetatable({}, {__index = function(t, k) reads = reads + 1 return 0.25 end}) "
        "DrawScriptEnv.list = {1, 2, 3}");
    P& a = Param(P::FLOAT, 1, {{"Name", "Fog.density"}, {"Frequency", "PerFrame"}});
    P& b = Param(P::FLOAT, 1, {{"Name", "Fog.density"}, {"Frequency", "PerFrame"}});
    P& list = Param(P::FLOAT, 3, {{"Name", "list"}, {"Frequency", "PerFrame"}});
    for (int pass = 0; pass < 3; ++pass)
    {
        EXPECT_TRUE(a.RunAppUpdate());
        EXPECT_TRUE(b.RunAppUpdate());
    }
    EXPECT_EQ(F(b, 0), 0.25f);
    // Six updates in one frame but a single read: a and b share the handler, and b was filled from
    // the value that a had fetched.
    EXPECT_EQ(Eval("return reads"), "1");
    // Starts a new frame, after which the kept value is out of date and the next update reads Lua
    // again.
    engine->OnRender();
    EXPECT_TRUE(a.RunAppUpdate());
    EXPECT_EQ(Eval("return reads"), "2");
    EXPECT_TRUE(list.RunAppUpdate());
    EXPECT_EQ(F(list, 0), 1.0f);
    EXPECT_EQ(F(list, 2), 3.0f);
    EXPECT_TRUE(log.lines.empty());

    // Always and PerFrame for one handler: both fall back to Always.
    P& always = Param(P::FLOAT, 1, {{"Name", "Fog.density"}});
    // Just creating this parameter changes the shared handler. From here on a and b each read Lua
    // at every update, so reads goes from 2 to 4 below.
    EXPECT_EQ(always.GetUpdateHandler().get(), a.GetUpdateHandler().get());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Script variable app-update for variable: 'Fog.density' is specified "
                                                   "with two different update frequencies.  Defaulting to 'Always'.  "
                                                   "Performance may suffer...."});
    EXPECT_EQ(log.lines[0].second, VE_LOG_WARNING);
    EXPECT_TRUE(a.RunAppUpdate());
    EXPECT_TRUE(b.RunAppUpdate());
    EXPECT_EQ(Eval("return reads"), "4");
}

TEST_F(ScriptVariableTest, HandlersOutliveTheFactory)
{
    P& p = Param(P::FLOAT, 1, {{"Name", "Fog.density"}});
    EXPECT_TRUE(p.RunAppUpdate());
    // The engine deletes its factory; the parameter keeps the handler.
    VeEffectManager::ShutDown();
    delete factory;
    // TearDown deletes the factory again, so the pointer must not keep the old address.
    factory = nullptr;
    Fill(p, 3.0f);
    // With the factory gone the handler still exists but can no longer read: it returns false,
    // leaves the 3 in place and logs nothing.
    EXPECT_FALSE(p.RunAppUpdate());
    EXPECT_EQ(F(p, 0), 3.0f);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ScriptVariableTest, ReadsFollowANewScriptState)
{
    P& p = Param(P::FLOAT, 1, {{"Name", "Fog.density"}});
    EXPECT_TRUE(p.RunAppUpdate());
    EXPECT_EQ(F(p, 0), 0.5f);
    // A new state: what the handler kept of the old one is no longer valid.
    VeScriptManager::ShutDown();
    // The old pointer died with ShutDown, and the base class and the helpers go through this
    // member.
    scripts = VeScriptManager::GetPtr();
    // The same packages again: the new state's registry fills the same way.
    scripts->RegisterPackage(tolua_VeWindow_open);
    scripts->RegisterPackage(tolua_VeMath_open);
    Lua("DrawScriptEnv = {Fog = {density = 0.75}, Sky = {height = 9}}");
    // Updated before p on purpose. If p still used a registry reference from the old state, that
    // number could now stand for something fetched for Sky.height, and p would not get its 0.75.
    P& other = Param(P::FLOAT, 1, {{"Name", "Sky.height"}});
    EXPECT_TRUE(other.RunAppUpdate());
    EXPECT_EQ(F(other, 0), 9.0f);
    EXPECT_TRUE(p.RunAppUpdate());
    EXPECT_EQ(F(p, 0), 0.75f);
    // A new table takes the place of Fog and answers through __index, so a handler that held on to
    // the old table would still give 0.75 and not 2.
    Lua("DrawScriptEnv.Fog = setmetatable({}, {__index = function() return 2 end})");
    EXPECT_TRUE(p.RunAppUpdate());
    EXPECT_EQ(F(p, 0), 2.0f);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(Eval("return 1"), "1");
}

} // namespace
