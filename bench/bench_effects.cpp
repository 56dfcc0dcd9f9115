// The effect object model against the same work written directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"

namespace {

class TimeHandler : public VeUpdateHandler
{
public:
    bool Update(void* buffer, uint32_t byteSize) override
    {
        if (byteSize < 4)
            return false;
        memcpy(buffer, &time, 4);
        time += 1.0f;
        return true;
    }
    float time = 0.0f;
};

class TimeFactory : public VeUpdateHandlerFactory
{
public:
    TimeFactory() : handler(new TimeHandler) {}
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                           const VeAnnotationMap*) override
    {
        return handler;
    }
    VeUpdateHandlerPtr handler;
};

// 1,000 Float parameters sharing one handler.
struct Parameters
{
    Parameters()
    {
        VeEffectManager::GetRef()->RegisterUpdateHandlerFactory("Time", &factory);
        for (int i = 0; i < 1000; ++i)
        {
            VeAnnotationMap* map = new VeAnnotationMap;
            map->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString("Time"))));
            params.push_back(new VeEffectParameter(0.0f, map));
        }
    }
    ~Parameters()
    {
        for (VeEffectParameter* p : params)
            delete p;
        VeEffectManager::ShutDown();
    }
    TimeFactory factory;
    std::vector<VeEffectParameter*> params;
};

void RunAppUpdate_Velko(benchmark::State& state)
{
    Parameters p;
    for (auto _ : state)
    {
        for (VeEffectParameter* param : p.params)
            benchmark::DoNotOptimize(param->RunAppUpdate());
    }
}
BENCHMARK(RunAppUpdate_Velko)->Name("RunAppUpdate/Velko");

void RunAppUpdate_Peer(benchmark::State& state)
{
    Parameters p;
    VeUpdateHandler* handler = p.factory.handler.get();
    for (auto _ : state)
    {
        for (VeEffectParameter* param : p.params)
            benchmark::DoNotOptimize(handler->Update(param->GetValuePtr(), 4));
    }
}
BENCHMARK(RunAppUpdate_Peer)->Name("RunAppUpdate/Peer");

// Outer.Inner.Key, in maps with a few neighbours each.
struct Tree
{
    Tree()
    {
        VeAnnotationMap* inner = new VeAnnotationMap;
        VeAnnotationMap* outer = new VeAnnotationMap;
        inner->SetValue("Key", VeAnnotationValuePtr(new VeAnnotationValue(1.0f)));
        inner->SetValue("Other", VeAnnotationValuePtr(new VeAnnotationValue(2.0f)));
        outer->SetValue("Inner", VeAnnotationValuePtr(new VeAnnotationValue(inner)));
        outer->SetValue("Name", VeAnnotationValuePtr(new VeAnnotationValue(VeString("n"))));
        root.SetValue("Outer", VeAnnotationValuePtr(new VeAnnotationValue(outer)));
        root.SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString("Time"))));
    }
    VeAnnotationMap root;
};

void FindValue_Velko(benchmark::State& state)
{
    Tree t;
    VeString path("Outer.Inner.Key");
    for (auto _ : state)
    {
        VeAnnotationValuePtr v = t.root.FindValue(path);
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK(FindValue_Velko)->Name("AnnotationFindValue/Velko");

void FindValue_Peer(benchmark::State& state)
{
    Tree t;
    VeString outer("Outer"), inner("Inner"), key("Key");
    typedef VeAnnotationMap::ValueMap Map;
    for (auto _ : state)
    {
        const Map* m = &t.root.GetValues();
        Map::Entry* e = m->Find(outer).Get();
        m = &e->value->GetMap()->GetValues();
        e = m->Find(inner).Get();
        m = &e->value->GetMap()->GetValues();
        e = m->Find(key).Get();
        VeAnnotationValuePtr v = e->value;
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK(FindValue_Peer)->Name("AnnotationFindValue/Peer");

}  // namespace
