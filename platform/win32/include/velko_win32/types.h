// Basic Windows types, result codes and the COM base interface, shared by the
// Windows and Direct3D 10 stand-ins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Defines the integer, handle, result-code and COM vocabulary that the window and system
// declarations build on. LONG and DWORD are int-sized even where the host's long has 64 bits,
// while WPARAM, LPARAM and LRESULT are as wide as a pointer so that one can travel in them.
// Interfaces derive from IUnknown and are identified by the GUID that VE_DECLARE_UUID ties to the
// type.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int DWORD;
typedef unsigned int UINT;
typedef int INT;
typedef int LONG;
typedef unsigned int ULONG;
typedef float FLOAT;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t __int64;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef size_t SIZE_T;
typedef int32_t HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Each handle points to its own incomplete struct, so the compiler rejects an HDC where an HWND is
// expected. HANDLE is void* and accepts them all.
struct HWND__;      typedef HWND__* HWND;
struct HINSTANCE__; typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HHOOK__;     typedef HHOOK__* HHOOK;
struct HCURSOR__;   typedef HCURSOR__* HCURSOR;
struct HICON__;     typedef HICON__* HICON;
struct HBRUSH__;    typedef HBRUSH__* HBRUSH;
struct HMONITOR__;  typedef HMONITOR__* HMONITOR;
struct HDC__;       typedef HDC__* HDC;
typedef void* HANDLE;

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };

union LARGE_INTEGER {
    // LowPart comes first, which matches the halves of QuadPart on a little-endian machine:
    // 0x100000002 reads as HighPart 1, LowPart 2.
    struct { DWORD LowPart; LONG HighPart; } u;
    LONGLONG QuadPart;
};

// Result codes (values as on Windows).
#define S_OK            ((HRESULT)0x00000000L)
#define S_FALSE         ((HRESULT)0x00000001L)
#define E_NOTIMPL       ((HRESULT)0x80004001L)
#define E_NOINTERFACE   ((HRESULT)0x80004002L)
#define E_POINTER       ((HRESULT)0x80004003L)
#define E_FAIL          ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY   ((HRESULT)0x8007000EL)
#define E_INVALIDARG    ((HRESULT)0x80070057L)
// The sign bit decides: E_FAIL becomes -2147467259 in 32 bits and fails, while S_FALSE is 1 and
// still succeeds, so only a comparison with S_OK tells those two apart.
#define SUCCEEDED(hr)   (((HRESULT)(hr)) >= 0)
#define FAILED(hr)      (((HRESULT)(hr)) < 0)

// Interface identifiers.
struct GUID {
    uint32_t Data1; uint16_t Data2; uint16_t Data3; uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;
// The members fill 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing raw bytes compares the
// values.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// __uuidof(T) stand-in: every interface declares a static IID named IID_<T>
// and specialises VeUuidOf; __uuidof(T) reads it.
template <class T> struct VeUuidOf;
// Use at namespace scope with a plain type name, because T is pasted into IID_T. Without it
// VeUuidOf<T> stays incomplete and __uuidof(T) does not compile.
#define VE_DECLARE_UUID(T, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                              \
    static constexpr GUID IID_##T = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                 \
    template <> struct VeUuidOf<T> { static const GUID& Get() { return IID_##T; } };
#define __uuidof(T) (VeUuidOf<T>::Get())

// The COM base interface.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
protected:
    // Protected, so nobody can delete through an interface pointer; an object's life ends through
    // Release.
    virtual ~IUnknown() = default;
};
VE_DECLARE_UUID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

#define SAFE_RELEASE_COM(p) do { if (p) { (p)->Release(); (p) = nullptr; } } while (0)
