#pragma once
// The movie-player kit's files: a whole engine file read into memory, so
// that movies and everything they load come through the engine's file
// layer (and therefore from the data archive too).

#include <cstdint>

#include "foundation/VeString.h"
#include "gfx_types.h"

class VeBufferedFlashInputFile : public GFile
{
public:
    // Takes data over (a block from VeFile::ReadFileToBuffer, freed with delete[]).
    VeBufferedFlashInputFile(const VeString& path, char* data, int32_t length);
    ~VeBufferedFlashInputFile() override;

    const char* GetFilePath() override { return m_path.GetText(); }
    bool IsValid() override { return m_data != nullptr; }
    bool IsWritable() override { return false; }
    int32_t Tell() override { return m_position; }
    int64_t LTell() override { return m_position; }
    int32_t GetLength() override { return m_length; }
    int64_t LGetLength() override { return m_length; }
    int32_t GetErrorCode() override { return 0; }
    int32_t Write(const void*, int32_t) override { return -1; }
    // Both cut the count to what is left; a negative count counts as 0.
    int32_t Read(void* destination, int32_t count) override;
    int32_t SkipBytes(int32_t count) override;
    int32_t BytesAvailable() override { return m_length - m_position; }
    bool Flush() override { return true; }
    int32_t Seek(int32_t offset, int32_t origin) override { return (int32_t)LSeek(offset, origin); }
    // origin 0 from the start, 1 from the position, 2 from the end; any
    // other keeps the position. The new position is clamped to [0, length].
    int64_t LSeek(int64_t offset, int32_t origin) override;
    bool ChangeSize(int32_t) override { return false; }
    int32_t CopyFromStream(GFile*, int32_t) override { return -1; }
    bool Close() override;

private:
    // The count cut to [0, bytes available].
    int32_t Available(int32_t count) const;

    char* m_data;
    int32_t m_length;
    int32_t m_position;
    VeString m_path;
};

// The engine's file-open callback for the kit: the whole file at path,
// opened with VeFile::Open, or null after an error.
GFile* VeOpenFlashFile(const char* path);
