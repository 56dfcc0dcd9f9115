/*
 * Backs the script side of clocks, timers, memory buffers, images, files and SH vectors, adding
 * argument checks and lifetime rules to calls into the engine classes. Creating a script-made
 * clock or timer counts it as a follower of its source and notes that source in a table; deleting
 * any of these objects goes through Destroy, which postpones the work while followers remain. The
 * last Unfollow then runs the postponed destruction, which may release the next object in the
 * chain. Buffer access takes another path: Element checks offset and index, then Store or Load
 * moves the bytes.
 */
#include "foundation/VeUtilLua.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace
{
// --- Objects followed by script-made clocks and timers ---------------------

// Followed objects by address (a VeTimeSubject or a VeTimeSource): how many
// script-made followers hold them, and whether their own destruction waits.
struct Hold
{
    // One per Follow call, so two clocks on one source make 2. An entry exists only while this is
    // above 0.
    int followers = 0;
    void (*destroy)(const void* object) = nullptr;  // set once destruction waits
};

// The tables are never freed: a Lua state may close after the static objects.
std::unordered_map<const void*, Hold>& Holds()
{
    static auto* holds = new std::unordered_map<const void*, Hold>();
    return *holds;
}

// What each script-made clock and timer follows.
std::unordered_map<const VeClock*, VeTimeSource*>& ClockSources()
{
    static auto* sources = new std::unordered_map<const VeClock*, VeTimeSource*>();
    return *sources;
}

// The value is a VeTimeSubject, not a VeTimeSource, so a timer can follow a clock and chains can
// form.
std::unordered_map<const VeTimer*, VeTimeSubject*>& TimerSources()
{
    static auto* sources = new std::unordered_map<const VeTimer*, VeTimeSubject*>();
    return *sources;
}

// Pass the address given by Key, since the same object must be found again by that address. Null
// means nothing is followed and leaves no entry.
void Follow(const void* object)
{
    if (object)
        ++Holds()[object].followers;
}

// Gives back one Follow. Null and addresses without an entry are ignored, so callers can pass
// whatever Take returned.
void Unfollow(const void* object)
{
    if (!object)
        return;
    auto it = Holds().find(object);
    if (it == Holds().end() || --it->second.followers > 0)
        return;
    // Copy the function before erase invalidates the iterator, and erase before calling it:
    // destroying a clock calls Unfollow again for its own source and changes the same table. It
    // also leaves no entry behind for an address that a new object may reuse.
    void (*destroy)(const void*) = it->second.destroy;
    Holds().erase(it);
    if (destroy)
        destroy(object);
}

// Destroys now, or when the last follower goes.
void Destroy(const void* object, void (*destroy)(const void*))
{
    // With timer T on clock C, deleting C first only stores DestroyClock here, so T keeps a live
    // source. Deleting T later drops C's count from 1 to 0, which destroys C and then unfollows
    // C's own source.
    auto it = Holds().find(object);
    if (it != Holds().end() && it->second.followers > 0)
        it->second.destroy = destroy;
    else
        destroy(object);
}

// Removes the entry and returns its value. Null comes back both for an absent key and for a stored
// null; Unfollow treats the two alike.
template <class K, class V>
V* Take(std::unordered_map<const K*, V*>& map, const K* key)
{
    auto it = map.find(key);
    if (it == map.end())
        return nullptr;
    V* value = it->second;
    map.erase(it);
    return value;
}

// The address must be the VeTimeSubject one that Key produced. The cast goes back through that
// same base, because a base part need not start where the whole object does.
void DestroyClock(const void* object)
{
    VeClock* clock = static_cast<VeClock*>(static_cast<VeTimeSubject*>(const_cast<void*>(object)));
    VeTimeSource* source = Take(ClockSources(), (const VeClock*)clock);
    delete clock;
    // Comes last because it may destroy the source, which must outlive the clock that points to
    // it.
    Unfollow(source);
}

void DestroyTimer(const void* object)
{
    VeTimer* timer = static_cast<VeTimer*>(static_cast<VeTimeSubject*>(const_cast<void*>(object)));
    VeTimeSubject* source = Take(TimerSources(), (const VeTimer*)timer);
    delete timer;
    Unfollow(source);
}

// A source follows nothing, so there is no table entry to take. The delete goes through the base
// type and therefore needs a virtual destructor in VeTimeSource.
void DestroySource(const void* object)
{
    delete static_cast<VeTimeSource*>(const_cast<void*>(object));
}

// Converts to the base before the type is lost to void*, so that each object has one address as
// its key, whichever derived pointer the caller holds.
const void* Key(const VeTimeSubject* subject)
{
    return subject;
}

const void* Key(const VeTimeSource* source)
{
    return source;
}

// --- Memory elements --------------------------------------------------------

// The address of an element, or the argument error.
uint8_t* Element(const VeMemoryBuffer* self, double offset, double index, int size, const char* function,
                 lua_State* L)
{
    // Fractions are dropped toward zero, so 2.9 means 2 and -0.5 passes as 0.
    double o = std::trunc(offset);
    double i = std::trunc(index);
    double bytes = (double)self->GetSize();
    // Written so that NaN fails every test.
    if (!(o >= 0.0 && o + size <= bytes))
        VeToluaArgumentError(L, function, 2, "offset inside the buffer");
    // Computed in double, so a huge index cannot wrap round. In a 16-byte buffer with offset 4 and
    // size 4, index 2 ends at 4 + 3 * 4 = 16 and passes; index 3 would end at 20 and is refused.
    if (!(i >= 0.0 && o + (i + 1.0) * size <= bytes))
        VeToluaArgumentError(L, function, 3, "element inside the buffer");
    // The offset counts bytes and the index counts elements: offset 4, index 2 and size 2 give
    // byte 8. The casts rely on the tests above, so VeToluaArgumentError must not return.
    return static_cast<uint8_t*>(self->GetData()) + (size_t)o + (size_t)i * (size_t)size;
}

// Writes the low byte first on any host and needs no alignment: 0x1234 with size 2 becomes 0x34,
// 0x12. Bits above size bytes are dropped.
void Store(uint8_t* p, uint64_t bits, int size)
{
    for (int b = 0; b < size; ++b)
        p[b] = (uint8_t)(bits >> (8 * b));
}

uint64_t Load(const uint8_t* p, int size)
{
    uint64_t bits = 0;
    // Widen before shifting: a plain uint8_t would become an int, too narrow for the shifts of an
    // 8-byte value.
    for (int b = 0; b < size; ++b)
        bits |= (uint64_t)p[b] << (8 * b);
    return bits;
}

// Serves signed and unsigned setters alike, since only the low bytes are kept. A truncated 300
// stored in one byte becomes 44, without an error.
void SetInteger(VeMemoryBuffer* self, double offset, double index, double value, int size,
                const char* function, lua_State* L)
{
    Store(Element(self, offset, index, size, function, L), (uint64_t)VeToluaTruncate(value), size);
}

// The result is zero-extended; the getters cast it to their exact width to recover the sign.
uint64_t GetBits(const VeMemoryBuffer* self, double offset, double index, int size, const char* function,
                 lua_State* L)
{
    return Load(Element(self, offset, index, size, function, L), size);
}

// The size of the exposed block at buffer, or the argument error.
int BlockSize(void* buffer, int count, const char* function, lua_State* L)
{
    // A bare pointer carries no length, so the size is looked up; a negative one means no block
    // was found. A count from 0 up to the full size passes.
    int size = VeMemoryBuffer::FindExposedData(buffer);
    if (size < 0)
        VeToluaArgumentError(L, function, 2, "block of a memory buffer");
    if (count < 0 || count > size)
        VeToluaArgumentError(L, function, 3, "count within the block");
    return size;
}
}  // namespace

// --- Clocks, timers and sources ---------------------------------------------

VeClock* VeToluaLifetime<VeClock>::New(lua_State*, const VeTimeSource* source)
{
    // A null source is accepted: Follow skips it and the table records null.
    VeTimeSource* followed = const_cast<VeTimeSource*>(source);
    Follow(Key(followed));
    VeClock* clock = new VeClock(followed);
    ClockSources()[clock] = followed;
    return clock;
}

void VeToluaLifetime<VeClock>::Delete(lua_State*, VeClock* clock)
{
    Destroy(Key(clock), DestroyClock);
}

VeTimer* VeToluaLifetime<VeTimer>::New(lua_State*, VeTimeSubject* source)
{
    Follow(Key(source));
    VeTimer* timer = new VeTimer(source);
    TimerSources()[timer] = source;
    return timer;
}

void VeToluaLifetime<VeTimer>::Delete(lua_State*, VeTimer* timer)
{
    Destroy(Key(timer), DestroyTimer);
}

VeRealTimeSource* VeToluaLifetime<VeRealTimeSource>::New(lua_State*)
{
    return new VeRealTimeSource();
}

void VeToluaLifetime<VeRealTimeSource>::Delete(lua_State*, VeRealTimeSource* source)
{
    Destroy(Key(source), DestroySource);
}

// The cast selects the non-const member, so the call may update an object that the script holds as
// const.
double VeUtilLua::GetFrameDuration(const VeClock* self)
{
    return const_cast<VeClock*>(self)->GetFrameDuration();
}

double VeUtilLua::GetFrameDuration(const VeTimer* self)
{
    return const_cast<VeTimer*>(self)->GetFrameDuration();
}

double VeUtilLua::GetTime(const VeRealTimeSource* self)
{
    return const_cast<VeRealTimeSource*>(self)->GetTime();
}

int VeUtilLua::GetSize(const VeFile* self)
{
    return const_cast<VeFile*>(self)->GetSize();
}

void VeUtilLua::SetTimeSource(VeClock* self, VeTimeSource* source)
{
    // Follow the new source before releasing the old one: setting the same source again goes from
    // 1 to 2 and back, and never reaches 0, which could destroy it.
    Follow(Key(source));
    self->SetTimeSource(source);
    // A clock not made by New gets its entry here, starting at null, so its earlier source is not
    // unfollowed.
    VeTimeSource*& followed = ClockSources()[self];
    VeTimeSource* old = followed;
    followed = source;
    // Only now has the clock left the old source, which this call may destroy.
    Unfollow(Key(old));
}

// --- Frustum, buffers, images, files, SH ------------------------------------

const VePlane& VeUtilLua::GetPlane(const VeFrustum* self, int index, lua_State* L)
{
    if (index < 0 || index > 5)
        VeToluaArgumentError(L, "GetPlane", 2, "plane index 0 to 5");
    return self->GetPlane(index);
}

void* VeUtilLua::GetData(const VeMemoryBuffer* self)
{
    // Goes through ExposeData rather than GetData, because Read and Write look their block up with
    // FindExposedData.
    return self->ExposeData();
}

void VeUtilLua::SetUINT8(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    SetInteger(self, offset, index, value, 1, "SetUINT8", L);
}

void VeUtilLua::SetINT8(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    SetInteger(self, offset, index, value, 1, "SetINT8", L);
}

void VeUtilLua::SetUINT16(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    SetInteger(self, offset, index, value, 2, "SetUINT16", L);
}

void VeUtilLua::SetINT16(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    SetInteger(self, offset, index, value, 2, "SetINT16", L);
}

void VeUtilLua::SetUINT32(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    SetInteger(self, offset, index, value, 4, "SetUINT32", L);
}

void VeUtilLua::SetINT32(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    SetInteger(self, offset, index, value, 4, "SetINT32", L);
}

void VeUtilLua::SetFloat32(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    // Narrowing rounds to float precision, so 0.1 does not read back as exactly the same double.
    float f = (float)value;
    uint32_t bits;
    memcpy(&bits, &f, 4);
    Store(Element(self, offset, index, 4, "SetFloat32", L), bits, 4);
}

void VeUtilLua::SetFloat64(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L)
{
    uint64_t bits;
    memcpy(&bits, &value, 8);
    Store(Element(self, offset, index, 8, "SetFloat64", L), bits, 8);
}

double VeUtilLua::GetUINT8(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    return (double)(uint8_t)GetBits(self, offset, index, 1, "GetUINT8", L);
}

double VeUtilLua::GetINT8(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    // The narrow cast restores the sign: byte 0xFF gives -1 here and 255 from GetUINT8.
    return (double)(int8_t)GetBits(self, offset, index, 1, "GetINT8", L);
}

double VeUtilLua::GetUINT16(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    return (double)(uint16_t)GetBits(self, offset, index, 2, "GetUINT16", L);
}

double VeUtilLua::GetINT16(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    return (double)(int16_t)GetBits(self, offset, index, 2, "GetINT16", L);
}

double VeUtilLua::GetUINT32(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    return (double)(uint32_t)GetBits(self, offset, index, 4, "GetUINT32", L);
}

double VeUtilLua::GetINT32(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    return (double)(int32_t)GetBits(self, offset, index, 4, "GetINT32", L);
}

double VeUtilLua::GetFloat32(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    uint32_t bits = (uint32_t)GetBits(self, offset, index, 4, "GetFloat32", L);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

double VeUtilLua::GetFloat64(const VeMemoryBuffer* self, double offset, double index, lua_State* L)
{
    uint64_t bits = GetBits(self, offset, index, 8, "GetFloat64", L);
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

float VeUtilLua::Pixel(const VeImageData2D* self, uint32_t x, uint32_t y, int channel, lua_State* L)
{
    // Coordinates are clamped to the image (a script's -1 reads the last
    // column or row); only a channel the image lacks is refused.
    if (channel < 0 || (uint32_t)channel >= self->GetNumChannels())
        VeToluaArgumentError(L, "Pixel", 4, "channel of the image");
    return self->Pixel(x, y, channel);
}

int VeUtilLua::Read(VeFile* self, void* buffer, int count, lua_State* L)
{
    // Called for its checks alone; the size it returns is not needed.
    BlockSize(buffer, count, "Read", L);
    return self->Read(buffer, count);
}

bool VeUtilLua::Write(VeFile* self, void* buffer, int count, lua_State* L)
{
    BlockSize(buffer, count, "Write", L);
    return self->Write(static_cast<const void*>(buffer), count);
}

// Returns null when the read gives no block. Otherwise the owner is told of one byte more than
// count reports: 11 for a count of 10.
void* VeUtilLua::ReadFileToBuffer(VeFile* file, int& count)
{
    char* block = VeFile::ReadFileToBuffer(file, &count);
    if (!block)
        return nullptr;
    // Never freed, so the exposed block stays valid to the end.
    VeMemoryBuffer* owner = new VeMemoryBuffer(block, count + 1);
    return owner->ExposeData();
}

bool VeUtilLua::ReadTextLines(VeFile* self, VeStringList& lines)
{
    return VeFile::ReadTextLines(self, lines);
}

float VeUtilLua::GetCoefficient(const VeSHVector* self, int index, lua_State* L)
{
    // With 9 coefficients, indexes 0 to 8 pass; an empty vector refuses them all.
    if (index < 0 || (uint32_t)index >= self->GetNumCoefficients())
        VeToluaArgumentError(L, "GetCoefficient", 2, "coefficient index");
    return self->GetCoefficient(index);
}

void VeUtilLua::SetCoefficient(VeSHVector* self, int index, float value, lua_State* L)
{
    if (index < 0 || (uint32_t)index >= self->GetNumCoefficients())
        VeToluaArgumentError(L, "SetCoefficient", 2, "coefficient index");
    self->SetCoefficient(index, value);
}
