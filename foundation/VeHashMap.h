// Open-addressing hash map over a power-of-two table of slots, with a state
// byte per slot and one heap entry per key.
//
// Walking a map visits entries in slot order, and modules write files by
// walking maps, so the hash, the probe step, the growth and rebuild points
// and the re-insertion order below are fixed:
//   hash       h = h * 5 + byte (signed bytes for text, unsigned for digests);
//              a pointer key's hash is the low 32 bits of its address
//   probe      first slot h mod capacity, then + (2h + 1) mod capacity
//   growth     before an insertion when count >= growThreshold
//   rebuild    at the same size when erasures reach growThreshold
//   rehash     re-inserts the entries in old slot order
// Rebuilding invalidates iterators and entry pointers: code that erases
// while walking starts its walk again.
#pragma once
#include "foundation/VeMD5Hash.h"
#include "foundation/VeString.h"

#include <cstdint>
#include <cstring>

// Sum of b[i] * 5^(7 - i) over the 8 bytes of x in memory order, exactly
// (below 2^32): pairs, then pairs of pairs, in parallel lanes of one word.
inline uint32_t VeHashEightBytes(uint64_t x)
{
    uint64_t w = (x & 0x00FF00FF00FF00FFull) * 5u + ((x >> 8) & 0x00FF00FF00FF00FFull);
    uint64_t v = (w & 0x0000FFFF0000FFFFull) * 25u + ((w >> 16) & 0x0000FFFF0000FFFFull);
    return (uint32_t)((v & 0xFFFFFFFFull) * 625u + (v >> 32));
}

// h = h * 5 + byte over n bytes, the bytes taken as signed or unsigned values.
// Eight bytes at a time: h * 5^8 + (their own sum); a signed byte is its
// unsigned value less 256 when its top bit is set.
template <bool Signed> inline uint32_t VeHashBytes(const void* data, int n)
{
    const unsigned char* p = (const unsigned char*)data;
    uint32_t h = 0;
    int i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= n; i += 8)
    {
        uint64_t x;
        memcpy(&x, p + i, 8);
        uint32_t part = VeHashEightBytes(x);
        if (Signed && (x & 0x8080808080808080ull))
            part -= 256u * VeHashEightBytes((x >> 7) & 0x0101010101010101ull);
        h = h * 390625u + part;
    }
#endif
    for (; i < n; ++i)
        h = h * 5u + (Signed ? (uint32_t)(int32_t)(int8_t)p[i] : (uint32_t)p[i]);
    return h;
}

// Hash and key equality of VeString keys.
struct VeStringHash
{
    uint32_t operator()(const VeString& key) const
    {
        return VeHashBytes<true>(key.GetText(), key.GetLength());
    }
    static bool Equal(const VeString& a, const VeString& b) { return a == b; }
};

// NUL-terminated text keys; the map stores the pointer, not the text.
struct VeTextHash
{
    uint32_t operator()(const char* key) const
    {
        uint32_t h = 0;
        for (const char* p = key; *p; ++p)
            h = h * 5u + (uint32_t)(int32_t)(int8_t)*p;
        return h;
    }
    static bool Equal(const char* a, const char* b) { return strcmp(a, b) == 0; }
};

// 16-byte digest keys, bytes taken as unsigned values.
struct VeMD5HashHash
{
    uint32_t operator()(const VeMD5Hash& key) const
    {
        return VeHashBytes<false>(key.bytes, 16);
    }
    static bool Equal(const VeMD5Hash& a, const VeMD5Hash& b)
    {
        uint64_t x[2], y[2];
        memcpy(x, a.bytes, 16);
        memcpy(y, b.bytes, 16);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
};

// Pointer keys, compared by address and never dereferenced. The hash is the
// address's low 32 bits. Maps keyed on pointers name this functor: there is
// no default for pointer types, so text keys keep their text hash.
struct VePointerHash
{
    uint32_t operator()(const void* key) const { return (uint32_t)(uintptr_t)key; }
    static bool Equal(const void* a, const void* b) { return a == b; }
};

template <class K> struct VeDefaultHash;
template <> struct VeDefaultHash<VeString> { typedef VeStringHash Type; };
template <> struct VeDefaultHash<const char*> { typedef VeTextHash Type; };
template <> struct VeDefaultHash<VeMD5Hash> { typedef VeMD5HashHash Type; };

template <class K, class V, class Hash = typename VeDefaultHash<K>::Type>
class VeHashMap
{
public:
    enum SlotState : uint8_t
    {
        SLOT_EMPTY = 0,
        SLOT_USED = 1,
        SLOT_DELETED = 2
    };

    struct Entry
    {
        Entry(const K& k, const V& v) : key(k), value(v) {}
        K key;
        V value;
    };

    // {map, slot}: designates an entry when the slot is used; at the end when
    // the slot equals the capacity.
    class Iterator
    {
    public:
        Iterator() : m_map(nullptr), m_slot(0) {}
        Iterator(const VeHashMap* map, uint32_t slot) : m_map(map), m_slot(slot) {}

        // Moves to the first used slot at or after this one and returns its
        // entry; null (and the end) when there is none.
        Entry* Get()
        {
            m_slot = m_map->FirstUsedFrom(m_slot);
            return m_slot < m_map->capacity ? m_map->slots[m_slot].entry : nullptr;
        }

        // Returns the entry at the first used slot at or after this one and
        // moves on to the following used slot; null at the end.
        Entry* Next()
        {
            Entry* entry = Get();
            if (entry)
                m_slot = m_map->FirstUsedFrom(m_slot + 1);
            return entry;
        }

        uint32_t GetSlot() const { return m_slot; }
        bool operator==(const Iterator& other) const { return m_map == other.m_map && m_slot == other.m_slot; }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        const VeHashMap* m_map;
        uint32_t m_slot;
    };

    explicit VeHashMap(uint32_t minCapacity = 8, float maxLoad = 0.5f)
        : maxLoad(maxLoad), capacity(RoundUpToPowerOfTwo(minCapacity)), count(0), deletedCount(0),
          growThreshold((uint32_t)((float)capacity * maxLoad)), slots(new Slot[capacity]())
    {
    }

    // A copy keeps every entry in its slot, so it walks in the same order.
    VeHashMap(const VeHashMap& other)
        : maxLoad(other.maxLoad), capacity(other.capacity), count(other.count),
          deletedCount(other.deletedCount), growThreshold(other.growThreshold),
          slots(new Slot[other.capacity])
    {
        memcpy(slots, other.slots, capacity * sizeof(Slot));
        for (uint32_t i = 0; i < capacity; ++i)
            if (slots[i].state == SLOT_USED)
                slots[i].entry = new Entry(*other.slots[i].entry);
    }

    VeHashMap& operator=(const VeHashMap& other)
    {
        if (this != &other)
        {
            VeHashMap copy(other);
            Swap(copy);
        }
        return *this;
    }

    ~VeHashMap()
    {
        DestroyEntries();
        delete[] slots;
    }

    void Swap(VeHashMap& other)
    {
        SwapValue(maxLoad, other.maxLoad);
        SwapValue(capacity, other.capacity);
        SwapValue(count, other.count);
        SwapValue(deletedCount, other.deletedCount);
        SwapValue(growThreshold, other.growThreshold);
        SwapValue(slots, other.slots);
    }

    Iterator Begin() const { return Iterator(this, 0); }
    Iterator End() const { return Iterator(this, capacity); }

    Iterator Find(const K& key) const
    {
        const uint32_t h = hash(key);
        const uint32_t mask = capacity - 1;
        const uint32_t step = 2u * h + 1u;
        for (uint32_t slot = h & mask;; slot = (slot + step) & mask)
        {
            // Empty and deleted slots may hold any hash: the state decides.
            const Slot& s = slots[slot];
            if (s.hash == h && s.state == SLOT_USED && Hash::Equal(s.entry->key, key))
                return Iterator(this, slot);
            if (s.state == SLOT_EMPTY)
                return End();
        }
    }

    // Find-or-insert: the key's slot; an existing value is left unchanged.
    Iterator Insert(const K& key, const V& value, bool* inserted = nullptr)
    {
        if (inserted)
            *inserted = false;
        if (count >= growThreshold)
            Rehash((uint32_t)((float)capacity / maxLoad));

        const uint32_t h = hash(key);
        const uint32_t mask = capacity - 1;
        const uint32_t step = 2u * h + 1u;
        uint32_t target = capacity;
        uint32_t slot = h & mask;
        for (;; slot = (slot + step) & mask)
        {
            const Slot& s = slots[slot];
            if (s.state == SLOT_EMPTY)
                break;
            if (s.state == SLOT_DELETED)
            {
                if (target == capacity)
                    target = slot;
            }
            else if (s.hash == h && Hash::Equal(s.entry->key, key))
                return Iterator(this, slot);
        }
        if (target == capacity)
            target = slot;
        Slot& t = slots[target];
        t.entry = new Entry(key, value);
        t.hash = h;
        t.state = SLOT_USED;
        ++count;
        if (inserted)
            *inserted = true;
        return Iterator(this, target);
    }

    Iterator FindOrAdd(const K& key, const V& value, bool* inserted = nullptr)
    {
        return Insert(key, value, inserted);
    }

    // Inserts, or replaces the entry of an existing key in its own slot.
    Iterator Set(const K& key, const V& value)
    {
        bool inserted;
        Iterator it = Insert(key, value, &inserted);
        if (!inserted)
        {
            // key or value may live in the entry being replaced: copy first.
            Entry* replacement = new Entry(key, value);
            Slot& s = slots[it.GetSlot()];
            delete s.entry;
            s.entry = replacement;
        }
        return it;
    }

    V& operator[](const K& key)
    {
        Iterator it = Insert(key, V());
        return slots[it.GetSlot()].entry->value;
    }

    bool Erase(const K& key)
    {
        Iterator it = Find(key);
        if (it.GetSlot() >= capacity)
            return false;
        EraseSlot(it.GetSlot());
        return true;
    }

    void Erase(const Iterator& it)
    {
        uint32_t slot = it.GetSlot();
        if (slot < capacity && slots[slot].state == SLOT_USED)
            EraseSlot(slot);
    }

    // Rebuilds the table with at least minCapacity slots, re-inserting the
    // entries in old slot order.
    void Rehash(uint32_t minCapacity)
    {
        const uint32_t oldCapacity = capacity;
        Slot* oldSlots = slots;

        capacity = RoundUpToPowerOfTwo(minCapacity);
        while (capacity <= count && capacity < 0x80000000u)
            capacity <<= 1;
        slots = new Slot[capacity]();
        count = 0;
        deletedCount = 0;

        // The new table has no deleted slots and the keys are distinct, so
        // each entry lands in the first empty slot of its probe sequence.
        const uint32_t mask = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i)
        {
            if (oldSlots[i].state != SLOT_USED)
                continue;
            const uint32_t h = oldSlots[i].hash;
            const uint32_t step = 2u * h + 1u;
            uint32_t slot = h & mask;
            while (slots[slot].state != SLOT_EMPTY)
                slot = (slot + step) & mask;
            slots[slot] = oldSlots[i];
            ++count;
        }
        delete[] oldSlots;
        growThreshold = (uint32_t)(maxLoad * (float)capacity);
    }

    // Destroys every entry; the capacity stays.
    void Clear()
    {
        DestroyEntries();
        for (uint32_t i = 0; i < capacity; ++i)
            slots[i].state = SLOT_EMPTY;
        count = 0;
        deletedCount = 0;
    }

    uint32_t GetCount() const { return count; }
    uint32_t GetCapacity() const { return capacity; }
    uint32_t GetDeletedCount() const { return deletedCount; }
    uint32_t GetGrowThreshold() const { return growThreshold; }
    float GetMaxLoad() const { return maxLoad; }
    uint8_t GetSlotState(uint32_t slot) const { return slots[slot].state; }

private:
    static uint32_t RoundUpToPowerOfTwo(uint32_t n)
    {
        uint32_t c = 1;
        while (c < n && c < 0x80000000u)
            c <<= 1;
        return c;
    }

    template <class T> static void SwapValue(T& a, T& b)
    {
        T t = a;
        a = b;
        b = t;
    }

    uint32_t FirstUsedFrom(uint32_t slot) const
    {
        while (slot < capacity && slots[slot].state != SLOT_USED)
            ++slot;
        return slot < capacity ? slot : capacity;
    }

    void EraseSlot(uint32_t slot)
    {
        slots[slot].state = SLOT_DELETED;
        delete slots[slot].entry;
        ++deletedCount;
        --count;
        if (deletedCount >= growThreshold)
            Rehash(capacity);
    }

    void DestroyEntries()
    {
        for (uint32_t i = 0; i < capacity; ++i)
            if (slots[i].state == SLOT_USED)
                delete slots[i].entry;
    }

    float maxLoad;
    uint32_t capacity;
    uint32_t count;
    uint32_t deletedCount;
    uint32_t growThreshold;
    // A slot keeps its state, its key's hash (so that probes skip other keys
    // unread) and its entry side by side: one cache line per probe.
    struct Slot
    {
        Entry* entry;
        uint32_t hash;
        uint8_t state;
    };
    Slot* slots;
    Hash hash;
};

// An effect's maps, bound to Lua by name: name -> owned object.
class VeEffectParameter;
class VeSampler;
class VeTextureSlot;
class VeStreamMap;
class VeVertexStreamDecl;
typedef VeHashMap<VeString, VeEffectParameter*> VeEffectParameterMap;
typedef VeHashMap<VeString, VeSampler*> VeSamplerMap;
typedef VeHashMap<VeString, VeTextureSlot*> VeTextureSlotMap;
typedef VeHashMap<VeString, VeStreamMap*> VeStreamMapMap;
typedef VeHashMap<VeString, VeVertexStreamDecl*> VeVertexStreamDeclMap;
