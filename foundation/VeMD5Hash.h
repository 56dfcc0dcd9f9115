// MD5 message digests (RFC 1321): the engine's content key for textures,
// shader objects and cached shaders.
#pragma once
#include <cstdint>
#include <cstring>

class VeString;

class VeMD5Hash
{
public:
    // The bytes are left unset; every producer fills all 16.
    VeMD5Hash() {}

    // Digest of size bytes at data; a size of 0 or less digests the empty message.
    static void Compute(const void* data, int size, VeMD5Hash& out);

    // Exactly 32 characters, read as 16 base-16 pairs. At the first pair that
    // does not convert the result is false; the bytes before it stay written.
    static bool FromHexString(const VeString& text, VeMD5Hash& out);

    // The 16 bytes as 32 lower-case hexadecimal digits.
    VeString ToHexString() const;

    // Compares the 16 bytes as four 32-bit words.
    bool operator==(const VeMD5Hash& other) const
    {
        uint32_t x[4], y[4];
        memcpy(x, bytes, 16);
        memcpy(y, other.bytes, 16);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
    }
    bool operator!=(const VeMD5Hash& other) const { return !(*this == other); }

    // The digest in the byte order in which RFC 1321 outputs it.
    uint8_t bytes[16];
};
