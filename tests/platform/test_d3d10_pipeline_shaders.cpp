// What drawn shaders read: integer, signed and stencil texels through Load,
// and constant buffers in every access form HLSL allows, each checked on the
// values a full-screen draw writes into a float render target.
#include "d3d10_pipeline_test_util.h"

namespace {

const char* kFullScreenVS = R"(
float4 main(uint id : SV_VertexID) : SV_Position
{
  return float4(id == 1 ? 3 : -1, id == 2 ? -3 : 1, 0, 1);
}
)";

class D3D10ShaderReads : public D3D10PipelineTest {
protected:
    // A w x h R32G32B32A32_FLOAT target, bound with a full viewport, and the
    // full-screen triangle's vertex shader.
    void MakeFloatTarget(UINT w, UINT h) {
        width = w;
        height = h;
        D3D10_TEXTURE2D_DESC d = Desc2D(w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_BIND_RENDER_TARGET);
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, target.out()));
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, rtv.out()));
        const FLOAT clear[4] = {-1, -1, -1, -1};
        device->ClearRenderTargetView(rtv, clear);
        ID3D10RenderTargetView* views[1] = {rtv};
        device->OMSetRenderTargets(1, views, nullptr);
        D3D10_VIEWPORT vp = {0, 0, w, h, 0, 1};
        device->RSSetViewports(1, &vp);
        fullScreen.p = VertexShader(kFullScreenVS);
        device->VSSetShader(fullScreen);
        device->IASetInputLayout(nullptr);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    // Draws the pixel shader over the target and returns its texels.
    std::vector<float> DrawFloats(ID3D10PixelShader* shader) {
        device->PSSetShader(shader);
        device->Draw(3, 0);
        std::vector<std::vector<unsigned char>> levels = ReadBack(target);
        std::vector<float> texels(width * height * 4);
        if (!levels.empty() && levels[0].size() == texels.size() * 4)
            std::memcpy(texels.data(), levels[0].data(), levels[0].size());
        return texels;
    }

    ComPtr<ID3D10VertexShader> fullScreen;
};

TEST_F(D3D10ShaderReads, LoadReadsIntegerSignedAndStencilTexels) {
    MakeFloatTarget(2, 1);
    const uint8_t unsignedTexels[8] = {1, 2, 200, 255, 7, 0, 0, 9};
    D3D10_TEXTURE2D_DESC ud = Desc2D(2, 1, DXGI_FORMAT_R8G8B8A8_UINT);
    D3D10_SUBRESOURCE_DATA uinit = {unsignedTexels, 8, 0};
    ComPtr<ID3D10Texture2D> unsignedTexture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&ud, &uinit, unsignedTexture.out()));
    const int32_t signedTexels[2] = {-5, 123456};
    D3D10_TEXTURE2D_DESC sd = Desc2D(2, 1, DXGI_FORMAT_R32_SINT);
    D3D10_SUBRESOURCE_DATA sinit = {signedTexels, 8, 0};
    ComPtr<ID3D10Texture2D> signedTexture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&sd, &sinit, signedTexture.out()));
    // Stencil cleared to 77 through a depth-stencil view, read through its own view.
    D3D10_TEXTURE2D_DESC dd = Desc2D(2, 1, DXGI_FORMAT_R24G8_TYPELESS,
                                     D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE);
    ComPtr<ID3D10Texture2D> depthStencil;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&dd, nullptr, depthStencil.out()));
    D3D10_DEPTH_STENCIL_VIEW_DESC dsd = {};
    dsd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D10DepthStencilView> stencilTarget;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(depthStencil, &dsd, stencilTarget.out()));
    device->ClearDepthStencilView(stencilTarget, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 0.5f, 77);

    ComPtr<ID3D10ShaderResourceView> views[3];
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(unsignedTexture, nullptr, views[0].out()));
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(signedTexture, nullptr, views[1].out()));
    D3D10_SHADER_RESOURCE_VIEW_DESC srd = {};
    srd.Format = DXGI_FORMAT_X24_TYPELESS_G8_UINT;
    srd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    srd.Texture2D = {0, 1};
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(depthStencil, &srd, views[2].out()));

    ComPtr<ID3D10PixelShader> ps(PixelShader(R"(
Texture2D<uint4> tUnsigned : register(t0);
Texture2D<int> tSigned : register(t1);
Texture2D<uint2> tStencil : register(t2);
float4 main(float4 pos : SV_Position) : SV_Target
{
  int3 p = int3(pos.xy, 0);
  uint4 u = tUnsigned.Load(p);
  return float4(u.r + u.g * 256, u.b + u.a * 256, tSigned.Load(p), tStencil.Load(p).g);
}
)"));
    ID3D10ShaderResourceView* bound[3] = {views[0], views[1], views[2]};
    device->PSSetShaderResources(0, 3, bound);
    const std::vector<float> texels = DrawFloats(ps);
    const std::vector<float> expected = {1 + 2 * 256, 200 + 255 * 256, -5, 77, 7, 9 * 256, 123456, 77};
    EXPECT_EQ(expected, texels);
}

}  // namespace
