/*
 * Checks a reference-counted handle: when it deletes its object, and when it tells an owner that
 * the owner's handle is the last one left. Handles to one object share a block that holds the
 * count. RecordingOwner plays a cache that answers the call by dropping its entry, which takes the
 * count from 1 to 0 and deletes the object inside the call. The destruction counters are reset
 * before each test and show the moment of deletion.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/VeCountedPtr.h"

namespace {

int g_destroyed = 0;

struct Thing
{
    explicit Thing(int id_ = 0) : id(id_) {}
    // Virtual, so that deletion through a base handle also runs the derived destructor. The child
    // handle is released after this body, so one deletion can set off another.
    virtual ~Thing() { ++g_destroyed; }
    int id;
    VeCountedPtr<Thing> child;
};

struct SpecialThing : Thing
{
    explicit SpecialThing(int id_) : Thing(id_) {}
    ~SpecialThing() override { ++specialDestroyed; }
    static int specialDestroyed;
};
int SpecialThing::specialDestroyed = 0;

// A cache that holds one handle per object and drops the entry when told that
// nobody else holds the object any more.
struct RecordingOwner : VeSharedObjectOwner<Thing>
{
    void ReleaseSharedObject(Thing* object) override
    {
        calls.push_back(object->id);
        // The count is 1 because the outside handle has already let go. The object must be in the
        // cache, as operator[] would add an empty entry for an unknown id.
        countAtCall.push_back(cache[object->id].GetCount());
        int before = g_destroyed;
        // Erasing destroys the last handle and the object with it, so object must not be used
        // after that.
        if (!declining)
            cache.erase(object->id);
        deletedDuringCall.push_back(g_destroyed > before);
    }

    VeCountedPtr<Thing> Make(int id)
    {
        cache[id] = VeCountedPtr<Thing>(new Thing(id), this);
        return cache[id];
    }

    std::map<int, VeCountedPtr<Thing>> cache;
    std::vector<int> calls;
    std::vector<int> countAtCall;
    std::vector<bool> deletedDuringCall;
    bool declining = false;
};

class CountedPtrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        SpecialThing::specialDestroyed = 0;
    }
};

TEST_F(CountedPtrTest, EmptyHandles)
{
    VeCountedPtr<Thing> fromNull(nullptr);
    VeCountedPtr<Thing> byDefault;
    VeCountedPtr<Thing> null = VeCountedPtr<Thing>::Null();
    for (const VeCountedPtr<Thing>* p : {&fromNull, &byDefault, &null})
    {
        EXPECT_FALSE(p->IsValid());
        EXPECT_EQ(p->get(), nullptr);
        // An empty handle counts as unique although its count is 0, so unique does not imply
        // valid.
        EXPECT_TRUE(p->unique());
        EXPECT_EQ(p->GetCount(), 0);
    }
    VeCountedPtr<Thing> copy(fromNull);
    copy = null;
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(CountedPtrTest, CopiesWithoutOwnerDeleteOnLastRelease)
{
    VeCountedPtr<Thing>* a = new VeCountedPtr<Thing>(new Thing(1));
    EXPECT_TRUE(a->unique());
    EXPECT_TRUE(a->IsValid());
    VeCountedPtr<Thing>* b = new VeCountedPtr<Thing>(*a);
    EXPECT_FALSE(a->unique());
    EXPECT_EQ(b->get(), a->get());
    EXPECT_EQ((*b)->id, 1);
    delete a;
    EXPECT_EQ(b->GetCount(), 1);
    EXPECT_TRUE(b->unique());
    EXPECT_EQ(g_destroyed, 0);
    delete b;
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(CountedPtrTest, OwnerIsToldWhenOnlyItsHandleRemains)
{
    RecordingOwner owner;
    // The cache, first and second make 3. Deleting first leaves 2 and causes no call; deleting
    // second leaves 1, and the owner is told.
    VeCountedPtr<Thing>* first = new VeCountedPtr<Thing>(owner.Make(7));
    VeCountedPtr<Thing>* second = new VeCountedPtr<Thing>(*first);
    EXPECT_EQ(first->GetCount(), 3);

    delete first;
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(second->GetCount(), 2);

    delete second;
    ASSERT_EQ(owner.calls, std::vector<int>{7});
    EXPECT_EQ(owner.countAtCall, std::vector<int>{1});
    EXPECT_EQ(owner.deletedDuringCall, std::vector<bool>{true});
    EXPECT_TRUE(owner.cache.empty());
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(CountedPtrTest, ShortLivedCopyOfCacheHandleEvicts)
{
    RecordingOwner owner;
    owner.Make(3);
    {
        VeCountedPtr<Thing> peek = owner.cache[3];
    }
    EXPECT_EQ(owner.calls, std::vector<int>{3});
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(CountedPtrTest, DecliningOwnerKeepsObjectAlive)
{
    RecordingOwner owner;
    owner.declining = true;
    // The returned handle is discarded at once, which takes the count from 2 to 1 and causes the
    // one call. The later clear takes it from 1 to 0 and deletes the object without another call.
    owner.Make(4);
    EXPECT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.cache[4].GetCount(), 1);
    EXPECT_EQ(g_destroyed, 0);
    owner.cache.clear();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(owner.calls.size(), 1u);
}

TEST_F(CountedPtrTest, AssigningWithinOneBlockChangesNothing)
{
    RecordingOwner owner;
    // Handles are declared after the owner, so they are destroyed before it and their release can
    // still call it.
    VeCountedPtr<Thing> a = owner.Make(1);
    VeCountedPtr<Thing> b = a;
    const VeCountedPtr<Thing>& self = a;
    a = self;
    a = b;
    b = a;
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(CountedPtrTest, AssignmentMovesCountsBetweenBlocks)
{
    RecordingOwner owner;
    VeCountedPtr<Thing> a = owner.Make(1);
    VeCountedPtr<Thing> b = owner.Make(2);
    // Object 1 falls from 2 handles to 1 and is evicted, while object 2 rises from 2 to 3: the
    // cache, a and b.
    a = b;
    EXPECT_EQ(owner.calls, std::vector<int>{1});
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(g_destroyed, 1);
}

// The source of an assignment may live inside the object that releasing the
// target's block deletes.
TEST_F(CountedPtrTest, AssignFromMemberOfObjectBeingDeleted)
{
    VeCountedPtr<Thing> a(new Thing(1));
    a->child = VeCountedPtr<Thing>(new Thing(2));
    // Thing 2 has to gain its new handle before Thing 1 is released, because deleting Thing 1
    // destroys child, the source of this assignment.
    a = a->child;
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a->id, 2);
    EXPECT_TRUE(a.unique());
    EXPECT_EQ(g_destroyed, 1);
}

// ... or inside a cache entry that the owner erases when it is told.
TEST_F(CountedPtrTest, AssignFromMemberOfEvictedCacheEntry)
{
    RecordingOwner owner;
    VeCountedPtr<Thing> a = owner.Make(1);
    a->child = VeCountedPtr<Thing>(new Thing(2));
    a = a->child;
    EXPECT_EQ(owner.calls, std::vector<int>{1});
    EXPECT_EQ(owner.deletedDuringCall, std::vector<bool>{true});
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a->id, 2);
    EXPECT_TRUE(a.unique());
}

TEST_F(CountedPtrTest, RelatedTypesShareOneBlock)
{
    RecordingOwner owner;
    {
        VeCountedPtr<SpecialThing> special(new SpecialThing(5));
        VeCountedPtr<Thing> base = special;
        EXPECT_EQ(special.GetCount(), 2);
        EXPECT_TRUE(base == special);
        VeCountedPtr<SpecialThing> back = VeCountedPtr<SpecialThing>::StaticCast(base);
        EXPECT_EQ(back.get(), special.get());
        EXPECT_EQ(base.GetCount(), 3);
    }
    EXPECT_EQ(SpecialThing::specialDestroyed, 1);
    EXPECT_EQ(g_destroyed, 1);

    // The owner of the base type is told when a derived-typed handle goes.
    owner.cache[6] = VeCountedPtr<Thing>(new SpecialThing(6), &owner);
    {
        // The cast handle joins the existing count and owner, so its end takes the count from 2 to
        // 1 and reaches the owner of the base type.
        VeCountedPtr<SpecialThing> outside = VeCountedPtr<SpecialThing>::StaticCast(owner.cache[6]);
        EXPECT_EQ(outside->id, 6);
    }
    EXPECT_EQ(owner.calls, std::vector<int>{6});
    EXPECT_EQ(SpecialThing::specialDestroyed, 2);
    EXPECT_EQ(g_destroyed, 2);
}

} // namespace
