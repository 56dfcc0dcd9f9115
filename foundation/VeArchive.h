// A named source of files (a directory, a zip file, a list of archives), and
// the one process-wide archive that every failed file request falls back to.
#pragma once
#include "foundation/VeString.h"

#include <cstdint>

class VeFile;

class VeArchive
{
public:
    virtual ~VeArchive() {}

    // True when the archive can supply name; fullPath (when not null) then
    // receives the path under which it was found.
    virtual bool FileExists(const VeString& name, VeString* fullPath) = 0;
    // A new file owned by the caller, or null.
    virtual VeFile* OpenFile(const VeString& name, const VeString& mode) = 0;
    // Modification time in seconds since 1970 UTC; written only on success.
    virtual bool GetTimeStamp(const VeString& name, int64_t& time) = 0;
    virtual const VeString& GetName() const = 0;

    // A zip archive when path ends in ".zip" or ".karvo" (any case), else a
    // directory archive; the name alone decides. The caller owns the result.
    static VeArchive* CreateArchive(const VeString& path);

    static VeArchive* GetGlobalArchive();
    // Takes ownership; deletes the archive installed before unless it is the
    // same one. Null leaves no global archive. Whatever is installed at
    // process exit is deleted then.
    static void SetGlobalArchive(VeArchive* archive);
};
