#pragma once
// Drawing scene objects on the layer's windowless device: the effect
// manager started as the engine starts it (named binders as the default
// binder factory, then the shared start of effect_start_support.h), the
// camera manager with an
// active camera at (0, 0, 2) looking at the origin, a 64 x 64 render target
// cleared to a colour that is not black, whole-target readback, and the
// indexed draws of the layer's call log.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/VeTextureSlotBinders.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/foundation/file_test_support.h"

namespace velko_test
{

// The committed test data beside the scene tests.
inline std::string SceneTestData(const std::string& name)
{
    return std::string(VELKO_DEMO_EFFECTS) + name;
}

// One indexed draw of the call log with the topology and index format in
// force when it was issued.
struct IndexedDraw
{
    int topology;        // D3D10_PRIMITIVE_TOPOLOGY value
    std::string format;  // the index buffer's format name
    unsigned count, start;
    int baseVertex;
};

// The RGBA bytes of a whole 64 x 64 target, rows from the top.
struct Pixels
{
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return rgba.data() + 4 * (y * 64 + x); }
    bool Is(int x, int y, const uint8_t colour[4]) const
    {
        const uint8_t* p = At(x, y);
        for (int i = 0; i < 4; ++i)
            if (std::abs(p[i] - colour[i]) > 1)
                return false;
        return true;
    }
};

class SceneDrawTest : public D3D10EffectTest
{
protected:
    static constexpr uint8_t kClear[4] = {51, 102, 153, 255};

    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        WriteGlobalEffects(dir, "Technique Flat { Pass P {\n"
                                "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 1, 0, 1); } "
                                "EndPixelShader\n} }\n");
        WriteBytes(dir / "Global/gSimple.vefx", ReadBytes(SceneTestData("Global/gSimple.vefx")));

        // The engine's order: the camera manager, then the effect manager.
        VeCameraManager::GetRef().Initialize();
        VeEffectManager::GetRef()->SetDefaultTextureSlotBinderFactory(&namedBinders);
        StartEffectManager(dir);

        camera = VeCameraManager::GetRef().CreateCamera("Main");
        camera->SetPosition(VePoint3(0, 0, 2));
        camera->SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0));
        camera->SetFrustum(90, 1, 0.1f, 100);
        VeCameraManager::GetRef().SetActiveCamera(camera);
    }
    void TearDown() override
    {
        target.reset();
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        VeCameraManager::ShutDown();
        VeEffectManager::ShutDown();
        D3D10EffectTest::TearDown();
    }

    // The target, made on first use and cleared to kClear.
    void ClearTarget()
    {
        if (!target)
            target.reset(new Target(manager, Device()));
        VeRenderManager::GetRef()->SetClearColor(
            VeVector4(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, kClear[3] / 255.0f));
        target->Clear();
    }
    Pixels Read()
    {
        Pixels out;
        ID3D10Texture2D* source = static_cast<VeD3D10GPUTexture2DArray*>(target->texture.get())->GetD3D10Texture();
        ID3D10Texture2D* staging = StagingCopy(Device(), source);
        if (!staging)
            return out;
        D3D10_MAPPED_TEXTURE2D mapped = {};
        EXPECT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
        out.rgba.resize(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            memcpy(out.rgba.data() + y * 256, (const uint8_t*)mapped.pData + y * mapped.RowPitch, 256);
        staging->Unmap(0);
        staging->Release();
        return out;
    }

    // Every indexed draw since the call log started.
    static std::vector<IndexedDraw> IndexedDraws()
    {
        std::vector<IndexedDraw> draws;
        int topology = -1;
        std::string format;
        for (const std::string& call : VeD3D10Hooks::GetCallLog())
        {
            int t;
            unsigned count, start;
            int base;
            char name[64];
            if (sscanf(call.c_str(), "ID3D10Device::IASetPrimitiveTopology(%d)", &t) == 1)
                topology = t;
            else if (sscanf(call.c_str(), "ID3D10Device::IASetIndexBuffer(%*[^,], %63[^,]", name) == 1)
                format = name;
            else if (sscanf(call.c_str(), "ID3D10Device::DrawIndexed(%u, %u, %d)", &count, &start, &base) == 3)
                draws.push_back({topology, format, count, start, base});
        }
        return draws;
    }

    TempDir dir;
    VeNamedTextureSlotBinderFactory namedBinders;
    VeCamera* camera = nullptr;
    std::unique_ptr<Target> target;
};

} // namespace velko_test
