// An ordered list of archives asked in turn: the first that supplies a name
// wins. Each archive applies the global-archive fallback by itself.
#pragma once
#include "foundation/VeArchive.h"
#include "foundation/VeList.h"

class VeSearchPath : public VeArchive
{
public:
    VeSearchPath() {}
    // Deletes the archives.
    ~VeSearchPath() override;

    // Appends the archive VeArchive::CreateArchive makes for path.
    void AddArchive(const VeString& path);

    bool FileExists(const VeString& name, VeString* fullPath) override;
    VeFile* OpenFile(const VeString& name, const VeString& mode) override;
    bool GetTimeStamp(const VeString& name, int64_t& time) override;
    // "VeSearchPath".
    const VeString& GetName() const override;

private:
    VeSearchPath(const VeSearchPath&) = delete;
    VeSearchPath& operator=(const VeSearchPath&) = delete;

    VeList<VeArchive*> m_archives;
};
