// Fonts on a device of the windowless context: the demo's effects and a
// temporary directory on the effect and font search paths, an 800 by 601
// render target bound, and the logged errors' messages.
#pragma once

#include <d3dx10.h>

#include <cstring>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "overlays/VeFont.h"
#include "tests/foundation/file_test_support.h"
#include "tests/graphics/d3d10_res_fixture.h"

// Each test gets a fresh effect manager with a default effect and a bound target. Draw first, then
// call ReadTarget for the pixels or Errors for what was logged since SetUp finished.
class FontTest : public D3D10ResourceTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the steps below use its device and its log.
        D3D10ResourceTest::SetUp();
        // Ending any earlier manager makes GetRef start a new one, without search paths or effects
        // left from another test.
        VeEffectManager::ShutDown();
        VeEffectManager* effects = VeEffectManager::GetRef();
        effects->AddSearchPath(VELKO_DEMO_EFFECTS);
        effects->AddSearchPath((dir.Path() + "/").c_str());
        // The smallest default effect: one texture, one sampler and one empty pass. It is written
        // into a directory that is already on the search path, so LoadEffect can find it by its
        // bare name.
        velko_test::WriteBytes(dir / "default.vefx", "Texture2D defaultTexture <>\n"
                                                     "Sampler DEFAULT_SAMPLER { Texture = defaultTexture }\n"
                                                     "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { } }\n");
        VeEffectPtr defaultEffect = effects->LoadEffect("default.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
        ASSERT_TRUE(defaultEffect.IsValid());
        ASSERT_TRUE(effects->SetDefaultEffect(defaultEffect));
        VeFont::AddSearchPath(dir.Path().c_str());
        // A render target for the system font to draw into.
        D3D10_TEXTURE2D_DESC desc = {};
        desc.Width = 800;
        desc.Height = 601;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        desc.BindFlags = D3D10_BIND_RENDER_TARGET;
        ASSERT_EQ(S_OK, Device()->CreateTexture2D(&desc, nullptr, &target));
        ASSERT_EQ(S_OK, Device()->CreateRenderTargetView(target, nullptr, &rtv));
        Device()->OMSetRenderTargets(1, &rtv, nullptr);
        // Cleared last, so that messages from the setup itself do not show up in Errors().
        log.Clear();
    }
    void TearDown() override
    {
        // The target is unbound first, so the device's pipeline no longer refers to the view when
        // the two references are released. All of this happens before the base class takes its
        // turn.
        Device()->OMSetRenderTargets(0, nullptr, nullptr);
        rtv->Release();
        target->Release();
        VeEffectManager::ShutDown();
        D3D10ResourceTest::TearDown();
    }
    // The logged errors' messages, without source and time stamp.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.lines)
        {
            if (line.second != VE_LOG_ERROR)
                continue;
            std::string text = line.first;
            size_t at = text.find("ERROR: ");
            // Skips the 7 characters of the tag: "a.cpp(5): ERROR: No font" gives "No font".
            text = text.substr(at + 7);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }

    // The target's pixels, row after row, as RGBA bytes.
    std::vector<unsigned char> ReadTarget(UINT* width, UINT* height) const
    {
        D3D10_TEXTURE2D_DESC desc;
        target->GetDesc(&desc);
        // A render target in default usage cannot be mapped by the CPU. The copy is therefore a
        // staging texture, which must have no bind flags and needs read access.
        desc.Usage = D3D10_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
        ID3D10Texture2D* staging = nullptr;
        std::vector<unsigned char> pixels;
        // On this failure the result is empty and width and height are not written.
        if (Device()->CreateTexture2D(&desc, nullptr, &staging) != S_OK)
            return pixels;
        Device()->CopyResource(staging, target);
        D3D10_MAPPED_TEXTURE2D mapped;
        if (staging->Map(0, D3D10_MAP_READ, 0, &mapped) == S_OK)
        {
            // Four bytes per pixel in this format: 800 * 601 * 4 = 1,923,200 bytes.
            pixels.resize(desc.Width * desc.Height * 4);
            // Copied row by row because RowPitch may be larger than the 3,200 bytes of pixels in a
            // row; the result is packed.
            for (UINT y = 0; y < desc.Height; ++y)
                memcpy(&pixels[y * desc.Width * 4], static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch,
                       desc.Width * 4);
            staging->Unmap(0);
        }
        staging->Release();
        *width = desc.Width;
        *height = desc.Height;
        // If Map failed, the size is set but the vector is empty, so callers should check the
        // vector.
        return pixels;
    }

    velko_test::TempDir dir;
    ID3D10Texture2D* target = nullptr;
    ID3D10RenderTargetView* rtv = nullptr;
};

