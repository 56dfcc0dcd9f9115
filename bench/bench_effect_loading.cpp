// Loading an effect of six shaders through the shader cache: every shader a
// cache hit (warm) against an emptied cache directory for every load (cold:
// every shader compiled and stored). Both sides run in one process after one
// untimed load, so the shader objects come from the device module's
// byte-code cache on both; the pair compares compiling with reading the cache.
// The ratio printed is cold / warm.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"

namespace {

const char* kDefault =
    "Texture2D t <>\nSampler DEFAULT_SAMPLER { Texture = t }\n"
    "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { CullMode = NONE } }\n";

std::string SixShaders()
{
    std::string text = "Stream G { float3 POSITION }\nStreamMap M { G }\n";
    for (int i = 0; i < 3; ++i)
    {
        const std::string n = std::to_string(i);
        text += "Technique T" + n + " { Pass P {\n StreamMap = M\n"
                " VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { float4 q = float4(p, 1);"
                " for (int k = 0; k < 8; ++k) q = q * 0.5" + n + " + sin(q); return q; } EndVertexShader\n"
                " PixelShader(HLSL) float4 main(float4 p : SV_Position) : SV_Target { float4 c = p;"
                " for (int k = 0; k < 8; ++k) c = cos(c) * 0.2" + n + "; return c; } EndPixelShader\n} }\n";
    }
    return text;
}

void Write(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
}

struct Setup
{
    Setup()
    {
        char pattern[] = "/tmp/velko_bench_XXXXXX";
        dir = mkdtemp(pattern);
        cache = dir + "/ShaderCache";
        Write(dir + "/gDefault.vefx", kDefault);
        Write(dir + "/six.vefx", SixShaders());
        StartDevice();
        VeEffectManager* em = VeEffectManager::GetRef();
        em->SetShaderCachePath((cache + "/").c_str());
        em->AddSearchPath((dir + "/").c_str());
        em->SetDefaultEffect(em->LoadEffect("gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT));
        // The untimed load: device shader objects exist from here on.
        ok = em->LoadEffect("six.vefx").IsValid();
    }
    void EmptyCache()
    {
        if (DIR* d = opendir(cache.c_str()))
        {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    unlink((cache + "/" + e->d_name).c_str());
            closedir(d);
        }
    }
    std::string dir, cache;
    bool ok = false;
};

Setup& Get()
{
    static Setup s;
    return s;
}

// Each load parses again: the effect is released, and with it its record.
void Load(benchmark::State& state, bool cold)
{
    Setup& s = Get();
    if (!s.ok)
    {
        state.SkipWithError("the effect did not load");
        return;
    }
    bool loaded = true;
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            s.EmptyCache();
            state.ResumeTiming();
        }
        loaded &= VeEffectManager::GetRef()->LoadEffect("six.vefx").IsValid();
    }
    state.counters["done"] = loaded ? 1 : 0;
}

void EffectLoad_Velko(benchmark::State& state) { Load(state, false); }
void EffectLoad_Peer(benchmark::State& state) { Load(state, true); }

}  // namespace

BENCHMARK(EffectLoad_Velko)->Name("EffectLoadWarmAgainstCold/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(EffectLoad_Peer)->Name("EffectLoadWarmAgainstCold/Peer")->Unit(benchmark::kMillisecond);
