#pragma once
// Compiled shaders kept as files in a cache directory, named from the
// compile settings and the MD5 digest of the code, so that a later compile
// of the same source with the same settings loads the byte code instead.
// A file holds the compiler's bytes as they are. Nothing is ever removed: a
// change of source or settings gives another name.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeString.h"

class VeArchive;

class VeShaderCache
{
public:
    // Takes ownership of root, normally a directory archive over the cache
    // directory. Reads go through it (and so may reach the global archive);
    // writes go to the directory on disk only.
    explicit VeShaderCache(VeArchive* root);
    ~VeShaderCache();

    // The byte code stored for prefix and digest, or empty on a miss.
    VeCountedPtr<VeMemoryBuffer> Load(const VeString& prefix, const VeMD5Hash& digest);
    // Writes the byte code; a file is either complete under its name or absent.
    void Store(const VeString& prefix, const VeMD5Hash& digest, const void* data, int size);

    // The MD5 digest of StripForDigest(text).
    static void ComputeDigest(const VeString& text, VeMD5Hash& digest);
    // text without carriage returns and without "#line" directives (each up
    // to and including its line feed), so that line ends and the positions
    // of a shader in its file do not change the digest.
    static VeString StripForDigest(const VeString& text);

    // prefix + "_" + the digest's 32 hex digits.
    static VeString GetFileName(const VeString& prefix, const VeMD5Hash& digest);

private:
    VeShaderCache(const VeShaderCache&) = delete;
    VeShaderCache& operator=(const VeShaderCache&) = delete;

    VeArchive* m_root;
};
