// The base of the binary readers: arrays of fixed-size elements read from a
// file as they lie in it (little-endian), with uniform error reporting. The
// file is attached, never owned or closed.
#pragma once
#include "foundation/VeString.h"

#include <cstdint>

class VeFile;

class VeSerializer
{
public:
    VeSerializer();
    virtual ~VeSerializer() {}

    // Attaches file (null allowed). False, with an error, for a file that is
    // not open; it stays attached all the same.
    bool SetFile(VeFile* file);

    // True exactly when all count elements were read.
    bool ReadUInt32Array(uint32_t* buffer, int count);
    bool ReadUInt16Array(uint16_t* buffer, int count);
    bool ReadUInt8Array(uint8_t* buffer, int count);
    // elementSize x count bytes; true unless the read fails outright: a short
    // read leaves the rest of the buffer as it was.
    bool ReadBlock(void* buffer, int elementSize, int count);

protected:
    VeString m_versionTag;
    VeFile* m_file;

private:
    // The attached file, the buffer and the byte count checked, with errors logged.
    bool CheckRead(const void* buffer, int elementSize, int count, int* bytes);
    bool ReadArray(void* buffer, int elementSize, int count);
};
