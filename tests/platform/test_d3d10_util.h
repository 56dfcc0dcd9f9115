// Helpers of the Direct3D 10 layer tests: a device on the windowless context,
// texture creation and readback through a STAGING copy.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "d3d10.h"
#include "d3d10_hooks.h"

// Releases a COM pointer at scope end.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    // Takes over the caller's reference without adding one, so the caller must not release the
    // object as well.
    explicit ComPtr(T* object) : p(object) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    // Releases the held object before giving out the address, so one wrapper can take several
    // results in turn without leaking. Reading the pointer through this would lose the object; use
    // the conversion below for that.
    T** out() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

class D3D10Test : public ::testing::Test {
public:
    static D3D10_TEXTURE2D_DESC Desc2D(UINT w, UINT h, DXGI_FORMAT format, UINT bind = D3D10_BIND_SHADER_RESOURCE,
                                       UINT mips = 1, UINT array = 1) {
        D3D10_TEXTURE2D_DESC d = {};
        d.Width = w;
        d.Height = h;
        d.MipLevels = mips;
        d.ArraySize = array;
        d.Format = format;
        d.SampleDesc = {1, 0};
        d.Usage = D3D10_USAGE_DEFAULT;
        d.BindFlags = bind;
        return d;
    }

protected:
    void SetUp() override {
        // Clearing comes before device creation, because a forced result left by an earlier test
        // could otherwise make D3D10CreateDevice fail here.
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearCallLog();
        ASSERT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, Flags(), D3D10_SDK_VERSION,
                                          device.out()));
    }
    void TearDown() override {
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
    }
    virtual UINT Flags() const { return D3D10_CREATE_DEVICE_SINGLETHREADED; }


    // A STAGING copy of a texture with every subresource read back, tightly packed.
    std::vector<std::vector<unsigned char>> ReadBack(ID3D10Texture2D* texture) {
        D3D10_TEXTURE2D_DESC d;
        texture->GetDesc(&d);
        d.Usage = D3D10_USAGE_STAGING;
        // A staging texture may have no bind flags, and mip generation needs them, so both go.
        // Size, format, mip count and slice count stay as they were, since CopyResource needs them
        // to match.
        d.BindFlags = 0;
        d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
        d.MiscFlags &= ~(UINT)D3D10_RESOURCE_MISC_GENERATE_MIPS;
        ComPtr<ID3D10Texture2D> staging;
        EXPECT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, staging.out()));
        std::vector<std::vector<unsigned char>> result;
        if (!staging) return result;
        device->CopyResource(staging, texture);
        // Subresources run through the levels of one slice before the next slice. With 3 levels
        // and 2 slices, s = 4 is level 1 of slice 1.
        for (UINT s = 0; s < d.MipLevels * d.ArraySize; ++s) {
            D3D10_MAPPED_TEXTURE2D mapped;
            EXPECT_EQ(S_OK, staging->Map(s, D3D10_MAP_READ, 0, &mapped));
            UINT level = s % d.MipLevels;
            UINT h = std::max(1u, d.Height >> level);
            bool bc = d.Format >= DXGI_FORMAT_BC1_TYPELESS && d.Format <= DXGI_FORMAT_BC5_SNORM;
            // Block-compressed formats store one row of data for 4 texel rows, rounded up: a
            // height of 6 gives 2 rows, and a level 1 texel high still gives 1.
            UINT rows = bc ? (h + 3) / 4 : h;
            std::vector<unsigned char> bytes((size_t)mapped.RowPitch * rows);
            if (mapped.pData) std::memcpy(bytes.data(), mapped.pData, bytes.size());
            result.push_back(bytes);
            staging->Unmap(s);
        }
        return result;
    }

    // Texel (x, y) of level 0, slice 0 of an RGBA8 texture.
    static const unsigned char* Texel(const std::vector<unsigned char>& level, UINT width, UINT x, UINT y) {
        return &level[((size_t)y * width + x) * 4];
    }

    // Released when the fixture is destroyed, which is after TearDown has cleared the hooks.
    ComPtr<ID3D10Device> device;
};

class D3D10DebugTest : public D3D10Test {
protected:
    // SetUp reaches this through the virtual call, so the inherited device is created with the
    // debug layer that Messages needs.
    UINT Flags() const override { return D3D10_CREATE_DEVICE_SINGLETHREADED | D3D10_CREATE_DEVICE_DEBUG; }

    // Every stored message text of the info queue.
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        ComPtr<ID3D10InfoQueue> queue;
        if (FAILED(device->QueryInterface(__uuidof(ID3D10InfoQueue), (void**)queue.out()))) return texts;
        for (UINT64 i = 0; i < queue->GetNumStoredMessagesAllowedByRetrievalFilter(); ++i) {
            SIZE_T size = 0;
            // The first call only asks for the size, as a message varies in length; the second
            // fills a buffer of that size. The text is copied into a string before the buffer
            // goes.
            EXPECT_EQ(S_OK, queue->GetMessage(i, nullptr, &size));
            std::vector<unsigned char> storage(size);
            D3D10_MESSAGE* message = (D3D10_MESSAGE*)storage.data();
            EXPECT_EQ(S_OK, queue->GetMessage(i, message, &size));
            texts.push_back(message->pDescription);
        }
        return texts;
    }
};
