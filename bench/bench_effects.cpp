// The effect object model against the same work written directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectPass.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeTextureSlot.h"
#include "tests/graphics/gpu_test_support.h"

namespace {

// A handler cheap enough that the cost of reaching it shows. The time advances on each successful
// call, so parameters updated one after another receive 0, 1, 2 and so on.
class TimeHandler : public VeUpdateHandler
{
public:
    bool Update(void* buffer, uint32_t byteSize) override
    {
        // A buffer too small for one float is refused before anything is written, and the time
        // does not advance.
        if (byteSize < 4)
            return false;
        memcpy(buffer, &time, 4);
        time += 1.0f;
        return true;
    }
    float time = 0.0f;
};

// Ignores what it is asked for and hands out the same handler each time. That lets the peer
// benchmark take the handler from here and call it directly.
class TimeFactory : public VeUpdateHandlerFactory
{
public:
    TimeFactory() : handler(new TimeHandler) {}
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                           const VeAnnotationMap*) override
    {
        return handler;
    }
    // This counted reference keeps the handler alive for as long as the factory, whether or not a
    // parameter holds it.
    VeUpdateHandlerPtr handler;
};

// 1,000 Float parameters sharing one handler.
struct Parameters
{
    Parameters()
    {
        // The manager is given the address of a member, so the factory has to outlive the
        // registration. The destructor sees to this by shutting the manager down in its body,
        // before the members are destroyed.
        VeEffectManager::GetRef()->RegisterUpdateHandlerFactory("Time", &factory);
        for (int i = 0; i < 1000; ++i)
        {
            VeAnnotationMap* map = new VeAnnotationMap;
            // The value "Time" is the name the factory was registered under above; the two strings
            // must stay equal for the parameter to find its handler.
            map->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString("Time"))));
            params.push_back(new VeEffectParameter(0.0f, map));
        }
    }
    ~Parameters()
    {
        // The parameters go first, while the effect manager still exists; the factory is destroyed
        // last, after this body has ended.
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
    // A plain pointer is enough, since p holds the counted one until the function returns.
    VeUpdateHandler* handler = p.factory.handler.get();
    for (auto _ : state)
    {
        // Writes the same 4 bytes into the same storage as the other side. The call is still
        // virtual, so the difference between the two is what RunAppUpdate adds around it.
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
        // The maps are filled from the inside out: Key lies in inner, inner in outer under
        // "Inner", and outer in root under "Outer". Other, Name and AppUpdate are the neighbours a
        // lookup has to pass over.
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
    // Made once outside the loop, so building the string is not timed, while taking the path apart
    // is.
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
        // Three lookups with the names already separated, one for each level. No result is
        // checked, which holds only because Tree creates all three entries; renaming one there
        // means renaming it here.
        const Map* m = &t.root.GetValues();
        Map::Entry* e = m->Find(outer).Get();
        m = &e->value->GetMap()->GetValues();
        e = m->Find(inner).Get();
        m = &e->value->GetMap()->GetValues();
        e = m->Find(key).Get();
        // Copies the counted pointer, so this side also pays for a reference, as the result of
        // FindValue does.
        VeAnnotationValuePtr v = e->value;
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK(FindValue_Peer)->Name("AnnotationFindValue/Peer");

}  // namespace

// ---------------------------------------------------------------------------
// Drawing: 1,000 effects, each begun by name with two passes.

namespace {

// A pass whose apply and end do no work, so the draw loops measure the effect, technique and pass
// bookkeeping and no device state.
class NullPass : public VeEffectPass
{
public:
    NullPass(const VeString& name, VeEffectTechnique* technique) : VeEffectPass(name, technique) {}
    bool Apply() override { return true; }
    bool End() override { return true; }
    bool AddRenderState(uint32_t, VeStateValueId) override { return true; }
    bool AddRenderState(uint32_t, const VeVector4&) override { return true; }
    bool AddRenderState(uint32_t, float) override { return true; }
    bool AddRenderState(uint32_t, int32_t) override { return true; }
    bool AddRenderState(uint32_t, bool) override { return true; }
    VeEffectPass* Clone(VeEffectTechnique* t) override { return new NullPass(name, t); }
};

// Each effect gets the techniques Depth, Shadow and Main with two passes each, 6,000 passes in
// all. Entry i of peers indexes the techniques of entry i of effects, so the two vectors must be
// filled together.
struct Effects
{
    Effects()
    {
        const char* names[] = {"Depth", "Shadow", "Main"};
        for (int i = 0; i < 1000; ++i)
        {
            VeEffect* effect = new VeEffect;
            for (const char* n : names)
            {
                VeEffectTechnique* t = new VeEffectTechnique(n, effect, nullptr, false);
                t->AddPass(new NullPass("P0", t));
                t->AddPass(new NullPass("P1", t));
                effect->AddTechnique(t);
            }
            effect->Finalize();
            effects.push_back(effect);
            std::unordered_map<std::string, VeEffectTechnique*> map;
            // The map copies the names but keeps plain technique pointers, which are good only
            // while the effects live.
            for (VeEffectTechnique* t : effect->GetTechniques())
                map[t->GetName().GetText()] = t;
            peers.push_back(map);
        }
    }
    ~Effects()
    {
        for (VeEffect* e : effects)
            delete e;
        VeEffectManager::ShutDown();
    }
    std::vector<VeEffect*> effects;
    std::vector<std::unordered_map<std::string, VeEffectTechnique*>> peers;
};

void DrawLoop_Velko(benchmark::State& state)
{
    Effects fx;
    VeString main("Main");
    for (auto _ : state)
    {
        for (VeEffect* effect : fx.effects)
        {
            // Starts at zero, so no pass is begun if Begin does not write a count. With Main found
            // it becomes 2.
            uint32_t n = 0;
            effect->Begin(main, &n);
            for (uint32_t i = 0; i < n; ++i)
            {
                // Each BeginPass is closed by EndPass before the next pass begins, and End closes
                // the Begin once all passes are through.
                effect->BeginPass(i);
                effect->EndPass();
            }
            effect->End();
        }
    }
}
BENCHMARK(DrawLoop_Velko)->Name("EffectDrawLoop/Velko");

void DrawLoop_Peer(benchmark::State& state)
{
    Effects fx;
    std::string main("Main");
    for (auto _ : state)
    {
        for (size_t e = 0; e < fx.effects.size(); ++e)
        {
            // The result of find is used unchecked because every map was given a Main entry by
            // Effects.
            VeEffectTechnique* t = fx.peers[e].find(main)->second;
            const VeEffectPassArray& passes = t->GetOwnPasses();
            for (uint32_t i = 0; i < passes.GetCount(); ++i)
            {
                // Applies and ends each pass as the other side does, without a current technique
                // or pass being tracked.
                benchmark::DoNotOptimize(passes[i]->Apply());
                benchmark::DoNotOptimize(passes[i]->End());
            }
        }
    }
}
BENCHMARK(DrawLoop_Peer)->Name("EffectDrawLoop/Peer");

// A 64x64 texture of 4 mips from a fresh fake resource manager.
VeGPUTexture2DArrayPtr InstallTexture()
{
    // With 4 levels from 64 x 64 the mips are 64, 32, 16 and 8 texels wide.
    return FakeManager::Install()->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC,
                                                        VeGPUResource::BIND_SHADER_RESOURCE, 0,
                                                        VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, 4, 64,
                                                        64, 1, 1, 0);
}

// A slot view of a texture whose view is cached.
void SlotView_Velko(benchmark::State& state)
{
    VeGPUTexture2DArrayPtr texture = InstallTexture();
    VeTextureSlot slot("t", VeTextureSlot::TEXTURE2D, nullptr);
    for (auto _ : state)
    {
        VeGPUSamplingResourceViewPtr view = CreateTextureSlotView(&slot, texture.get());
        benchmark::DoNotOptimize(view.get());
    }
    // The last reference held here is dropped while the resource manager is still up; the managers
    // are shut down only afterwards.
    texture = VeGPUTexture2DArrayPtr();
    VeGPUResourceManager::ShutDown();
    VeEffectManager::ShutDown();
}
BENCHMARK(SlotView_Velko)->Name("TextureSlotView/Velko");

void SlotView_Peer(benchmark::State& state)
{
    VeGPUTexture2DArrayPtr texture = InstallTexture();
    for (auto _ : state)
    {
        VeGPUResourceDescription range;
        // The range covers the whole texture, 4 mips and 1 array slice. It is filled anew in each
        // iteration, as the description is part of the work being compared.
        range.Texture2D.nMipLevels = texture->GetNumMipLevels();
        range.Texture2D.nArraySize = texture->GetArraySize();
        VeGPUResourceViewDescription d(VE_SAMPLING_VIEW, VeGPUTexture::GetDefaultSamplingFormat(texture->GetFormat()),
                                       VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, range);
        VeGPUSamplingResourceViewPtr view = texture->GetSamplingView(d);
        benchmark::DoNotOptimize(view.get());
    }
    texture = VeGPUTexture2DArrayPtr();
    VeGPUResourceManager::ShutDown();
}
BENCHMARK(SlotView_Peer)->Name("TextureSlotView/Peer");

}  // namespace
