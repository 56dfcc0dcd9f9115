#include "foundation/VeHashMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

typedef VeHashMap<VeString, int> IntMap;

uint32_t SlotOf(const IntMap& m, const char* key)
{
    return m.Find(key).GetSlot();
}

// Keys in walking order.
template <class Map> std::vector<std::string> Walk(const Map& m)
{
    std::vector<std::string> keys;
    auto it = m.Begin();
    while (auto* e = it.Next())
        keys.push_back(e->key.GetText());
    return keys;
}

} // namespace

TEST(HashMap, HashFunctions)
{
    VeStringHash s;
    EXPECT_EQ(s(""), 0u);
    EXPECT_EQ(s("a"), 97u);
    EXPECT_EQ(s("ab"), 583u);
    // Text bytes count as signed: 0xE9 adds -23.
    EXPECT_EQ(s("\xE9"), (uint32_t)-23);
    EXPECT_EQ(s("a\xE9"), 97u * 5u - 23u);
    EXPECT_EQ(VeTextHash()("a\xE9"), 97u * 5u - 23u);

    // Digest bytes count as unsigned.
    VeMD5Hash d;
    memset(d.bytes, 0, 16);
    d.bytes[14] = 1;
    d.bytes[15] = 0xE9;
    EXPECT_EQ(VeMD5HashHash()(d), 5u + 233u);
}

TEST(HashMap, HashesMatchTheBytewiseRuleAtEveryLength)
{
    // Long keys and every byte value, against h = h * 5 + byte one byte at a time.
    uint32_t seed = 7;
    for (int length = 0; length <= 40; ++length)
    {
        std::string bytes;
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            bytes += (char)(seed >> 23);
        }
        uint32_t expected = 0;
        for (char c : bytes)
            expected = expected * 5u + (uint32_t)(int32_t)(signed char)c;
        VeString key;
        key.Assign(bytes.data(), 0, length);
        EXPECT_EQ(VeStringHash()(key), expected) << length;
    }

    for (int round = 0; round < 16; ++round)
    {
        VeMD5Hash d;
        VeMD5Hash::Compute(&round, sizeof(round), d);
        uint32_t expected = 0;
        for (uint8_t b : d.bytes)
            expected = expected * 5u + b;
        EXPECT_EQ(VeMD5HashHash()(d), expected) << round;
    }
}

TEST(HashMap, FirstSlotsAndProbeStep)
{
    IntMap m;
    EXPECT_EQ(m.GetCapacity(), 8u);
    EXPECT_EQ(m.GetGrowThreshold(), 4u);
    bool inserted = false;
    EXPECT_EQ(m.Insert("", 1, &inserted).GetSlot(), 0u);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(m.Insert("a", 2).GetSlot(), 1u);
    EXPECT_EQ(m.Insert("ab", 3).GetSlot(), 7u);
    // 'i' (105) starts at slot 1 too and steps by 211 mod 8 = 3.
    EXPECT_EQ(m.Insert("i", 4).GetSlot(), 4u);
    EXPECT_EQ(Walk(m), (std::vector<std::string>{"", "a", "i", "ab"}));

    // The high bytes' sign shows in tables larger than 256 slots.
    IntMap big(512);
    EXPECT_EQ(big.Insert("\xE9", 0).GetSlot(), 0x1E9u);
    VeHashMap<VeMD5Hash, int> digests(512);
    VeMD5Hash d;
    memset(d.bytes, 0, 16);
    d.bytes[15] = 0xE9;
    EXPECT_EQ(digests.Insert(d, 0).GetSlot(), 0xE9u);
}

TEST(HashMap, GrowthReinsertsInOldSlotOrder)
{
    IntMap m;
    for (const char* k : {"", "a", "ab", "i"})
        m.Insert(k, 0);
    EXPECT_EQ(m.GetCapacity(), 8u);
    m.Insert("b", 0);
    EXPECT_EQ(m.GetCapacity(), 16u);
    EXPECT_EQ(m.GetGrowThreshold(), 8u);
    EXPECT_EQ(m.GetCount(), 5u);
    EXPECT_EQ(SlotOf(m, "i"), 9u);
    EXPECT_EQ(SlotOf(m, "ab"), 7u);
    EXPECT_EQ(Walk(m), (std::vector<std::string>{"", "a", "b", "ab", "i"}));

    m.Clear();
    EXPECT_EQ(m.GetCapacity(), 16u);
    EXPECT_EQ(m.GetGrowThreshold(), 8u);
    EXPECT_EQ(m.GetCount(), 0u);
    EXPECT_TRUE(Walk(m).empty());
}

TEST(HashMap, InsertExistingAndSet)
{
    IntMap m;
    m.Insert("a", 1);
    bool inserted = true;
    auto it = m.Insert("a", 2, &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it.Get()->value, 1);
    EXPECT_EQ(m.FindOrAdd("a", 3, &inserted).GetSlot(), 1u);
    EXPECT_FALSE(inserted);

    EXPECT_EQ(m.Set("a", 5).GetSlot(), 1u);
    EXPECT_EQ(m.Find("a").Get()->value, 5);
    EXPECT_EQ(m.GetCount(), 1u);

    // Set from the entry it replaces.
    VeHashMap<VeString, VeString> names;
    names.Insert("key", "a value long enough to live on the heap");
    auto* e = names.Find("key").Get();
    names.Set(e->key, e->value);
    e = names.Find("key").Get();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->value.GetText(), "a value long enough to live on the heap");
}

TEST(HashMap, ErasedSlotsAreReusedAndPassed)
{
    IntMap m;
    m.Insert("a", 1);
    m.Insert("q", 2); // 113: slot 1 is taken, steps by 227 mod 8 = 3
    EXPECT_EQ(SlotOf(m, "q"), 4u);
    EXPECT_TRUE(m.Erase("a"));
    EXPECT_FALSE(m.Erase("a"));
    EXPECT_EQ(m.GetDeletedCount(), 1u);
    EXPECT_EQ(m.GetSlotState(1), 2);

    // A search walks past the deleted slot; the existing key is found, not doubled.
    bool inserted = true;
    EXPECT_EQ(m.Insert("q", 9, &inserted).GetSlot(), 4u);
    EXPECT_FALSE(inserted);

    // A new key whose sequence passes the deleted slot takes it.
    EXPECT_EQ(m.Insert("i", 3).GetSlot(), 1u);
    EXPECT_EQ(m.GetDeletedCount(), 1u);
    EXPECT_EQ(m.GetCount(), 2u);
}

TEST(HashMap, FourthErasureRebuildsAtTheSameSize)
{
    IntMap m;
    m.Insert("a", 1);
    m.Insert("q", 2);
    EXPECT_EQ(SlotOf(m, "q"), 4u);
    m.Erase("a");
    m.Insert("b", 0);
    m.Erase("b");
    m.Insert("c", 0);
    m.Erase(m.Find("c"));
    EXPECT_EQ(m.GetDeletedCount(), 3u);
    EXPECT_EQ(SlotOf(m, "q"), 4u);
    m.Insert("d", 0);
    m.Erase("d");

    EXPECT_EQ(m.GetCapacity(), 8u);
    EXPECT_EQ(m.GetDeletedCount(), 0u);
    EXPECT_EQ(m.GetCount(), 1u);
    EXPECT_EQ(SlotOf(m, "q"), 1u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(m.GetSlotState(i), i == 1 ? 1 : 0) << i;
}

TEST(HashMap, IndexingAndIteration)
{
    IntMap m;
    EXPECT_EQ(m.Begin().Get(), nullptr);
    EXPECT_EQ(m.Find("x"), m.End());

    m["x"] += 4;
    EXPECT_EQ(m.GetCount(), 1u);
    EXPECT_EQ(m["x"], 4);
    EXPECT_EQ(m.GetCount(), 1u);

    m.Insert("ab", 0); // slot 7
    auto it = m.Begin();
    EXPECT_STREQ(it.Get()->key.GetText(), "x"); // 120: slot 0
    EXPECT_EQ(it.GetSlot(), 0u);
    it.Next();
    EXPECT_EQ(it.GetSlot(), 7u);
    EXPECT_STREQ(it.Next()->key.GetText(), "ab");
    EXPECT_EQ(it, m.End());
    EXPECT_EQ(it.Get(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(HashMap, TextAndDigestKeys)
{
    // Text keys compare by characters; the map keeps the caller's pointer.
    VeHashMap<const char*, int> texts;
    char first[] = "name";
    char second[] = "name";
    texts.Insert(first, 1);
    auto it = texts.Find(second);
    ASSERT_NE(it, texts.End());
    EXPECT_EQ(it.Get()->key, first);

    VeHashMap<VeMD5Hash, int> digests;
    VeMD5Hash a, b;
    VeMD5Hash::Compute("abc", 3, a);
    VeMD5Hash::Compute("abc", 3, b);
    digests.Insert(a, 7);
    EXPECT_EQ(digests.Find(b).Get()->value, 7);
    VeMD5Hash::Compute("abd", 3, b);
    EXPECT_EQ(digests.Find(b), digests.End());
}

TEST(HashMap, CopyKeepsTheSlotOrder)
{
    IntMap m;
    for (const char* k : {"q", "a", "ab", "zz"})
        m.Insert(k, 1);
    m.Erase("zz");
    IntMap copy(m);
    EXPECT_EQ(Walk(copy), Walk(m));
    EXPECT_EQ(copy.GetDeletedCount(), 1u);
    copy["a"] = 5;
    EXPECT_EQ(m["a"], 1);
    m = copy;
    EXPECT_EQ(m["a"], 5);
}

namespace
{

typedef VeHashMap<const void*, int, VePointerHash> PointerMap;

const void* Address(uint64_t value)
{
    return (const void*)(uintptr_t)value;
}

std::vector<uint64_t> WalkAddresses(const PointerMap& m)
{
    std::vector<uint64_t> keys;
    auto it = m.Begin();
    while (auto* e = it.Next())
        keys.push_back((uint64_t)(uintptr_t)e->key);
    return keys;
}

} // namespace

TEST(HashMap, PointerKeysProbeByTheirAddress)
{
    // The keys are never dereferenced: small integers serve as addresses.
    PointerMap m;
    for (uint64_t a : {1, 9, 2, 5})
        m.Insert(Address(a), (int)a);
    // 9 meets 1 at slot 1 and steps 2 * 9 + 1 = 19 = 3 (mod 8) to slot 4.
    EXPECT_EQ(m.Find(Address(9)).GetSlot(), 4u);
    EXPECT_EQ(WalkAddresses(m), (std::vector<uint64_t>{1, 2, 9, 5}));

    // At the load limit the map grows to 16 first: 9 and 5 move to their own
    // slots, and 17 meets 1 and steps 35 = 3 (mod 16) to slot 4.
    m.Insert(Address(17), 17);
    EXPECT_EQ(m.GetCapacity(), 16u);
    EXPECT_EQ(WalkAddresses(m), (std::vector<uint64_t>{1, 2, 17, 5, 9}));
    EXPECT_EQ(m.Find(Address(17)).Get()->value, 17);
    EXPECT_EQ(m.Find(Address(3)), m.End());

    // Null is a key like any other.
    m.Insert(nullptr, -1);
    EXPECT_EQ(m.Find(nullptr).GetSlot(), 0u);
}

TEST(HashMap, PointerKeysDifferingAboveThirtyTwoBitsAreTwoKeys)
{
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "addresses have 32 bits";
    PointerMap m;
    const uint64_t high = 1ull << 32;
    m.Insert(Address(1), 1);
    m.Insert(Address(high + 1), 2);
    EXPECT_EQ(VePointerHash()(Address(high + 1)), 1u);
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(m.Find(Address(1)).Get()->value, 1);
    EXPECT_EQ(m.Find(Address(high + 1)).Get()->value, 2);
    // Same hash, so the second probes on from slot 1 by 2 * 1 + 1.
    EXPECT_EQ(m.Find(Address(high + 1)).GetSlot(), 4u);
}
