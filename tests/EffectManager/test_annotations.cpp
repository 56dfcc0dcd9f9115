// Annotation values and maps: typed getters, dotted lookup, copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectManager/VeAnnotationMap.h"
#include "tests/graphics/log_capture.h"

namespace {

VeAnnotationValuePtr Value(VeAnnotationValue* v)
{
    // Takes over a value fresh from new; the map entry then shares it through the counted pointer.
    return VeAnnotationValuePtr(v);
}

// Root { "": true, Key: 1.5, Name: "n", Flag: true,
//        Outer: { "": "outer-empty", Str: "s", Inner: { Key: "deep" } } }
VeAnnotationMap* MakeTree()
{
    // Built from the inside out, each finished map being wrapped in a value of the next. The tests
    // delete just the root. "Key" exists both here and in the root, with different kinds, so a
    // lookup that stopped at the wrong level would be noticed.
    VeAnnotationMap* inner = new VeAnnotationMap;
    inner->SetValue("Key", Value(new VeAnnotationValue(VeString("deep"))));
    VeAnnotationMap* outer = new VeAnnotationMap;
    outer->SetValue("", Value(new VeAnnotationValue(VeString("outer-empty"))));
    outer->SetValue("Str", Value(new VeAnnotationValue(VeString("s"))));
    outer->SetValue("Inner", Value(new VeAnnotationValue(inner)));
    VeAnnotationMap* root = new VeAnnotationMap;
    root->SetValue("", Value(new VeAnnotationValue(true)));
    root->SetValue("Key", Value(new VeAnnotationValue(1.5f)));
    root->SetValue("Name", Value(new VeAnnotationValue(VeString("n"))));
    root->SetValue("Flag", Value(new VeAnnotationValue(true)));
    root->SetValue("Outer", Value(new VeAnnotationValue(outer)));
    return root;
}

std::vector<std::string> KeysInOrder(const VeAnnotationMap& map)
{
    // Left in iteration order on purpose: the copy test compares the layout of two maps, which
    // sorting would hide.
    std::vector<std::string> keys;
    VeAnnotationMap::ValueMap::Iterator it = map.GetValues().Begin();
    while (VeAnnotationMap::ValueMap::Entry* e = it.Next())
        keys.push_back(e->key.GetText());
    return keys;
}

}  // namespace

// A path is split at its dots and an empty piece is a name like the others. "Outer." therefore
// looks up "Outer" and then "" inside it and finds "outer-empty", while "Key." fails because Key
// holds a float, which has no entries.
TEST(AnnotationMap, DottedLookupKeepsEmptyPiecesAndNeedsMapsInTheMiddle)
{
    VeAnnotationMap* root = MakeTree();
    struct Case
    {
        const char* path;
        // Also gives the expected HasAnnotation answer through kind >= 0, which relies on the
        // value types being numbered from 0 upwards.
        int kind;  // -1: no value
        const char* text;
    } cases[] = {
        {"", VeAnnotationValue::BOOL, nullptr},         // the empty name of this map
        {"Key", VeAnnotationValue::FLOAT, nullptr},     // a plain name
        {"Outer.", VeAnnotationValue::STRING, "outer-empty"},  // the empty name inside Outer
        {"Outer.Inner.Key", VeAnnotationValue::STRING, "deep"},
        {"Name.Key", -1, nullptr},                      // a string in the middle
        {"Key.", -1, nullptr},                          // a float in the middle
        {"Outer.Missing", -1, nullptr},
        {"Missing.Key", -1, nullptr},
        {".Key", -1, nullptr},                          // "" holds a bool, not a map
        {"Outer.Inner.Key.", -1, nullptr},
    };
    // Opened before the loop and checked after it, so that failed lookups are also shown to log
    // nothing.
    LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        VeAnnotationValuePtr v = root->FindValue(c.path);
        EXPECT_EQ(root->HasAnnotation(c.path), c.kind >= 0);
        if (c.kind < 0)
        {
            EXPECT_FALSE(v.IsValid());
            continue;
        }
        ASSERT_TRUE(v.IsValid());
        EXPECT_EQ(v->GetType(), c.kind);
        if (c.text)
        {
            EXPECT_STREQ(root->GetString(c.path, "default").GetText(), c.text);
        }
    }
    EXPECT_TRUE(log.lines.empty());
    delete root;
}

TEST(AnnotationMap, TypedGettersLogWhileMapGettersFallBackSilently)
{
    VeAnnotationMap* root = MakeTree();
    LogCapture log;
    // Map-level getters: defaults for a missing value or another kind, without a word.
    EXPECT_TRUE(root->GetBool("Key", true));
    // The same lookup with the opposite default. Both answers follow the default, so the float 1.5
    // is not being converted to a bool.
    EXPECT_FALSE(root->GetBool("Key", false));
    EXPECT_TRUE(root->GetBool("Flag", false));
    EXPECT_FALSE(root->GetBool("Nothing", false));
    EXPECT_STREQ(root->GetString("Flag", "d").GetText(), "d");
    EXPECT_STREQ(root->GetString("Outer.Str", "d").GetText(), "s");
    EXPECT_STREQ(root->GetString("Outer.Inner", "d").GetText(), "d");
    EXPECT_TRUE(log.lines.empty());

    // From here the getters are called on the value itself, where asking for the wrong kind is an
    // error and gives false or null.
    VeAnnotationValuePtr number = root->FindValue("Key");
    EXPECT_FALSE(number->GetBool());
    EXPECT_EQ(number->GetString(), nullptr);
    EXPECT_EQ(number->GetMap(), nullptr);
    EXPECT_FLOAT_EQ(number->GetFloat(), 1.5f);
    EXPECT_EQ(number->GetVector(), nullptr);
    EXPECT_EQ(log.Count("Trying to read a bool from an AnnotationValue that has another type.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("Trying to read a string from an AnnotationValue that has another type.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("Trying to read a map from an AnnotationValue that has another type.", VE_LOG_ERROR), 1u);
    // Five getters were called but three messages are expected: GetFloat matches the value's kind,
    // and GetVector gives null without logging.
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(log.lines[0].first.find("EffectManager/VeAnnotationMap.cpp(") == 0) << log.lines[0].first;

    VeAnnotationValue vector(VeVector4(1, 2, 3, 4));
    ASSERT_NE(vector.GetVector(), nullptr);
    EXPECT_EQ(vector.GetVector()->w, 4.0f);
    delete root;
}

TEST(AnnotationMap, CopyKeepsSlotsAndTheValuesOfItsTime)
{
    VeAnnotationMap original;
    const char* names[] = {"Zeta", "Alpha", "AppUpdate", "Slot", "BindRT", "Name"};
    for (const char* n : names)
        original.SetValue(n, Value(new VeAnnotationValue(VeString(n))));
    // A copy made by inserting the live entries again would have no deleted slot and could place
    // the keys elsewhere. The capacity and deleted count compared below would expose that.
    original.GetValues().Erase(VeString("Slot"));  // leaves a deleted slot behind

    VeAnnotationMap copy(original);
    EXPECT_EQ(KeysInOrder(copy), KeysInOrder(original));
    EXPECT_EQ(copy.GetValues().GetCapacity(), original.GetValues().GetCapacity());
    EXPECT_EQ(copy.GetValues().GetDeletedCount(), original.GetValues().GetDeletedCount());
    // Values are shared, not copied.
    EXPECT_EQ(copy.FindValue("Alpha").get(), original.FindValue("Alpha").get());

    // A second SetValue replaces the value in the original only.
    original.SetValue("Alpha", Value(new VeAnnotationValue(false)));
    // SetValue swaps the pointer in the original's own table and does not write into the shared
    // value, so the copy still finds the string "Alpha".
    EXPECT_EQ(original.FindValue("Alpha")->GetType(), VeAnnotationValue::BOOL);
    EXPECT_STREQ(copy.GetString("Alpha", "").GetText(), "Alpha");
    // Replacing a value keeps its key in the same slot, so the two orders still agree.
    EXPECT_EQ(KeysInOrder(copy), KeysInOrder(original));
}
