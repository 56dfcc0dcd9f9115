// VeArray and VeList against the standard containers.
#include <benchmark/benchmark.h>

#include <list>
#include <vector>

#include "foundation/VeArray.h"
#include "foundation/VeList.h"

namespace {

// Appending n ints to a fresh container, then dropping it.
void ArrayPushVelko(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        VeArray<int> a;
        for (int i = 0; i < n; ++i)
            a.PushBack(i);
        benchmark::DoNotOptimize(a.GetData());
    }
}

void ArrayPushPeer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> a;
        for (int i = 0; i < n; ++i)
            a.push_back(i);
        benchmark::DoNotOptimize(a.data());
    }
}

// Filling n ints, then erasing from the middle until empty.
void ArrayEraseVelko(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        VeArray<int> a;
        for (int i = 0; i < n; ++i)
            a.PushBack(i);
        while (!a.IsEmpty())
            a.Erase(a.Begin() + a.GetCount() / 2);
        benchmark::DoNotOptimize(a.GetData());
    }
}

void ArrayErasePeer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> a;
        for (int i = 0; i < n; ++i)
            a.push_back(i);
        while (!a.empty())
            a.erase(a.begin() + a.size() / 2);
        benchmark::DoNotOptimize(a.data());
    }
}

// Reading and popping the last element until empty; the array shrinks as it
// goes.
void ArrayPopVelko(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        VeArray<int> a;
        for (int i = 0; i < n; ++i)
            a.PushBack(i);
        while (!a.IsEmpty())
        {
            benchmark::DoNotOptimize(a.Back());
            a.PopBack();
        }
        benchmark::DoNotOptimize(a.GetData());
    }
}

void ArrayPopPeer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> a;
        for (int i = 0; i < n; ++i)
            a.push_back(i);
        while (!a.empty())
        {
            benchmark::DoNotOptimize(a.back());
            a.pop_back();
        }
        benchmark::DoNotOptimize(a.data());
    }
}

void ListPushVelko(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        VeList<int> l;
        for (int i = 0; i < n; ++i)
            l.PushBack(i);
        benchmark::DoNotOptimize(l.GetFirst());
    }
}

void ListPushPeer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::list<int> l;
        for (int i = 0; i < n; ++i)
            l.push_back(i);
        benchmark::DoNotOptimize(&l.front());
    }
}

// Filling n ints, erasing every other node in one pass, then the rest.
void ListEraseVelko(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        VeList<int> l;
        for (int i = 0; i < n; ++i)
            l.PushBack(i);
        for (VeListNode<int>* node = l.GetFirst(); node;)
        {
            node = l.Erase(node);
            if (node)
                node = node->next;
        }
        while (!l.IsEmpty())
            l.Erase(l.GetFirst());
        benchmark::DoNotOptimize(l.GetFirst());
    }
}

void ListErasePeer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::list<int> l;
        for (int i = 0; i < n; ++i)
            l.push_back(i);
        for (auto it = l.begin(); it != l.end();)
        {
            it = l.erase(it);
            if (it != l.end())
                ++it;
        }
        while (!l.empty())
            l.erase(l.begin());
        benchmark::DoNotOptimize(&l);
    }
}

} // namespace

BENCHMARK(ArrayPushVelko)->Name("ArrayPush/Velko")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(ArrayPushPeer)->Name("ArrayPush/Peer")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(ArrayEraseVelko)->Name("ArrayErase/Velko")->Arg(64)->Arg(4096);
BENCHMARK(ArrayErasePeer)->Name("ArrayErase/Peer")->Arg(64)->Arg(4096);
BENCHMARK(ArrayPopVelko)->Name("ArrayPop/Velko")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(ArrayPopPeer)->Name("ArrayPop/Peer")->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(ListPushVelko)->Name("ListPush/Velko")->Arg(64)->Arg(4096);
BENCHMARK(ListPushPeer)->Name("ListPush/Peer")->Arg(64)->Arg(4096);
BENCHMARK(ListEraseVelko)->Name("ListErase/Velko")->Arg(64)->Arg(4096);
BENCHMARK(ListErasePeer)->Name("ListErase/Peer")->Arg(64)->Arg(4096);
