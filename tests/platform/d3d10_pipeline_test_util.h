// Helpers of the Direct3D 10 pipeline tests: shaders compiled from HLSL,
// buffers, a render target with its viewport, and pixel readback.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "test_d3d10_util.h"

// Base for pipeline tests on the debug device. MakeTarget comes first, as it sets the size and
// viewport that Pixels and PixelQuad rely on; UseQuads then prepares the shaders and constants for
// Quad and PixelQuad. VertexShader, PixelShader and Buffer return a reference that the caller must
// release or hand to a ComPtr.
class D3D10PipelineTest : public D3D10DebugTest {
protected:
    static std::vector<uint8_t> CompileHlsl(const std::string& source, const char* profile) {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr = D3D10CompileShader(source.c_str(), source.size(), nullptr, nullptr, nullptr, "main", profile, 0,
                                        &code, &errors);
        std::vector<uint8_t> bytes;
        // Not fatal: a failed compile puts the compiler's text in the test output and returns no
        // bytes.
        EXPECT_EQ(S_OK, hr) << (errors ? (const char*)errors->GetBufferPointer() : "");
        if (code) {
            const uint8_t* p = (const uint8_t*)code->GetBufferPointer();
            bytes.assign(p, p + code->GetBufferSize());
            code->Release();
        }
        // Can be set on success too, when the compiler only warns.
        if (errors) errors->Release();
        return bytes;
    }

    ID3D10VertexShader* VertexShader(const std::string& source, std::vector<uint8_t>* code = nullptr) {
        std::vector<uint8_t> bytes = CompileHlsl(source, "vs_4_0");
        ID3D10VertexShader* shader = nullptr;
        EXPECT_EQ(S_OK, device->CreateVertexShader(bytes.data(), bytes.size(), &shader));
        // For callers that need the input signature, as CreateInputLayout does.
        if (code) *code = bytes;
        return shader;
    }
    ID3D10PixelShader* PixelShader(const std::string& source) {
        std::vector<uint8_t> bytes = CompileHlsl(source, "ps_4_0");
        ID3D10PixelShader* shader = nullptr;
        EXPECT_EQ(S_OK, device->CreatePixelShader(bytes.data(), bytes.size(), &shader));
        return shader;
    }

    ID3D10Buffer* Buffer(UINT bind, const void* data, UINT size, D3D10_USAGE usage = D3D10_USAGE_DEFAULT) {
        // DYNAMIC buffers need CPU write access, while DEFAULT ones must not ask for it. With null
        // data the contents start undefined.
        D3D10_BUFFER_DESC d = {size, usage, bind, usage == D3D10_USAGE_DYNAMIC ? (UINT)D3D10_CPU_ACCESS_WRITE : 0u, 0};
        D3D10_SUBRESOURCE_DATA init = {data, 0, 0};
        ID3D10Buffer* buffer = nullptr;
        EXPECT_EQ(S_OK, device->CreateBuffer(&d, data ? &init : nullptr, &buffer));
        return buffer;
    }

    // Buffer contents through a STAGING copy.
    std::vector<uint8_t> BufferBytes(ID3D10Buffer* buffer) {
        D3D10_BUFFER_DESC d;
        buffer->GetDesc(&d);
        // A STAGING resource can't be bound, hence no bind flags; its size equals the source's, as
        // CopyResource needs.
        D3D10_BUFFER_DESC s = {d.ByteWidth, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
        ComPtr<ID3D10Buffer> staging;
        EXPECT_EQ(S_OK, device->CreateBuffer(&s, nullptr, staging.out()));
        std::vector<uint8_t> bytes(d.ByteWidth);
        if (!staging) return bytes;
        device->CopyResource(staging, buffer);
        void* p = nullptr;
        // Without the do-not-wait flag, Map blocks until the copy is finished.
        EXPECT_EQ(S_OK, staging->Map(D3D10_MAP_READ, 0, &p));
        if (p) std::memcpy(bytes.data(), p, bytes.size());
        staging->Unmap();
        return bytes;
    }

    // A w x h RGBA8 render target (and a D24S8 depth target when asked),
    // bound with a full viewport and cleared to clear.
    void MakeTarget(UINT w, UINT h, bool depth = false, const FLOAT clear[4] = nullptr) {
        width = w;
        height = h;
        D3D10_TEXTURE2D_DESC d = Desc2D(w, h, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET);
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, target.out()));
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, rtv.out()));
        if (depth) {
            D3D10_TEXTURE2D_DESC dd = Desc2D(w, h, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_DEPTH_STENCIL);
            ASSERT_EQ(S_OK, device->CreateTexture2D(&dd, nullptr, depthTexture.out()));
            ASSERT_EQ(S_OK, device->CreateDepthStencilView(depthTexture, nullptr, dsv.out()));
            device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 1.0f, 0);
        }
        // Alpha is 0 as well, so untouched pixels read back as 0 and differ from opaque black.
        static const FLOAT black[4] = {0, 0, 0, 0};
        device->ClearRenderTargetView(rtv, clear ? clear : black);
        ID3D10RenderTargetView* views[1] = {rtv};
        device->OMSetRenderTargets(1, views, dsv);
        D3D10_VIEWPORT vp = {0, 0, w, h, 0, 1};
        device->RSSetViewports(1, &vp);
    }

    // The render target's texels as 0xAABBGGRR, row 0 on top.
    std::vector<uint32_t> Pixels() {
        std::vector<std::vector<unsigned char>> levels = ReadBack(target);
        std::vector<uint32_t> pixels(width * height);
        // Takes width * height * 4 bytes from level 0, so its rows have to come without padding.
        // If nothing was read back, the pixels stay 0.
        if (!levels.empty()) std::memcpy(pixels.data(), levels[0].data(), pixels.size() * 4);
        return pixels;
    }
    uint32_t Pixel(UINT x, UINT y) { return Pixels()[y * width + x]; }

    // Red is the lowest byte: opaque red is 0xff0000ff. Arguments above 255 would spill into the
    // next channel.
    static uint32_t Rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }
    // Whether two 0xAABBGGRR pixels differ by at most tolerance per channel.
    static bool Near(uint32_t a, uint32_t b, int tolerance = 2) {
        for (int c = 0; c < 32; c += 8) {
            // Compared by channel because whole words mislead: 0x0100 and 0x00ff are 1 apart as
            // numbers but 255 apart in red.
            int d = (int)((a >> c) & 255) - (int)((b >> c) & 255);
            if (d > tolerance || d < -tolerance) return false;
        }
        return true;
    }
    static std::string Hex(uint32_t v) {
        char text[16];
        snprintf(text, sizeof(text), "%08x", v);
        return text;
    }

    // Solid quads: the vertex shader makes a strip of four vertices from a
    // rectangle in clip space (x0, y0 top left, x1, y1 bottom right, clockwise
    // on screen) at a depth; the pixel shader returns the colour.
    void UseQuads() {
        static const char* vsSource = R"(
cbuffer Quad : register(b0) { float4 rect; float4 color; float depth; };
float4 main(uint id : SV_VertexID) : SV_Position
{
  return float4((id & 1) ? rect.z : rect.x, (id & 2) ? rect.w : rect.y, depth, 1);
}
)";
        static const char* psSource = R"(
cbuffer Quad : register(b0) { float4 rect; float4 color; float depth; };
float4 main() : SV_Target { return color; }
)";
        quadVS.p = VertexShader(vsSource);
        quadPS.p = PixelShader(psSource);
        // Two float4 and one float take 36 bytes, rounded up to 48 because constant buffers come
        // in steps of 16.
        quadCB.p = Buffer(D3D10_BIND_CONSTANT_BUFFER, nullptr, 48);
        BindQuads();
    }
    // Can be called again after a test has bound its own shaders or constant buffers.
    void BindQuads() {
        device->VSSetShader(quadVS);
        device->PSSetShader(quadPS);
        ID3D10Buffer* cbs[1] = {quadCB};
        device->VSSetConstantBuffers(0, 1, cbs);
        device->PSSetConstantBuffers(0, 1, cbs);
        // Positions come from SV_VertexID, so no vertex buffer or layout is needed. Ids 0 to 3
        // give top left, top right, bottom left and bottom right.
        device->IASetInputLayout(nullptr);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    }
    void Quad(float x0, float y0, float x1, float y1, float depth, const float color[4]) {
        // Follows the cbuffer's layout, padded with three floats; a constant buffer is updated
        // whole, hence the null box.
        float data[12] = {x0, y0, x1, y1, color[0], color[1], color[2], color[3], depth, 0, 0, 0};
        device->UpdateSubresource(quadCB, 0, nullptr, data, 0, 0);
        device->Draw(4, 0);
    }
    // A quad over pixels [px0, px1) x [py0, py1) of the target.
    void PixelQuad(UINT px0, UINT py0, UINT px1, UINT py1, float depth, const float color[4]) {
        // Clip y points up and pixel rows go down, so y is flipped. With a width of 8, pixels 2 to
        // 6 become -0.5 to 0.5. Edges fall between pixel centres, so exactly the half-open range
        // is covered.
        Quad(-1 + 2.0f * px0 / width, 1 - 2.0f * py0 / height, -1 + 2.0f * px1 / width, 1 - 2.0f * py1 / height, depth,
             color);
    }

    UINT width = 0, height = 0;
    ComPtr<ID3D10VertexShader> quadVS;
    ComPtr<ID3D10PixelShader> quadPS;
    ComPtr<ID3D10Buffer> quadCB;
    ComPtr<ID3D10Texture2D> target, depthTexture;
    ComPtr<ID3D10RenderTargetView> rtv;
    ComPtr<ID3D10DepthStencilView> dsv;
};
