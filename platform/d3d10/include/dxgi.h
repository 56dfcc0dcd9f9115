// Stand-in for the DXGI interface: formats, factory, adapter, output, display
// modes and the swap chain, as the engine uses them.
#pragma once
#include "velko_win32/types.h"

// Pixel formats (the numbers are the platform's; the engine's VE_FORMAT_* follow them).
enum DXGI_FORMAT {
    DXGI_FORMAT_UNKNOWN = 0,
    // A TYPELESS member fixes only the bit layout of its family. A resource created with it leaves
    // the reading of the bits to its views, which pick one of the typed members that follow.
    DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32A32_UINT = 3,
    DXGI_FORMAT_R32G32B32A32_SINT = 4,
    DXGI_FORMAT_R32G32B32_TYPELESS = 5,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R32G32B32_UINT = 7,
    DXGI_FORMAT_R32G32B32_SINT = 8,
    DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R16G16B16A16_UNORM = 11,
    DXGI_FORMAT_R16G16B16A16_UINT = 12,
    DXGI_FORMAT_R16G16B16A16_SNORM = 13,
    DXGI_FORMAT_R16G16B16A16_SINT = 14,
    DXGI_FORMAT_R32G32_TYPELESS = 15,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R32G32_UINT = 17,
    DXGI_FORMAT_R32G32_SINT = 18,
    // Four names for one 64-bit texel (32 depth, 8 stencil, 24 unused bits). The resource takes
    // the typeless name, the depth-stencil view the D32 one, and shader views use the R32 name to
    // read depth or the X32 name to read stencil.
    DXGI_FORMAT_R32G8X24_TYPELESS = 19,
    DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
    DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
    DXGI_FORMAT_X32_TYPELESS_G8X24_UINT = 22,
    DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
    DXGI_FORMAT_R10G10B10A2_UNORM = 24,
    DXGI_FORMAT_R10G10B10A2_UINT = 25,
    DXGI_FORMAT_R11G11B10_FLOAT = 26,
    DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R8G8B8A8_SNORM = 31,
    DXGI_FORMAT_R8G8B8A8_SINT = 32,
    DXGI_FORMAT_R16G16_TYPELESS = 33,
    DXGI_FORMAT_R16G16_FLOAT = 34,
    DXGI_FORMAT_R16G16_UNORM = 35,
    DXGI_FORMAT_R16G16_UINT = 36,
    DXGI_FORMAT_R16G16_SNORM = 37,
    DXGI_FORMAT_R16G16_SINT = 38,
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R32_SINT = 43,
    // The same four-way split as R32G8X24, packed into 32 bits: 24 of depth and 8 of stencil.
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47,
    DXGI_FORMAT_R8G8_TYPELESS = 48,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R8G8_UINT = 50,
    DXGI_FORMAT_R8G8_SNORM = 51,
    DXGI_FORMAT_R8G8_SINT = 52,
    DXGI_FORMAT_R16_TYPELESS = 53,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_D16_UNORM = 55,
    DXGI_FORMAT_R16_UNORM = 56,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R16_SNORM = 58,
    DXGI_FORMAT_R16_SINT = 59,
    DXGI_FORMAT_R8_TYPELESS = 60,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_R8_UINT = 62,
    DXGI_FORMAT_R8_SNORM = 63,
    DXGI_FORMAT_R8_SINT = 64,
    DXGI_FORMAT_A8_UNORM = 65,
    // One bit per texel, so size arithmetic in whole bytes per texel does not work for this
    // format.
    DXGI_FORMAT_R1_UNORM = 66,
    // Three 9-bit mantissas and one 5-bit exponent fill 32 bits (3 * 9 + 5). There is no sign bit,
    // so negative colours cannot be stored.
    DXGI_FORMAT_R9G9B9E5_SHAREDEXP = 67,
    // In this format and the next, two neighbouring texels share red and blue, so 32 bits cover a
    // pair of texels and not a single one.
    DXGI_FORMAT_R8G8_B8G8_UNORM = 68,
    DXGI_FORMAT_G8R8_G8B8_UNORM = 69,
    // BC formats store 4x4 texel blocks, 8 bytes each for BC1 and BC4 and 16 for BC2, BC3 and BC5.
    // Sizes round up to whole blocks: a 5x5 BC1 image takes 2 * 2 blocks, 32 bytes.
    DXGI_FORMAT_BC1_TYPELESS = 70,
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC1_UNORM_SRGB = 72,
    DXGI_FORMAT_BC2_TYPELESS = 73,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC2_UNORM_SRGB = 75,
    DXGI_FORMAT_BC3_TYPELESS = 76,
    DXGI_FORMAT_BC3_UNORM = 77,
    DXGI_FORMAT_BC3_UNORM_SRGB = 78,
    DXGI_FORMAT_BC4_TYPELESS = 79,
    DXGI_FORMAT_BC4_UNORM = 80,
    DXGI_FORMAT_BC4_SNORM = 81,
    DXGI_FORMAT_BC5_TYPELESS = 82,
    DXGI_FORMAT_BC5_UNORM = 83,
    DXGI_FORMAT_BC5_SNORM = 84,
    // Components are named from the lowest bit up: blue is in bits 0 to 4, green in 5 to 10, red
    // in 11 to 15.
    DXGI_FORMAT_B5G6R5_UNORM = 85,
    DXGI_FORMAT_B5G5R5A1_UNORM = 86,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_B8G8R8X8_UNORM = 88,
    // Not a format. The value makes the compiler choose an underlying type of at least 32 bits for
    // the enum.
    DXGI_FORMAT_FORCE_UINT = 0xffffffff
};

// Result codes.
#define DXGI_STATUS_OCCLUDED            ((HRESULT)0x087A0001L)
// The codes from here on have the top bit set, so they are negative as a 32-bit HRESULT and FAILED
// catches them. DXGI_STATUS_OCCLUDED has that bit clear and passes as success, so it has to be
// compared by value.
#define DXGI_ERROR_INVALID_CALL         ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND            ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA            ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED          ((HRESULT)0x887A0004L)
#define DXGI_ERROR_DEVICE_REMOVED       ((HRESULT)0x887A0005L)
#define DXGI_ERROR_DEVICE_HUNG          ((HRESULT)0x887A0006L)
#define DXGI_ERROR_DEVICE_RESET         ((HRESULT)0x887A0007L)
#define DXGI_ERROR_WAS_STILL_DRAWING    ((HRESULT)0x887A000AL)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR ((HRESULT)0x887A0020L)
#define DXGI_ERROR_NONEXCLUSIVE         ((HRESULT)0x887A0021L)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ((HRESULT)0x887A0022L)

// Usage of swap-chain buffers.
typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT         (1u << 4)
#define DXGI_USAGE_RENDER_TARGET_OUTPUT (1u << 5)
#define DXGI_USAGE_BACK_BUFFER          (1u << 6)
#define DXGI_USAGE_SHARED               (1u << 7)
#define DXGI_USAGE_READ_ONLY            (1u << 8)
#define DXGI_USAGE_DISCARD_ON_PRESENT   (1u << 9)

#define DXGI_ENUM_MODES_INTERLACED      1u
#define DXGI_ENUM_MODES_SCALING         2u

#define DXGI_PRESENT_TEST               0x00000001u
#define DXGI_PRESENT_DO_NOT_SEQUENCE    0x00000002u
#define DXGI_PRESENT_RESTART            0x00000004u

#define DXGI_MWA_NO_WINDOW_CHANGES      1u
#define DXGI_MWA_NO_ALT_ENTER           2u
#define DXGI_MWA_NO_PRINT_SCREEN        4u

// A rate kept as a fraction stays exact, for example 60000/1001 for 59.94 Hz. Equal rates can
// differ in their fields (60/1 and 120/2), so compare by cross-multiplying.
struct DXGI_RATIONAL { UINT Numerator; UINT Denominator; };
// No multisampling is Count 1 with Quality 0. A zero-filled struct has Count 0, which is not the
// same thing.
struct DXGI_SAMPLE_DESC { UINT Count; UINT Quality; };

enum DXGI_MODE_SCANLINE_ORDER {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
    DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST = 2,
    DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST = 3
};
enum DXGI_MODE_SCALING {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
    DXGI_MODE_SCALING_CENTERED = 1,
    DXGI_MODE_SCALING_STRETCHED = 2
};
// The values are not degrees. For the specified rotations the angle is (value - 1) * 90, so
// ROTATE270 (4) gives 270; UNSPECIFIED (0) must be handled before using that formula.
enum DXGI_MODE_ROTATION {
    DXGI_MODE_ROTATION_UNSPECIFIED = 0,
    DXGI_MODE_ROTATION_IDENTITY = 1,
    DXGI_MODE_ROTATION_ROTATE90 = 2,
    DXGI_MODE_ROTATION_ROTATE180 = 3,
    DXGI_MODE_ROTATION_ROTATE270 = 4
};
enum DXGI_SWAP_EFFECT { DXGI_SWAP_EFFECT_DISCARD = 0, DXGI_SWAP_EFFECT_SEQUENTIAL = 1 };
enum DXGI_SWAP_CHAIN_FLAG {
    DXGI_SWAP_CHAIN_FLAG_NONPREROTATED = 1,
    DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2,
    DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE = 4
};

struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
};

// The struct has no initialisers, and zero-filling is not a neutral default: Windowed becomes
// FALSE, which asks for fullscreen, and BufferCount and SampleDesc.Count become 0.
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};

// One 64-bit identifier in two halves. Two adapters are the same only if both halves match.
struct LUID { DWORD LowPart; LONG HighPart; };

struct DXGI_ADAPTER_DESC {
    // Holds 127 characters and the terminating zero.
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
};

struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    // Position on the whole desktop, so left and top can be negative for a monitor placed left of
    // or above the primary one. The width is right - left.
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
};

struct DXGI_FRAME_STATISTICS {
    UINT PresentCount;
    UINT PresentRefreshCount;
    UINT SyncRefreshCount;
    LARGE_INTEGER SyncQPCTime;
    LARGE_INTEGER SyncGPUTime;
};

// Lifetime follows COM reference counting: an object ends with its last Release and is not deleted
// through this pointer.
struct IDXGIObject : public IUnknown {
    virtual HRESULT SetPrivateData(REFGUID Name, UINT DataSize, const void* pData) = 0;
    virtual HRESULT GetPrivateData(REFGUID Name, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT GetParent(REFIID riid, void** ppParent) = 0;
};
// The interfaces of this header share all id fields but the first, which is a common base plus 1
// to 8. A new interface needs an unused number, or QueryInterface cannot tell it from an existing
// one.
VE_DECLARE_UUID(IDXGIObject, 0x5645D100 + 1, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGIDeviceSubObject : public IDXGIObject {
    // The void** hides the type from the compiler, so riid has to name the same interface as the
    // pointer that receives the result.
    virtual HRESULT GetDevice(REFIID riid, void** ppDevice) = 0;
};
VE_DECLARE_UUID(IDXGIDeviceSubObject, 0x5645D100 + 2, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGIOutput : public IDXGIObject {
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* pDesc) = 0;
    // pDesc null: *pNumModes receives the count. Otherwise up to *pNumModes modes are written;
    // DXGI_ERROR_MORE_DATA when there are more.
    virtual HRESULT GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                       DXGI_MODE_DESC* pDesc) = 0;
    // By DXGI's rules, a pModeToMatch whose Format is DXGI_FORMAT_UNKNOWN needs a pConcernedDevice
    // to take a format from.
    virtual HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* pModeToMatch, DXGI_MODE_DESC* pClosestMatch,
                                            IUnknown* pConcernedDevice) = 0;
    virtual HRESULT WaitForVBlank() = 0;
    virtual HRESULT TakeOwnership(IUnknown* pDevice, BOOL Exclusive) = 0;
    virtual void ReleaseOwnership() = 0;
};
VE_DECLARE_UUID(IDXGIOutput, 0x5645D100 + 3, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGIAdapter : public IDXGIObject {
    // By DXGI convention, callers count Output up from 0 until DXGI_ERROR_NOT_FOUND comes back;
    // EnumAdapters of the factory is walked the same way.
    virtual HRESULT EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* pDesc) = 0;
    virtual HRESULT CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) = 0;
};
VE_DECLARE_UUID(IDXGIAdapter, 0x5645D100 + 4, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGISurface : public IDXGIDeviceSubObject {};
// The interface adds no methods but has its own id, so it can still be requested by riid, as in
// IDXGISwapChain::GetBuffer.
VE_DECLARE_UUID(IDXGISurface, 0x5645D100 + 5, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGISwapChain : public IDXGIDeviceSubObject {
    // SyncInterval counts the vertical blanks to wait for; 0 presents without waiting.
    virtual HRESULT Present(UINT SyncInterval, UINT Flags) = 0;
    virtual HRESULT GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) = 0;
    virtual HRESULT SetFullscreenState(BOOL Fullscreen, IDXGIOutput* pTarget) = 0;
    virtual HRESULT GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) = 0;
    // DXGI requires references obtained through GetBuffer, and views made on those buffers, to be
    // released before this call. BufferCount 0 and DXGI_FORMAT_UNKNOWN keep the current values,
    // and a Width or Height of 0 takes the size of the window's client area.
    virtual HRESULT ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                  UINT SwapChainFlags) = 0;
    // Concerns the window or the display mode, not the back buffers, which change size through
    // ResizeBuffers.
    virtual HRESULT ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) = 0;
    virtual HRESULT GetContainingOutput(IDXGIOutput** ppOutput) = 0;
    virtual HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) = 0;
    virtual HRESULT GetLastPresentCount(UINT* pLastPresentCount) = 0;
};
VE_DECLARE_UUID(IDXGISwapChain, 0x5645D100 + 6, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGIFactory : public IDXGIObject {
    virtual HRESULT EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) = 0;
    virtual HRESULT MakeWindowAssociation(HWND WindowHandle, UINT Flags) = 0;
    virtual HRESULT GetWindowAssociation(HWND* pWindowHandle) = 0;
    // pDevice is a plain IUnknown because this header does not include the Direct3D one, so the
    // compiler accepts any COM object here.
    virtual HRESULT CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain) = 0;
    virtual HRESULT CreateSoftwareAdapter(HMODULE Module, IDXGIAdapter** ppAdapter) = 0;
};
VE_DECLARE_UUID(IDXGIFactory, 0x5645D100 + 7, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

struct IDXGIDevice : public IDXGIObject {
    // The way from an existing device back to DXGI: query the device for IDXGIDevice, take its
    // adapter here, then ask the adapter's GetParent for the factory.
    virtual HRESULT GetAdapter(IDXGIAdapter** pAdapter) = 0;
    virtual HRESULT SetGPUThreadPriority(INT Priority) = 0;
    virtual HRESULT GetGPUThreadPriority(INT* pPriority) = 0;
};
VE_DECLARE_UUID(IDXGIDevice, 0x5645D100 + 8, 0x0D61, 0x4745, 0x8D, 0x00, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

HRESULT CreateDXGIFactory(REFIID riid, void** ppFactory);
