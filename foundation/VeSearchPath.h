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
    // The same, in one walk of the archives: fullPath (when not null)
    // receives the path under which the archive that opened the file lists
    // it, or stays empty when that archive does not list it.
    VeFile* OpenFile(const VeString& name, const VeString& mode, VeString* fullPath);
    bool GetTimeStamp(const VeString& name, int64_t& time) override;
    // "VeSearchPath".
    const VeString& GetName() const override;

private:
    VeSearchPath(const VeSearchPath&) = delete;
    VeSearchPath& operator=(const VeSearchPath&) = delete;

    VeList<VeArchive*> m_archives;
};
