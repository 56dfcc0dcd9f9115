#pragma once
// A Direct3D 10 device with the resource manager (from the graphics tests'
// fixture), HLSL compiled by the layer, effects built in code, and the
// effect manager and constant-buffer cache shut down before the device.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <d3d10shader.h>

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "tests/graphics/d3d10_res_fixture.h"

class D3D10EffectTest : public D3D10ResourceTest
{
protected:
    void TearDown() override
    {
        for (ID3D10Blob* blob : blobs)
            blob->Release();
        blobs.clear();
        effects.clear();
        resources.clear();
        VeEffectManager::ShutDown();
        VeD3D10ConstantBufferCache::ShutDown();
        D3D10ResourceTest::TearDown();
    }

    // Byte code of main in source for the profile; kept until the test ends.
    ID3D10Blob* Compile(const std::string& source, const char* profile = "vs_4_0")
    {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr = D3D10CompileShader(source.c_str(), source.size(), "test", nullptr, nullptr, "main", profile, 0,
                                        &code, &errors);
        EXPECT_EQ(S_OK, hr) << (errors ? (const char*)errors->GetBufferPointer() : "");
        if (errors)
            errors->Release();
        if (code)
            blobs.push_back(code);
        return code;
    }

    // Reflection of the byte code (released by the caller's holder).
    struct Reflection
    {
        ID3D10ShaderReflection* r = nullptr;
        ~Reflection()
        {
            if (r)
                r->Release();
        }
        ID3D10ShaderReflectionConstantBuffer* Buffer(uint32_t i) const { return r->GetConstantBufferByIndex(i); }
        // The reflected start offset of a variable of buffer i.
        uint32_t Offset(uint32_t i, const char* name) const
        {
            D3D10_SHADER_VARIABLE_DESC desc = {};
            r->GetConstantBufferByIndex(i)->GetVariableByName(name)->GetDesc(&desc);
            return desc.StartOffset;
        }
    };
    void Reflect(ID3D10Blob* code, Reflection& out)
    {
        ASSERT_TRUE(code);
        ASSERT_EQ(S_OK, D3D10ReflectShader(code->GetBufferPointer(), code->GetBufferSize(), &out.r));
    }

    // The bytes of a device buffer, read back through a STAGING copy.
    std::vector<uint8_t> ReadBuffer(ID3D10Buffer* source)
    {
        D3D10_BUFFER_DESC desc = {};
        source->GetDesc(&desc);
        desc.Usage = D3D10_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
        ID3D10Buffer* staging = nullptr;
        EXPECT_EQ(S_OK, Device()->CreateBuffer(&desc, nullptr, &staging));
        std::vector<uint8_t> bytes(desc.ByteWidth);
        if (!staging)
            return bytes;
        Device()->CopyResource(staging, source);
        void* p = nullptr;
        EXPECT_EQ(S_OK, staging->Map(D3D10_MAP_READ, 0, &p));
        if (p)
            memcpy(bytes.data(), p, bytes.size());
        staging->Unmap();
        staging->Release();
        return bytes;
    }

    // A new, empty effect owned by the test.
    VeEffect* NewEffect()
    {
        effects.emplace_back(new VeEffect());
        return effects.back().get();
    }

    std::vector<ID3D10Blob*> blobs;
    std::vector<std::unique_ptr<VeEffect>> effects;
    // Resources the test's effects refer to, released after the effects.
    std::vector<VeGPUResourcePtr> resources;
};
