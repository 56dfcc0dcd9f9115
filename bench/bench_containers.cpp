// VeArray and VeList against the standard containers. Built twice:
// bench_containers registers the Velko side (the engine's counting allocator),
// bench_containers_peers (VE_BENCH_PEERS) the standard containers on the
// system's allocator.
#include <benchmark/benchmark.h>

#include <list>
#include <vector>

#include "foundation/VeArray.h"
#include "foundation/VeList.h"

namespace {

// Each pair runs one loop over the container; these overloads give each
// container's own spelling of the operations it uses (inline: each build
// uses only its side of them).
inline void Push(VeArray<int>& a, int v) { a.PushBack(v); }
inline void Push(std::vector<int>& a, int v) { a.push_back(v); }
inline void Push(VeList<int>& l, int v) { l.PushBack(v); }
inline void Push(std::list<int>& l, int v) { l.push_back(v); }

inline bool Empty(const VeArray<int>& a) { return a.IsEmpty(); }
inline bool Empty(const std::vector<int>& a) { return a.empty(); }
inline bool Empty(const VeList<int>& l) { return l.IsEmpty(); }
inline bool Empty(const std::list<int>& l) { return l.empty(); }

inline void EraseMiddle(VeArray<int>& a) { a.Erase(a.Begin() + a.GetCount() / 2); }
inline void EraseMiddle(std::vector<int>& a) { a.erase(a.begin() + a.size() / 2); }

inline int& Back(VeArray<int>& a) { return a.Back(); }
inline int& Back(std::vector<int>& a) { return a.back(); }
inline void PopBack(VeArray<int>& a) { a.PopBack(); }
inline void PopBack(std::vector<int>& a) { a.pop_back(); }

// A list position: a node for VeList, an iterator for std::list.
inline VeListNode<int>* First(VeList<int>& l) { return l.GetFirst(); }
inline std::list<int>::iterator First(std::list<int>& l) { return l.begin(); }
inline bool AtEnd(const VeList<int>&, VeListNode<int>* node) { return !node; }
inline bool AtEnd(const std::list<int>& l, std::list<int>::iterator it) { return it == l.end(); }
inline VeListNode<int>* Next(VeListNode<int>* node) { return node->next; }
inline std::list<int>::iterator Next(std::list<int>::iterator it) { return ++it; }
inline VeListNode<int>* Erase(VeList<int>& l, VeListNode<int>* node) { return l.Erase(node); }
inline std::list<int>::iterator Erase(std::list<int>& l, std::list<int>::iterator it) { return l.erase(it); }

// Keeps the container's contents observable so the work is not dropped.
inline void Keep(VeArray<int>& a) { benchmark::DoNotOptimize(a.GetData()); }
inline void Keep(std::vector<int>& a) { benchmark::DoNotOptimize(a.data()); }
inline void Keep(VeList<int>& l) { benchmark::DoNotOptimize(l.GetFirst()); }
inline void Keep(std::list<int>& l) { benchmark::DoNotOptimize(&l); }

// Appending n ints to a fresh container, then dropping it.
template <class C>
void Append(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        C c;
        for (int i = 0; i < n; ++i)
            Push(c, i);
        Keep(c);
    }
}

// Filling n ints, then erasing from the middle until empty.
template <class C>
void ArrayErase(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        C a;
        for (int i = 0; i < n; ++i)
            Push(a, i);
        while (!Empty(a))
            EraseMiddle(a);
        Keep(a);
    }
}

// Reading and popping the last element until empty; the array shrinks as it
// goes.
template <class C>
void ArrayPop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        C a;
        for (int i = 0; i < n; ++i)
            Push(a, i);
        while (!Empty(a))
        {
            benchmark::DoNotOptimize(Back(a));
            PopBack(a);
        }
        Keep(a);
    }
}

// Filling n ints, erasing every other node in one pass, then the rest.
template <class C>
void ListErase(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        C l;
        for (int i = 0; i < n; ++i)
            Push(l, i);
        for (auto pos = First(l); !AtEnd(l, pos);)
        {
            pos = Erase(l, pos);
            if (!AtEnd(l, pos))
                pos = Next(pos);
        }
        while (!Empty(l))
            Erase(l, First(l));
        Keep(l);
    }
}

} // namespace

#ifndef VE_BENCH_PEERS
BENCHMARK(Append<VeArray<int>>)->Name("ArrayPush/Velko")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(ArrayErase<VeArray<int>>)->Name("ArrayErase/Velko")->Arg(64)->Arg(4096);
BENCHMARK(ArrayPop<VeArray<int>>)->Name("ArrayPop/Velko")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(Append<VeList<int>>)->Name("ListPush/Velko")->Arg(64)->Arg(4096);
BENCHMARK(ListErase<VeList<int>>)->Name("ListErase/Velko")->Arg(64)->Arg(4096);
#else
BENCHMARK(Append<std::vector<int>>)->Name("ArrayPush/Peer")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(ArrayErase<std::vector<int>>)->Name("ArrayErase/Peer")->Arg(64)->Arg(4096);
BENCHMARK(ArrayPop<std::vector<int>>)->Name("ArrayPop/Peer")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(Append<std::list<int>>)->Name("ListPush/Peer")->Arg(64)->Arg(4096);
BENCHMARK(ListErase<std::list<int>>)->Name("ListErase/Peer")->Arg(64)->Arg(4096);
#endif
