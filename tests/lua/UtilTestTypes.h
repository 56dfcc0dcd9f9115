// What the Lua tests of the util and handles packages need besides the
// packages: an engine-side owner of shared buffers that records its
// notifications, an effect and a curve that count their live objects, images
// filled with their coordinates, and a PNG reader to check saved images.
#pragma once

#include "EffectManager/VeEffect.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeImageData2D.h"
#include "foundation/VeMemoryBuffer.h"
#include "lua.hpp"
#include "scene/VeAnimationCurve.h"

#include <cstdint>
#include <vector>

// A cache that holds one buffer and hands out handles on it, as the engine's
// managers do. Its notification only counts: the buffer stays in the cache.
class UtilTestOwner : public VeSharedObjectOwner<VeMemoryBuffer>
{
public:
    UtilTestOwner() : releases(0) {}
    // Handles still out no longer name this owner.
    ~UtilTestOwner() override { m_cache.DetachOwner(); }
    // An owner that lives as long as the process, as the engine's managers do.
    static UtilTestOwner* Engine();

    // The cached buffer (made on first use with size bytes) and one more count on it.
    VeCountedPtr<VeMemoryBuffer> Share(int size);
    int GetCount() const { return m_cache.GetCount(); }
    // The cached buffer itself, borrowed (null before Share).
    VeMemoryBuffer* PeekPointer() { return m_cache.get(); }
    void Drop() { m_cache = VeCountedPtr<VeMemoryBuffer>(); }

    void ReleaseSharedObject(VeMemoryBuffer* object) override;

    int releases;

private:
    VeCountedPtr<VeMemoryBuffer> m_cache;
};

// UtilTestOwner:Peek (): the cached buffer by reference; a Lua error when
// the owner holds none.
VeMemoryBuffer& UtilTestPeek(UtilTestOwner* self, lua_State* L);

// An object with an owner inside it, handed out by reference.
class UtilTestOwnerHolder
{
public:
    UtilTestOwner& Get() { return m_owner; }

private:
    UtilTestOwner m_owner;
};

class UtilTestEffect : public VeEffect
{
public:
    UtilTestEffect() { ++s_live; }
    ~UtilTestEffect() override { --s_live; }
    static int GetLive() { return s_live; }

private:
    static int s_live;
};

class UtilTestCurve : public VeAnimationCurve
{
public:
    UtilTestCurve() { ++s_live; }
    ~UtilTestCurve() override { --s_live; }
    static int GetLive() { return s_live; }

    // The curve interface, trivially: only the handles' counting is tested.
    CurveClass GetCurveClass() const override { return KEYFRAME_CURVE; }
    DataType GetDataType() const override { return FLOAT; }
    float GetAnimationLength() const override { return 0.0f; }
    bool HasCutInTimeInterval(float, float) const override { return false; }
    bool Equals(VeCountedPtr<VeAnimationCurve>) const override { return false; }
    void GetValue(float, void*) const override {}
    void GetGradient(float, void*, float) const override {}
    bool Write(VeFile*) const override { return false; }

private:
    static int s_live;
};

// Images whose values tell where they were read: x + 10 y + 100 c.
class UtilTestImage
{
public:
    // Null for more than kMaxCoordinateValues values.
    static VeCountedPtr<VeImageData2D> Coordinates(uint32_t width, uint32_t height, uint32_t channels);
    static const uint64_t kMaxCoordinateValues = 1u << 22;
};

// An 8-bit PNG read back with libpng.
class UtilTestPng
{
public:
    UtilTestPng() : width(0), height(0), channels(0) {}
    bool Load(const char* path);
    // Channel c of pixel (x, y); -1 outside the image.
    int Byte(int x, int y, int c) const;

    int width;
    int height;
    int channels;

private:
    std::vector<uint8_t> m_bytes;
};
