/*
 * Checks growth, shrinking, copying and element lifetime in the array, the linking of nodes in the
 * list, and the find function they share. Array tests look at the whole capacity and not just the
 * count, since slots past the count hold constructed elements too. The instance counter in Tracked
 * and the counts of counted pointers show when elements come and go. Several tests hand a
 * container one of its own elements, because growth, shifting or erasing can destroy that value in
 * the middle of the operation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/VeArray.h"
#include "foundation/VeList.h"

namespace {

// Counts live instances, and carries a heap value so that reading a destroyed
// instance shows (and the sanitizer build reports it).
struct Tracked
{
    // Goes up in the constructors and down in the destructor, so it equals the instances alive;
    // tests set it to 0 before they create any.
    static int live;

    Tracked() : value(new int(0)) { ++live; }
    Tracked(int v) : value(new int(v)) { ++live; }
    Tracked(const Tracked& o) : value(new int(*o.value)) { ++live; }
    // Assignment writes into the existing heap block and leaves live alone, since no instance
    // comes or goes.
    Tracked& operator=(const Tracked& o)
    {
        *value = *o.value;
        return *this;
    }
    ~Tracked()
    {
        *value = -1;
        delete value;
        --live;
    }
    bool operator==(const Tracked& o) const { return *value == *o.value; }
    int Get() const { return *value; }

    int* value;
};
int Tracked::live = 0;

// All capacity slots, so that values beyond the count are checked too.
std::vector<int> Slots(const VeArray<int>& a)
{
    // Reading past the count works because the array constructs its slots up to the capacity.
    // Without storage the range is empty and so is the result.
    return std::vector<int>(a.GetData(), a.GetData() + a.GetCapacity());
}

// Doubling decides the capacity: Pushed(3) has 4 slots and Pushed(5) has 8, with 0 in the unused
// ones.
VeArray<int> Pushed(int n)
{
    VeArray<int> a;
    for (int i = 1; i <= n; ++i)
        a.PushBack(i);
    return a;
}

TEST(VeArray, PushBackDoublesCapacity)
{
    VeArray<int> a;
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.GetData(), nullptr);
    // Pushes 1, 2, 3, 5 and 9 find the array full and allocate; the others use the room left.
    const uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i)
    {
        a.PushBack(static_cast<int>(i) + 1);
        EXPECT_EQ(a.GetCount(), i + 1);
        EXPECT_EQ(a.GetCapacity(), expected[i]) << "after push " << i + 1;
    }
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], static_cast<int>(i) + 1);
}

struct ArrayCase
{
    const char* name;
    std::function<VeArray<int>()> build;
    uint32_t count;
    std::vector<int> slots; // every capacity slot
};

TEST(VeArray, CapacityAndSlotTable)
{
    // Removal halves the capacity once the count falls below a quarter of it: with 8 slots a count
    // of 2 stays and 1 gives 4 slots, and with 4 slots a count of 0 gives 2. Arrays of 1 or 2
    // slots keep their capacity even when empty. PushBack doubles, but an Insert that lacks room
    // grows to just the size it needs, such as 2 + 3 = 5.
    const ArrayCase cases[] = {
        {"fresh storage is zero-filled", [] { VeArray<int> a; a.Reserve(3); return a; }, 0, {0, 0, 0}},
        {"capacity 8 count 3: popping to 2 keeps 8",
         [] { VeArray<int> a = Pushed(5); a.PopBack(); a.PopBack(); a.PopBack(); return a; }, 2,
         {1, 2, 3, 4, 5, 0, 0, 0}},
        {"second pop below a quarter halves",
         [] { VeArray<int> a = Pushed(5); for (int i = 0; i < 4; ++i) a.PopBack(); return a; }, 1, {1, 0, 0, 0}},
        {"capacity 4 shrinks to 2 at count 0",
         [] { VeArray<int> a = Pushed(3); for (int i = 0; i < 3; ++i) a.PopBack(); return a; }, 0, {0, 0}},
        {"capacity 2 never shrinks", [] { VeArray<int> a = Pushed(2); a.PopBack(); a.PopBack(); return a; }, 0,
         {1, 2}},
        {"capacity 1 never shrinks", [] { VeArray<int> a = Pushed(1); a.PopBack(); a.PopBack(); return a; }, 0,
         {1}},
        {"erase shrinks like pop",
         [] { VeArray<int> a = Pushed(5); for (int i = 0; i < 4; ++i) a.Erase(a.Begin()); return a; }, 1,
         {5, 0, 0, 0}},
        {"insert 3 at 1 into a full array grows to exactly 5",
         [] { VeArray<int> a = Pushed(2); a.Insert(a.Begin() + 1, 3, 9); return a; }, 5, {1, 9, 9, 9, 2}},
        {"insert that exactly fills keeps the capacity",
         [] { VeArray<int> a = Pushed(3); a.Insert(a.Begin(), 1, 7); return a; }, 4, {7, 1, 2, 3}},
        {"insert with room does not grow",
         [] { VeArray<int> a = Pushed(5); a.Insert(a.End(), 2, 6); return a; }, 7, {1, 2, 3, 4, 5, 6, 6, 0}},
        {"insert of none changes nothing", [] { VeArray<int> a = Pushed(2); a.Insert(a.Begin(), 0, 5); return a; },
         2, {1, 2}},
        {"insert into an empty array", [] { VeArray<int> a; a.Insert(a.Begin(), 2, 4); return a; }, 2, {4, 4}},
        {"reserve smaller without keep", [] { VeArray<int> a = Pushed(5); a.Reserve(2, false); return a; }, 2,
         {0, 0}},
        {"reserve smaller with keep", [] { VeArray<int> a = Pushed(5); a.Reserve(2, true); return a; }, 2, {1, 2}},
        {"reserve to the capacity keeps everything", [] { VeArray<int> a = Pushed(3); a.Reserve(4, false); return a; },
         3, {1, 2, 3, 0}},
        {"reserve 0 drops the storage", [] { VeArray<int> a = Pushed(3); a.Reserve(0); return a; }, 0, {}},
        {"copy keeps capacity and the slots beyond the count",
         [] { VeArray<int> a = Pushed(5); a.PopBack(); a.PopBack(); a.PopBack(); VeArray<int> b(a); return b; }, 2,
         {1, 2, 3, 4, 5, 0, 0, 0}},
        {"assignment takes the source capacity",
         [] { VeArray<int> a = Pushed(2); VeArray<int> b = Pushed(7); b = a; return b; }, 2, {1, 2}},
        {"assigning an array without storage empties the target",
         [] { VeArray<int> a; VeArray<int> b = Pushed(3); b.CopyFrom(a); return b; }, 0, {}},
        {"shift up", [] { VeArray<int> a = Pushed(3); a.ShiftItems(1, 1); return a; }, 3, {1, 2, 2, 3}},
        {"shift down", [] { VeArray<int> a = Pushed(4); a.ShiftItems(-2, 2); return a; }, 4, {3, 4, 3, 4}},
    };
    for (const ArrayCase& c : cases)
    {
        // Popped values stay in their slots until the storage is replaced. So the case that keeps
        // 8 slots still shows 3, 4 and 5, while the one that halves copies just the live element
        // and shows 1, 0, 0, 0.
        VeArray<int> a = c.build();
        // ShiftItems takes a distance and a start index and leaves the count alone: shifting 1, 2,
        // 3 up by 1 from index 1 gives 1, 2, 2, 3, with the last 3 beyond the count.
        EXPECT_EQ(a.GetCount(), c.count) << c.name;
        EXPECT_EQ(a.GetCapacity(), c.slots.size()) << c.name;
        EXPECT_EQ(Slots(a), c.slots) << c.name;
        if (c.slots.empty())
        {
            EXPECT_EQ(a.GetData(), nullptr) << c.name;
        }
    }
}

TEST(VeArray, EraseReturnsSameIndexInNewStorage)
{
    VeArray<int> a = Pushed(3);
    int* p = a.Erase(a.Begin());
    EXPECT_EQ(p, a.Begin());
    EXPECT_EQ(*p, 2);
    EXPECT_EQ(a.GetCount(), 2u);

    // The erase that shrinks returns a position in the new storage.
    VeArray<int> b = Pushed(4);
    // With 16 slots the erase drops the count to 3, below the quarter of 4, so the storage is
    // halved to 8 and a pointer into the old block would dangle.
    b.Reserve(16);
    p = b.Erase(b.Begin() + 1);
    EXPECT_EQ(b.GetCapacity(), 8u);
    EXPECT_EQ(p, b.Begin() + 1);
    EXPECT_EQ(*p, 3);
}

TEST(VeArray, ShiftItemsOnEmptyArrayFails)
{
    VeArray<int> a;
    EXPECT_FALSE(a.ShiftItems(1, 0));
    // Spare capacity makes no difference, as a count of 0 leaves nothing to move.
    a.Reserve(4);
    EXPECT_FALSE(a.ShiftItems(1, 0));
}

TEST(VeArray, ClassElementsAreAlwaysValid)
{
    Tracked::live = 0;
    {
        VeArray<Tracked> a;
        for (int i = 1; i <= 5; ++i)
        {
            // The temporary is gone when the statement ends, so live counts just the array's
            // slots, used and spare: 8 after the fifth push.
            a.PushBack(Tracked(i));
            EXPECT_EQ(Tracked::live, static_cast<int>(a.GetCapacity()));
        }
        for (uint32_t i = a.GetCount(); i < a.GetCapacity(); ++i)
            EXPECT_EQ(a[i].Get(), 0);

        // Nine elements do not fit in 8 slots, so the storage grows to exactly 9, and the 3 moves
        // from index 2 to index 6.
        a.Insert(a.Begin() + 2, 4, Tracked(7));
        EXPECT_EQ(a.GetCapacity(), 9u);
        EXPECT_EQ(Tracked::live, 9);
        EXPECT_EQ(a[6].Get(), 3);

        VeArray<Tracked> copy(a);
        EXPECT_EQ(Tracked::live, 18);
        // Dropping the contents leaves two default elements. Assigning this copy to a then cuts a
        // from 9 slots to 2, which makes 2 + 2 = 4 instances.
        copy.Reserve(2, false);
        EXPECT_EQ(copy[0].Get(), 0);
        a = copy;
        EXPECT_EQ(Tracked::live, 4);

        // Popping destroys no element here, since a capacity of 2 does not shrink; the two slots
        // go when Clear frees the storage.
        while (!copy.IsEmpty())
            copy.PopBack();
        EXPECT_EQ(Tracked::live, 4);
        copy.Clear();
        EXPECT_EQ(Tracked::live, 2);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// A value that is an element of the array itself survives the growth or
// shift that the operation causes.
TEST(VeArray, ValueFromSameArray)
{
    Tracked::live = 0;
    {
        VeArray<Tracked> a;
        a.PushBack(Tracked(1));
        a.PushBack(Tracked(2));
        a.PushBack(a[0]); // grows 2 -> 4
        EXPECT_EQ(a[2].Get(), 1);
        a.PushBack(a[1]); // room left
        EXPECT_EQ(a[3].Get(), 2);

        a.Insert(a.Begin(), 2, a[3]); // grows to exactly 6
        ASSERT_EQ(a.GetCount(), 6u);
        const int grown[] = {2, 2, 1, 2, 1, 2};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(a[i].Get(), grown[i]) << i;

        a.Reserve(16);
        a[5] = Tracked(8);
        // After the shift by 2 the slot of a[5] holds the old a[3], which is 2, so the 8 has to be
        // taken before anything moves.
        a.Insert(a.Begin(), 2, a[5]); // the shift overwrites the value's slot
        const int shifted[] = {8, 8, 2, 2, 1, 2, 1, 8};
        ASSERT_EQ(a.GetCount(), 8u);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(a[i].Get(), shifted[i]) << i;
    }
    EXPECT_EQ(Tracked::live, 0);

    VeArray<int> b;
    b.PushBack(5);
    b.PushBack(b[0]);
    b.PushBack(b[1]);
    EXPECT_EQ(Slots(b), (std::vector<int>{5, 5, 5, 0}));
}

TEST(VeArray, CountedPointerElements)
{
    VeCountedPtr<int> p(new int(3));
    {
        VeArray<VeCountedPtr<int>> a;
        for (int i = 0; i < 5; ++i)
            a.PushBack(p);
        EXPECT_EQ(p.GetCount(), 6);
        // Erase and PopBack each leave a handle behind in the slot they vacate, so five slots and
        // p still make 6. Reserve(3) carries over the 3 live handles and frees the old block,
        // which leaves 3 + 1 = 4.
        a.Erase(a.Begin());
        a.PopBack();
        // Vacated slots keep their handles until the storage goes.
        EXPECT_EQ(p.GetCount(), 6);
        a.Reserve(3);
        EXPECT_EQ(p.GetCount(), 4);
        EXPECT_EQ(VeFind(a.Begin(), a.End(), p), a.Begin());
    }
    EXPECT_TRUE(p.unique());
}

TEST(VeArray, Find)
{
    VeArray<int> a = Pushed(4);
    a.PushBack(2);
    EXPECT_EQ(VeFind(a.Begin(), a.End(), 2), a.Begin() + 1);
    EXPECT_EQ(VeFind(a.Begin(), a.End(), 9), a.End());
    // An empty range yields its end, although the element at that position is a match.
    EXPECT_EQ(VeFind(a.Begin() + 1, a.Begin() + 1, 2), a.Begin() + 1);
    VeArray<int> empty;
    EXPECT_EQ(VeFind(empty.Begin(), empty.End(), 0), empty.End());
}

TEST(VeArray, OversizedStorageEndsTheProcess)
{
    // 2^30 ints are 4 GiB: the byte size no longer fits 32 bits.
    EXPECT_EXIT(
        {
            VeArray<int> a;
            a.Reserve(0x40000000u, false);
        },
        ::testing::ExitedWithCode(1), "OUT OF MEMORY! ABORTING.");
}

TEST(VeStringArray, SlotsAreEmptyStringsAndOwnElementsSurviveGrowth)
{
    VeStringArray a;
    a.PushBack("alpha");
    a.PushBack("beta");
    a.PushBack(a[0]); // grows 2 -> 4, freeing the block that held a[0]
    // The value lies in the block being replaced, so beta must outlast it until both copies are
    // made.
    a.Insert(a.Begin(), 2, a[1]); // grows to exactly 5
    const char* expected[] = {"beta", "beta", "alpha", "beta", "alpha"};
    ASSERT_EQ(a.GetCount(), 5u);
    EXPECT_EQ(a.GetCapacity(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(a[i].GetText(), expected[i]) << i;

    a.Reserve(8);
    for (uint32_t i = 5; i < 8; ++i)
        EXPECT_EQ(a[i].GetLength(), 0) << i;

    VeStringArray copy(a);
    copy[0] = "changed";
    EXPECT_STREQ(a[0].GetText(), "beta");
    EXPECT_EQ(copy.GetCapacity(), 8u);
    EXPECT_EQ(VeFind(copy.Begin(), copy.End(), VeString("alpha")), copy.Begin() + 2);
}

TEST(VeStringList, RemoveAndFindByEquality)
{
    VeStringList l;
    for (const char* t : {"a", "x", "a"})
        l.PushBack(t);
    EXPECT_STREQ(VeFind(l.Begin(), l.End(), VeString("x"))->GetText(), "x");
    // The argument is the value of the first node, which is itself erased, and must still match
    // the last entry after that.
    l.RemoveAll(l.GetFirst()->value);
    ASSERT_EQ(l.GetCount(), 1u);
    EXPECT_STREQ(l.GetFirst()->value.GetText(), "x");
}

std::vector<int> Values(const VeList<int>& l)
{
    std::vector<int> v;
    for (int x : l)
        v.push_back(x);
    return v;
}

VeList<int> ListOf(std::initializer_list<int> values)
{
    VeList<int> l;
    for (int v : values)
        l.PushBack(v);
    return l;
}

TEST(VeList, PushEraseKeepLinksAndOrder)
{
    VeList<int> l = ListOf({1, 2, 3});
    EXPECT_EQ(l.GetCount(), 3u);
    VeListNode<int>* b = l.GetFirst()->next;
    EXPECT_EQ(b->owner, &l);
    VeListNode<int>* next = l.Erase(b);
    EXPECT_EQ(next, l.GetLast());
    EXPECT_EQ(next->value, 3);
    EXPECT_EQ(next->prev, l.GetFirst());
    EXPECT_EQ(Values(l), (std::vector<int>{1, 3}));

    // The last node has no successor, so the result is null and the list's last pointer steps
    // back.
    EXPECT_EQ(l.Erase(l.GetLast()), nullptr);
    EXPECT_EQ(l.GetLast(), l.GetFirst());
    EXPECT_EQ(l.GetFirst()->next, nullptr);
    EXPECT_EQ(l.Erase(l.GetFirst()), nullptr);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetFirst(), nullptr);
    EXPECT_EQ(l.GetLast(), nullptr);
    EXPECT_TRUE(l.Begin() == l.End());

    // Pushing into a list that was emptied shows that no stale end pointer is left to link to.
    l.PushBack(4);
    EXPECT_EQ(l.GetFirst(), l.GetLast());
    EXPECT_EQ(l.GetFirst()->prev, nullptr);
}

TEST(VeList, RemoveAll)
{
    VeList<int> l = ListOf({1, 9, 1, 1});
    l.RemoveAll(1);
    EXPECT_EQ(Values(l), std::vector<int>{9});
    EXPECT_EQ(l.GetCount(), 1u);
    EXPECT_EQ(l.GetFirst(), l.GetLast());

    // The value may be that of a node being erased.
    Tracked::live = 0;
    {
        VeList<Tracked> t;
        for (int v : {5, 6, 5, 5})
            t.PushBack(Tracked(v));
        t.RemoveAll(t.GetFirst()->value);
        ASSERT_EQ(t.GetCount(), 1u);
        EXPECT_EQ(t.GetFirst()->value.Get(), 6);
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(VeList, CopyAppendAndClear)
{
    VeList<int> l = ListOf({1, 2});
    VeList<int> copy(l);
    copy.PushBack(3);
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2}));
    l.Append(copy);
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 1, 2, 3}));
    // Appending a list to itself has to stop at the old end, since following the growing chain
    // would not finish. Five values become ten.
    l.Append(l);
    EXPECT_EQ(l.GetCount(), 10u);
    copy = l;
    EXPECT_EQ(Values(copy), Values(l));
    l.Clear();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetFirst(), nullptr);

    Tracked::live = 0;
    {
        VeList<Tracked> t;
        t.PushBack(Tracked(1));
        t.PushBack(Tracked(2));
        VeList<Tracked> u(t);
        EXPECT_EQ(Tracked::live, 4);
        // The copy has nodes of its own, so this lowers live from 4 to 3 and leaves t whole.
        u.Erase(u.GetFirst());
        EXPECT_EQ(Tracked::live, 3);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(VeList, IteratorsAndFind)
{
    VeList<int> l = ListOf({4, 5, 4});
    VeList<int>::Iterator it = l.Begin();
    VeList<int>::Iterator old = it++;
    EXPECT_EQ(*old, 4);
    EXPECT_EQ(*it, 5);
    EXPECT_EQ(it.GetList(), &l);

    EXPECT_EQ(VeFind(l.Begin(), l.End(), 4).GetNode(), l.GetFirst());
    EXPECT_EQ(VeFind(l.Begin(), l.End(), 5).GetNode(), l.GetFirst()->next);
    EXPECT_TRUE(VeFind(l.Begin(), l.End(), 7) == l.End());
    EXPECT_TRUE(VeFind(l.End(), l.End(), 4) == l.End());

    const VeList<int>& cl = l;
    EXPECT_EQ(VeFind(cl.Begin(), cl.End(), 4).GetNode(), l.GetFirst());

    // Pointer values compare by identity.
    int a = 1, b = 1;
    VeList<int*> pointers;
    pointers.PushBack(&a);
    pointers.PushBack(&b);
    // Both ints are 1, so a comparison of the pointed-to values would stop at a.
    EXPECT_EQ(*VeFind(pointers.Begin(), pointers.End(), &b), &b);

    // The iterator form of Erase returns the following position, from which a loop can go on
    // although the erased node is gone.
    VeList<int>::Iterator after = l.Erase(l.Begin());
    EXPECT_EQ(*after, 5);
}

} // namespace
