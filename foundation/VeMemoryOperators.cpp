// The global allocation operators. Every form of operator new and delete comes
// through here so that the byte counters stay exact.
//
// Each block carries a 16-byte header just in front of the caller's pointer:
// the requested size and the address malloc returned. Plain blocks keep
// malloc's 16-byte alignment; over-aligned blocks are padded inside the same
// malloc block, and the header sits right below the aligned pointer, so one
// release path serves both kinds.

#include "foundation/VeMemory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{

struct BlockHeader
{
    size_t size;
    void* raw;
};
static_assert(sizeof(BlockHeader) == 16, "the block header must keep 16-byte alignment");

const size_t kHeader = sizeof(BlockHeader);
const size_t kMallocAlign = 16;

uint32_t g_current = 0;
uint32_t g_peak = 0;

inline BlockHeader* HeaderOf(const void* p)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - kHeader);
}

[[noreturn]] void OutOfMemory()
{
    fprintf(stderr, "OUT OF MEMORY! ABORTING.\n");
    exit(1);
}

// malloc(total), retrying through the installed new-handler. 'fits' is false
// when the request with its header does not fit into a size_t at all.
void* RawAlloc(size_t total, bool fits)
{
    for (;;)
    {
        void* raw = fits ? malloc(total) : nullptr;
        if (raw)
            return raw;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            OutOfMemory();
        handler();
    }
}

inline void Count(size_t size)
{
    g_current += static_cast<uint32_t>(size);
    if (g_current > g_peak)
        g_peak = g_current;
}

void* Allocate(size_t size, size_t align)
{
    if (size == 0)
        size = 1;
    char* user;
    if (align <= kMallocAlign)
    {
        bool fits = size <= SIZE_MAX - kHeader;
        char* raw = static_cast<char*>(RawAlloc(size + kHeader, fits));
        user = raw + kHeader;
        HeaderOf(user)->raw = raw;
    }
    else
    {
        // align is a power of two above 16: room for the header and the padding.
        bool fits = size <= SIZE_MAX - kHeader - align;
        char* raw = static_cast<char*>(RawAlloc(size + kHeader + align, fits));
        uintptr_t at = reinterpret_cast<uintptr_t>(raw) + kHeader;
        at = (at + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
        user = reinterpret_cast<char*>(at);
        HeaderOf(user)->raw = raw;
    }
    HeaderOf(user)->size = size;
    Count(size);
    return user;
}

void Release(void* p)
{
    if (!p)
        return;
    BlockHeader* h = HeaderOf(p);
    g_current -= static_cast<uint32_t>(h->size);
    free(h->raw);
}

} // namespace

uint32_t VeGetCurrentMemoryUsage()
{
    return g_current;
}

uint32_t VeGetPeakMemoryUsage()
{
    return g_peak;
}

size_t VeGetBlockSize(const void* block)
{
    return block ? HeaderOf(block)->size : 0;
}

// Allocation never fails visibly, so the nothrow forms behave like the others.
void* operator new(size_t size) { return Allocate(size, 0); }
void* operator new[](size_t size) { return Allocate(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return Allocate(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a) { return Allocate(size, static_cast<size_t>(a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(a));
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
