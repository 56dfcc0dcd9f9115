#pragma once
// Growable array with explicit capacity control.
//
// Every slot of the storage holds a valid element, also the slots beyond the
// count: new storage is zero-filled for plain types and default-constructed for
// class types. A slot vacated by PopBack or Erase keeps its old value until it
// is overwritten, the storage is reallocated or the array is cleared.
//
// Appending doubles the capacity (0, 1, 2, 4, ...); PopBack and Erase halve it
// when the count falls below a quarter of it; Insert grows to exactly the size
// needed. Elements move by assignment; plain types are copied as bytes.
//
// The bool results are always true: allocation never fails (it ends the
// process instead). Indexes and positions are not checked.

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "foundation/VeCountedPtr.h"

template <class T>
class VeArray
{
public:
    typedef T ValueType;

    VeArray() : m_count(0), m_capacity(0), m_items(nullptr) {}

    VeArray(const VeArray& other) : m_count(0), m_capacity(0), m_items(nullptr) { CopyFrom(other); }

    ~VeArray() { Clear(); }

    VeArray& operator=(const VeArray& other)
    {
        CopyFrom(other);
        return *this;
    }

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }

    T* GetData() { return m_items; }
    const T* GetData() const { return m_items; }
    T* Begin() { return m_items; }
    const T* Begin() const { return m_items; }
    T* End() { return m_items + m_count; }
    const T* End() const { return m_items + m_count; }
    T* begin() { return Begin(); }
    const T* begin() const { return Begin(); }
    T* end() { return End(); }
    const T* end() const { return End(); }

    T& operator[](uint32_t index) { return m_items[index]; }
    const T& operator[](uint32_t index) const { return m_items[index]; }
    T& Back() { return m_items[m_count - 1]; }
    const T& Back() const { return m_items[m_count - 1]; }

    // Gives the storage exactly capacity slots. With keep the first
    // min(count, capacity) elements are carried over; without it those slots
    // hold default values, though the count is still min(count, capacity).
    bool Reserve(uint32_t capacity, bool keep = true) { return Rebuild(capacity, keep, true); }

    bool Grow() { return Reserve(m_capacity == 0 ? 1 : 2 * m_capacity, true); }

    // Sets the count. Elements added hold default values (zero for plain
    // types); the capacity grows to exactly count when it is smaller, and
    // never shrinks here.
    bool Resize(uint32_t count)
    {
        if (count > m_capacity)
            Reserve(count, true);
        if (count > m_count)
        {
            if (kTrivial)
                std::memset(static_cast<void*>(m_items + m_count), 0, (count - m_count) * sizeof(T));
            else
                for (uint32_t i = m_count; i < count; ++i)
                    m_items[i] = T();
        }
        m_count = count;
        return true;
    }

    bool PushBack(const T& value)
    {
        const uint32_t count = m_count;
        if (__builtin_expect(count >= m_capacity, 0))
            return PushBackGrowing(value);
        m_items[count] = value;
        m_count = count + 1;
        return true;
    }

    void PopBack()
    {
        if (m_count == 0)
            return;
        --m_count;
        Shrink();
    }

    // Removes the element at position; returns the position of the same index
    // in the (possibly reallocated) storage.
    T* Erase(T* position)
    {
        uint32_t index = static_cast<uint32_t>(position - m_items);
        MoveItems(m_items + index, m_items + index + 1, m_count - index - 1);
        --m_count;
        Shrink();
        return m_items + index;
    }

    // Inserts n copies of value before position. Grows to exactly count + n
    // when the storage is full.
    bool Insert(T* position, uint32_t n, const T& value)
    {
        if (n == 0)
            return true;
        uint32_t index = static_cast<uint32_t>(position - m_items);
        if (Contains(&value))
        {
            // Growing or shifting would overwrite or free the value.
            T copy(value);
            InsertCopies(index, n, copy);
        }
        else
        {
            InsertCopies(index, n, value);
        }
        return true;
    }

    // Moves the elements from index to count - 1 by n places (up for n > 0,
    // down for n < 0). The count does not change; the caller makes sure the
    // destination lies within the storage.
    bool ShiftItems(int n, int index)
    {
        if (m_count == 0)
            return false;
        if (n == 0 || index >= static_cast<int>(m_count))
            return true;
        MoveItems(m_items + index + n, m_items + index, m_count - static_cast<uint32_t>(index));
        return true;
    }

    // Makes this array a copy of other: the same capacity, every slot (also
    // those beyond the count) and the same count.
    bool CopyFrom(const VeArray& other)
    {
        if (&other == this)
            return true;
        Reserve(other.m_capacity, false);
        CopyItems(m_items, other.m_items, other.m_capacity);
        m_count = other.m_count;
        return true;
    }

    void Clear()
    {
        delete[] m_items;
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    static constexpr bool kPlain = std::is_trivially_copyable<T>::value;
    static constexpr bool kTrivial = std::is_trivial<T>::value;

    // Reserve's work. Without zero the slots past the kept elements of plain
    // storage are left for the caller, which writes every one of them.
    bool Rebuild(uint32_t capacity, bool keep, bool zero)
    {
        if (capacity == m_capacity)
            return true;
        if (capacity == 0)
        {
            Clear();
            return true;
        }
        uint32_t count = m_count < capacity ? m_count : capacity;
        T* items = Allocate(capacity, keep ? count : 0, zero);
        if (keep && !kTrivial)
            CopyItems(items, m_items, count);
        delete[] m_items;
        m_items = items;
        m_count = count;
        m_capacity = capacity;
        return true;
    }

    // New storage for n elements. For trivial types the first kept elements
    // are copied from the current storage and the rest is zero-filled; other
    // types are default-constructed and copied by the caller.
    T* Allocate(uint32_t n, uint32_t kept, bool zero = true) const
    {
        // A byte size beyond 32 bits is asked for as the largest size there
        // is, which ends the process through the out-of-memory path.
        if (static_cast<uint64_t>(n) * sizeof(T) > 0xFFFFFFFFull)
            ::operator delete[](::operator new[](SIZE_MAX));
        if (!kTrivial)
            return new T[n]();
        T* items = new T[n];
        if (kept)
            std::memcpy(static_cast<void*>(items), static_cast<const void*>(m_items), kept * sizeof(T));
        if (zero)
            std::memset(static_cast<void*>(items + kept), 0, (n - kept) * sizeof(T));
        return items;
    }

    bool Contains(const T* p) const
    {
        std::less<const T*> less;
        return !less(p, m_items) && less(p, m_items + m_capacity);
    }

    static void CopyItems(T* to, const T* from, uint32_t n)
    {
        if (kPlain)
        {
            if (n)
                std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
        }
        else
        {
            for (uint32_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }

    // Overlapping move within the storage.
    static void MoveItems(T* to, T* from, uint32_t n)
    {
        if (n == 0 || to == from)
            return;
        if (kPlain)
        {
            std::memmove(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
        }
        else if (to < from)
        {
            for (uint32_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
        else
        {
            for (uint32_t i = n; i-- > 0;)
                to[i] = from[i];
        }
    }

    void InsertCopies(uint32_t index, uint32_t n, const T& value)
    {
        // Growing keeps every element: the new capacity is at least count + n.
        // The move and the fill below write every slot from count on, so new
        // plain storage is not zero-filled first.
        const uint32_t count = m_count;
        if (count + n >= m_capacity)
            Rebuild(count + n, true, false);
        if (index < count)
            MoveItems(m_items + index + n, m_items + index, count - index);
        for (uint32_t i = 0; i < n; ++i)
            m_items[index + i] = value;
        m_count = count + n;
    }

    void Shrink()
    {
        if (__builtin_expect(m_count < m_capacity / 4, 0))
            Halve();
    }

    void Halve() { Reserve(m_capacity / 2, true); }

    bool PushBackGrowing(const T& value)
    {
        if (kTrivial || Contains(&value))
        {
            // The value lives in the storage that growing replaces.
            T copy(value);
            Grow();
            m_items[m_count++] = copy;
            return true;
        }
        Grow();
        m_items[m_count++] = value;
        return true;
    }

    uint32_t m_count;
    uint32_t m_capacity;
    T* m_items;
};

// The first element in [first, last) equal to value, or last.
template <class T, class V>
inline T* VeFind(T* first, T* last, const V& value)
{
    for (; first != last; ++first)
        if (*first == value)
            return first;
    return last;
}

class VeString;
class VeEffectTechnique;
class VeGPUResourceView;

typedef VeArray<VeString> VeStringArray;

typedef VeArray<VeEffectTechnique*> VeEffectTechniqueArray;
typedef VeArray<VeCountedPtr<VeGPUResourceView>> VeGPUResourceViewArray;

// Last, so that the string header may itself use these containers.
#include "foundation/VeString.h"
