#pragma once
// Shared handles with a non-intrusive reference count.
//
// A VeCountedPtr points to a small count block that is made together with the
// first handle of an object. The object need not know anything about counting.
// A cache that hands objects out names itself as the block's owner: when a
// release leaves only one count (the cache's own handle), the owner is told
// through ReleaseSharedObject and may drop its entry, which deletes the object.
//
// Handles of related types (a base and a derived class) may share one block:
// the block remembers the object and the owner with the type they were made
// with, so deletion and the owner's notification always use that type, while
// every handle keeps its own typed object pointer.
//
// Counts are plain integers: handles live on the engine's one thread.

#include <cstdint>
#include <type_traits>

template <class T>
class VeSharedObjectOwner
{
public:
    virtual ~VeSharedObjectOwner() {}
    // Called when a release leaves the object's count at exactly 1.
    virtual void ReleaseSharedObject(T* object) = 0;
};

// The count block shared by all handles of one object.
struct VeCountBlock
{
    void* object;
    int32_t count;
    void* owner;
    void (*destroy)(VeCountBlock* block); // deletes the object and the block
    void (*notify)(void* owner, void* object);
};

template <class T>
class VeCountedPtr
{
public:
    VeCountedPtr() : m_object(nullptr), m_block(nullptr) {}

    // Takes ownership of object; a null object gives an empty handle.
    explicit VeCountedPtr(T* object, VeSharedObjectOwner<T>* owner = nullptr)
        : m_object(object), m_block(nullptr)
    {
        if (object)
            m_block = new VeCountBlock{object, 1, owner, &Destroy, &Notify};
    }

    VeCountedPtr(const VeCountedPtr& other) : m_object(other.m_object), m_block(other.m_block)
    {
        if (m_block)
            ++m_block->count;
    }

    // A handle of a derived type shares its block with this base-typed handle.
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    VeCountedPtr(const VeCountedPtr<U>& other) : m_object(other.m_object), m_block(other.m_block)
    {
        if (m_block)
            ++m_block->count;
    }

    // Moving hands the count over: no count changes and no notification, so a
    // freshly made handle can be stored in a cache without being evicted when
    // the temporary goes.
    VeCountedPtr(VeCountedPtr&& other) noexcept : m_object(other.m_object), m_block(other.m_block)
    {
        other.m_object = nullptr;
        other.m_block = nullptr;
    }

    ~VeCountedPtr() { Release(); }

    VeCountedPtr& operator=(const VeCountedPtr& other)
    {
        Assign(other.m_object, other.m_block);
        return *this;
    }

    // The moved-from handle's count becomes ours; the old block is released
    // last, as in a copy.
    VeCountedPtr& operator=(VeCountedPtr&& other) noexcept
    {
        if (&other == this)
            return *this;
        VeCountBlock* old = m_block;
        m_object = other.m_object;
        m_block = other.m_block;
        other.m_object = nullptr;
        other.m_block = nullptr;
        ReleaseBlock(old);
        return *this;
    }

    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    VeCountedPtr& operator=(const VeCountedPtr<U>& other)
    {
        Assign(other.m_object, other.m_block);
        return *this;
    }

    bool IsValid() const { return m_block != nullptr && m_object != nullptr; }
    T* get() const { return m_object; }
    bool unique() const { return m_block == nullptr || m_block->count == 1; }
    // Number of handles sharing the block; 0 for an empty handle.
    int32_t GetCount() const { return m_block ? m_block->count : 0; }

    static VeCountedPtr Null() { return VeCountedPtr(); }

    // Makes the shared block forget its owner, so that later releases tell
    // nobody. An owner that goes away while others still hold its objects
    // calls it on its own handles first.
    void DetachOwner()
    {
        if (m_block)
            m_block->owner = nullptr;
    }

    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

    // Shares the block of a handle whose object is known to be a T
    // (the counterpart of the implicit conversion from derived to base).
    template <class U>
    static VeCountedPtr StaticCast(const VeCountedPtr<U>& other)
    {
        VeCountedPtr result;
        result.m_object = static_cast<T*>(other.m_object);
        result.m_block = other.m_block;
        if (result.m_block)
            ++result.m_block->count;
        return result;
    }

private:
    template <class U>
    friend class VeCountedPtr;

    static void Destroy(VeCountBlock* block)
    {
        delete static_cast<T*>(block->object);
        delete block;
    }
    static void Notify(void* owner, void* object)
    {
        static_cast<VeSharedObjectOwner<T>*>(owner)->ReleaseSharedObject(static_cast<T*>(object));
    }

    // Shares the other block before releasing the own one: the other handle
    // may live inside the object (or the cache entry) that the release frees.
    void Assign(T* object, VeCountBlock* block)
    {
        if (block == m_block)
            return;
        if (block)
            ++block->count;
        VeCountBlock* old = m_block;
        m_object = object;
        m_block = block;
        ReleaseBlock(old);
    }

    void Release()
    {
        VeCountBlock* block = m_block;
        m_object = nullptr;
        m_block = nullptr;
        ReleaseBlock(block);
    }

    // The block is not touched after the owner's call: the owner's reaction
    // may have freed it.
    static void ReleaseBlock(VeCountBlock* block)
    {
        if (!block)
            return;
        if (--block->count == 0)
            block->destroy(block);
        else if (block->count == 1 && block->owner)
        {
            block->notify(block->owner, block->object);
        }
    }

    T* m_object;
    VeCountBlock* m_block;
};

// Handles compare by the object they point to.
template <class T, class U>
inline bool operator==(const VeCountedPtr<T>& a, const VeCountedPtr<U>& b)
{
    return a.get() == b.get();
}

template <class T, class U>
inline bool operator!=(const VeCountedPtr<T>& a, const VeCountedPtr<U>& b)
{
    return a.get() != b.get();
}

class VeEffect;
class VeGPUVertexBuffer;
class VeConstantBuffer;
class VeLightController;
class VeEffectPassOverrideData;

typedef VeCountedPtr<VeEffect> VeEffectPtr;
typedef VeCountedPtr<VeGPUVertexBuffer> VeGPUVertexBufferPtr;
typedef VeCountedPtr<VeConstantBuffer> VeConstantBufferPtr;
typedef VeCountedPtr<VeLightController> VeLightControllerPtr;
typedef VeCountedPtr<VeEffectPassOverrideData> VeEffectPassOverrideDataPtr;
