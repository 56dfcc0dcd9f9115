// Small classes bound by the tool chain's own test package (ToluaTest.pkg).
#pragma once

#include "foundation/VeString.h"
#include "foundation/VeToluaObjects.h"

#include <cstring>

struct ToluaItem
{
    float value;

    ToluaItem() : value(0.0f) {}
    explicit ToluaItem(float v) : value(v) {}
    ToluaItem operator+(const ToluaItem& other) const { return ToluaItem(value + other.value); }
    ToluaItem operator-() const { return ToluaItem(-value); }
    bool operator==(const ToluaItem& other) const { return value == other.value; }
    static const ToluaItem ONE;
    float Get() const { return value; }
    void Set(float v) { value = v; }
};

// Its first member lives at the pair's own address.
struct ToluaPair
{
    ToluaItem first;
    ToluaItem second;
};

enum ToluaColour
{
    TOLUA_RED = 1,
    TOLUA_BLUE = 2
};

class ToluaProbe
{
public:
    ToluaProbe() : count(0) { ++s_live; }
    ToluaProbe(const ToluaProbe& other) : count(other.count), item(other.item) { ++s_live; }
    // Like the engine's objects that scripts may hold, it tells the binding
    // when it dies.
    ~ToluaProbe()
    {
        --s_live;
        VeToluaObjectDied(this);
    }

    static int GetLive() { return s_live; }

    // An object of the engine's own (static storage), as engine code hands it to scripts.
    static ToluaProbe* Engine();
    // A new object that the caller owns.
    static ToluaProbe* Create() { return new ToluaProbe(); }
    // A pointer into this object.
    ToluaItem* Borrow() { return &item; }

    // Ends the life of an object as engine code does (the script's value
    // may still name it).
    static void Destroy(ToluaProbe* probe) { delete probe; }
    // The engine's probe and an engine pair "die" (the binding is told so),
    // and live on: a later push stands for a new object at the address.
    static void EngineDies() { VeToluaObjectDied(Engine()); }
    static ToluaPair* EnginePair();
    // The pair's first member, pushed as an object of its own at the pair's address.
    static ToluaItem* EnginePairFirst() { return &EnginePair()->first; }
    static void EnginePairDies() { VeToluaObjectDied(EnginePair()); }
    // A second Lua state with this package open: runs code there and returns
    // its result as text ("error: ..." when it fails). CloseSecondState
    // closes it.
    static VeString RunInSecondState(const char* code);
    static void CloseSecondState();

    // Numbers as the engine's parameter types.
    int AsInt(int v) const { return v; }
    unsigned int AsUInt(unsigned int v) const { return v; }
    unsigned char AsByte(unsigned char v) const { return v; }
    short AsShort(short v) const { return v; }
    long long AsInt64(long long v) const { return v; }
    int AsColour(ToluaColour c) const { return (int)c; }
    double AsFloat(float v) const { return v; }
    bool AsBool(bool v) const { return v; }

    // Arrays.
    float SumNumbers(const float values[3]) const { return values[0] + values[1] + values[2]; }
    float SumItems(const ToluaItem items[2]) const { return items[0].value + items[1].value; }
    void FillItems(ToluaItem items[2]) const { items[0].value = 10.0f; items[1].value = 20.0f; }

    // Objects by reference, by value, by pointer and with defaults.
    float ByRef(const ToluaItem& item) const { return item.value; }
    float ByValue(ToluaItem item) const { return item.value; }
    bool IsMissing(const ToluaItem* item) const { return item == nullptr; }
    void Bump(ToluaItem& item) const { item.value += 1.0f; }
    float Defaults(const ToluaItem& a = ToluaItem(1.0f), const ToluaItem& b = ToluaItem(2.0f)) const
    {
        return a.value * 10.0f + b.value;
    }

    // In and out numbers.
    void MinMax(float& low, float& high) const { low = 1.0f; high = 2.0f; }

    // Overloads: tried last registered first.
    int Pick() const { return 0; }
    int Pick(float) const { return 1; }
    int Pick(const ToluaItem&) const { return 2; }

    ToluaItem Make(float v) const { return ToluaItem(v); }

    // Strings.
    VeString Echo(const VeString& text) const { return text + "!"; }
    int Length(const char* text) const { return text ? (int)strlen(text) : -1; }
    void Shout(VeString& text) const { text += "!"; }

    int count;
    ToluaItem item;
    float weights[3] = {1.0f, 2.0f, 3.0f};

private:
    static int s_live;
};
