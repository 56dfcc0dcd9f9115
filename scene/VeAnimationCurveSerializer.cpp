// Curve streams, little-endian:
//   class header  u8 version (1), u8 curve class (0), u16 reserved (0), u32 class-data size
//   class data    skipped when reading, none written
//   keyframe body u16 format version (1), u8 data type, u8 interpolation mode, u32 key count N,
//                 u32 value-blob size B, N x {f32 time, u32 value offset}, B bytes of values
// A stream is outside input: counts are checked against the file before
// anything is reserved, and keys must lie in time order inside the blob.
#include "scene/VeAnimationCurveSerializer.h"

#include "foundation/VeFile.h"
#include "scene/VeKeyframeCurve.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// Logged too when the key records or the value bytes end early, so the message does not prove that
// the header itself was short.
const char* const kHeaderError = "Error reading curve file header.";
const char* const kWriteError = "I/O error writing curve file.";
// Bytes read at once where a count from the stream could ask for more.
const uint32_t kPiece = 16 * 1024;

// The caller passes its own __LINE__, so that the log points at the failed check and not at this
// helper.
void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int. Built from single bytes, the result depends on neither the host's byte
// order nor the alignment of p.
uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The bits go through memcpy, since reading an integer through a float pointer would break the
// aliasing rules.
float GetF32(const uint8_t* p)
{
    uint32_t bits = GetU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF32(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    PutU32(p, bits);
}

// True when the file delivered all count bytes; asking for none succeeds.
bool ReadExact(VeFile* file, void* buffer, uint32_t count)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (count > 0)
    {
        // VeFile takes int counts, so one request is capped at 1 GiB and longer reads take several
        // rounds.
        const int want = static_cast<int>(std::min<uint32_t>(count, 1u << 30));
        const int got = file->Read(p, want);
        // Zero bytes means that the data ended early. More than was asked for is refused as well,
        // since the subtraction below would wrap the unsigned count.
        if (got <= 0 || got > want)
            return false;
        p += got;
        count -= static_cast<uint32_t>(got);
    }
    return true;
}

// Reads and drops the bytes instead of seeking, so it also works on files that refuse Seek, as the
// read-ahead wrapper of the animation set does.
bool Skip(VeFile* file, uint32_t count)
{
    uint8_t buffer[kPiece];
    while (count > 0)
    {
        const uint32_t piece = std::min(count, kPiece);
        if (!ReadExact(file, buffer, piece))
            return false;
        count -= piece;
    }
    return true;
}

bool WriteAll(VeFile* file, const uint8_t* data, uint32_t count)
{
    while (count > 0)
    {
        const uint32_t piece = std::min<uint32_t>(count, 1u << 30);
        if (!file->Write(data, static_cast<int>(piece)))
            return false;
        data += piece;
        count -= piece;
    }
    return true;
}

} // namespace

// Expects the file just after the class header and class data. The new curve stays in a unique_ptr
// until the end, so each early return deletes it, and the caller owns what is returned.
VeKeyframeCurve* VeKeyframeCurve::Read(VeFile* file)
{
    uint8_t header[12];
    if (!file || !ReadExact(file, header, sizeof(header)))
    {
        LogError(kHeaderError, __LINE__);
        return nullptr;
    }
    if (GetU16(header) != 1)
    {
        LogError("Unsupported curve file version.  You may need to re-build velko.", __LINE__);
        return nullptr;
    }
    const uint32_t type = header[2];
    const uint32_t keyCount = GetU32(header + 4);
    const uint32_t blobSize = GetU32(header + 8);
    VeString text;
    // Checked before the value size is looked up: types past MATRIX have a size of 0, which would
    // make the offset checks below meaningless.
    if (type > MATRIX)
    {
        text.Format("Unsupported curve data type %u in curve file.", type);
        LogError(text, __LINE__);
        return nullptr;
    }
    const int fileSize = file->GetSize();
    // Computed in 64 bits, as a large key count times 8 would wrap in 32. Three FLOAT keys with 12
    // value bytes need 3 * 8 + 12 = 36. This is only a coarse bound against the whole file, not
    // against what is left of it; a stream that really runs short fails in ReadExact.
    const uint64_t needed = static_cast<uint64_t>(keyCount) * 8 + blobSize;
    if (fileSize > 0 && needed > static_cast<uint64_t>(fileSize))
    {
        text.Format("Curve file names %u keys and %u value bytes, more than its %d bytes hold.", keyCount,
                    blobSize, fileSize);
        LogError(text, __LINE__);
        return nullptr;
    }

    std::unique_ptr<VeKeyframeCurve> curve(
        new VeKeyframeCurve(static_cast<DataType>(type), static_cast<InterpolationMode>(header[3])));
    // Without a known size, storage grows only as the bytes arrive.
    if (fileSize > 0)
    {
        curve->m_keys.Reserve(keyCount);
        curve->m_values.Reserve(blobSize);
    }
    const uint32_t size = curve->ValueSize();
    // Stays true while key i has its value at i * size, so that the values lie in key order
    // without gaps or sharing. For VECTOR3 that means offsets 0, 12, 24 and so on.
    bool packed = true;
    uint8_t buffer[kPiece];
    for (uint32_t done = 0; done < keyCount;)
    {
        // A full buffer holds 16384 / 8 = 2048 key records; the last round takes what is left.
        const uint32_t records = std::min(keyCount - done, kPiece / 8);
        if (!ReadExact(file, buffer, records * 8))
        {
            LogError(kHeaderError, __LINE__);
            return nullptr;
        }
        for (uint32_t r = 0; r < records; ++r, ++done)
        {
            const Key key = {GetF32(buffer + 8 * r), GetU32(buffer + 8 * r + 4)};
            // NaN needs its own test because each ordering comparison with it is false, so it
            // would pass as ordered. Equal times are accepted. The check on done keeps Back() away
            // from an empty array.
            if (std::isnan(key.time) || (done > 0 && key.time < curve->m_keys.Back().time))
            {
                text.Format("Curve file key %u has a time out of order.", done);
                LogError(text, __LINE__);
                return nullptr;
            }
            // The sum is 64-bit so that an offset near the 32-bit limit cannot wrap to a small
            // number. With 4-byte values and a 12-byte blob, offset 8 passes (8 + 4 = 12) and
            // offset 9 is refused.
            if (static_cast<uint64_t>(key.valueOffset) + size > blobSize)
            {
                text.Format("Curve file key %u has its value at offset %u, beyond the %u value bytes.", done,
                            key.valueOffset, blobSize);
                LogError(text, __LINE__);
                return nullptr;
            }
            packed = packed && static_cast<uint64_t>(key.valueOffset) == static_cast<uint64_t>(done) * size;
            curve->m_keys.PushBack(key);
        }
    }
    VeArray<uint8_t>& values = curve->m_values;
    for (uint32_t done = 0; done < blobSize;)
    {
        // Capacity at least doubles when it runs out but is capped at the blob size. A 40000-byte
        // blob of unknown file size asks for 16384, 32768 and then 40000 bytes, so a false size
        // costs little before the missing bytes are noticed.
        const uint32_t piece = std::min(blobSize - done, kPiece);
        if (done + piece > values.GetCapacity())
            values.Reserve(static_cast<uint32_t>(
                std::max<uint64_t>(done + piece, std::min<uint64_t>(blobSize, 2ull * values.GetCapacity()))));
        values.Resize(done + piece);
        if (!ReadExact(file, values.GetData() + done, piece))
        {
            LogError(kHeaderError, __LINE__);
            return nullptr;
        }
        done += piece;
    }
    curve->m_packed = packed;
    return curve.release();
}

bool VeKeyframeCurve::Write(VeFile* file) const
{
    const uint32_t size = ValueSize();
    // The blob ends where the furthest value used by a key ends, so bytes beyond it are not
    // written. Offsets 0, 12 and 12 with 12-byte values give 24; without keys it is 0. Offsets are
    // stored unchanged, so keys that share a value still share it after reading.
    uint64_t blobSize = 0;
    for (const Key& key : m_keys)
        blobSize = std::max(blobSize, static_cast<uint64_t>(key.valueOffset) + size);
    uint8_t header[12];
    PutU16(header, 1);
    header[2] = static_cast<uint8_t>(m_dataType);
    header[3] = static_cast<uint8_t>(m_mode);
    PutU32(header + 4, m_keys.GetCount());
    PutU32(header + 8, static_cast<uint32_t>(blobSize));
    // A null file also ends up in the error below. After the first failure the remaining writes
    // are skipped and one message is logged.
    bool ok = file && file->Write(header, sizeof(header));
    for (uint32_t i = 0; ok && i < m_keys.GetCount(); ++i)
    {
        uint8_t record[8];
        PutF32(record, m_keys[i].time);
        PutU32(record + 4, m_keys[i].valueOffset);
        ok = file->Write(record, sizeof(record));
    }
    ok = ok && WriteAll(file, m_values.GetData(), static_cast<uint32_t>(blobSize));
    if (!ok)
        LogError(kWriteError, __LINE__);
    return ok;
}

VeAnimationCurve* VeAnimationCurveSerializer::Read(VeFile* file)
{
    uint8_t header[8];
    if (!file || !ReadExact(file, header, sizeof(header)))
        return nullptr;
    // The class data is skipped before the class is examined, which puts the file at the start of
    // the body that VeKeyframeCurve::Read expects.
    if (!Skip(file, GetU32(header + 4)))
        return nullptr;
    if (header[1] != VeAnimationCurve::KEYFRAME_CURVE)
    {
        LogError("Unsupported curve class.  You may have an out-dated build of velko.", __LINE__);
        return nullptr;
    }
    return VeKeyframeCurve::Read(file);
}

bool VeAnimationCurveSerializer::Write(const VeAnimationCurve* curve, VeFile* file)
{
    if (!curve || !file)
        return false;
    // The last four bytes are the class-data size; zero makes Read go straight on to the body.
    uint8_t header[8] = {1, static_cast<uint8_t>(curve->GetCurveClass()), 0, 0, 0, 0, 0, 0};
    return file->Write(header, sizeof(header)) && curve->Write(file);
}
