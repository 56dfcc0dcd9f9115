#pragma once
// A loaded effect. The effect manager hands effects out as
// VeCountedPtr<VeEffect> and names itself the handles' owner
// (VeSharedObjectOwner<VeEffect>): when a release leaves only the manager's
// own count, the manager may drop the effect from its cache. The last release
// deletes the effect through its virtual destructor.

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"

class VeEffect
{
public:
    virtual ~VeEffect() {}

    // The files the effect file included, each once, in order.
    void AddIncludedFile(const VeString& name)
    {
        if (!IsFileIncluded(name))
            includedFiles.PushBack(name);
    }
    bool IsFileIncluded(const VeString& name) const
    {
        for (const VeString& f : includedFiles)
            if (f == name)
                return true;
        return false;
    }
    const VeArray<VeString>& GetIncludedFileNames() const { return includedFiles; }

private:
    VeArray<VeString> includedFiles;
};
