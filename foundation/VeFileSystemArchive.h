// An archive over a directory on disk. Names are resolved as the root
// followed directly by the name; what the directory lacks is asked of the
// global archive under that full path.
#pragma once
#include "foundation/VeArchive.h"

class VeFileSystemArchive : public VeArchive
{
public:
    // Every '\' of root becomes '/', and a '/' is appended unless root is
    // empty or already ends in one.
    explicit VeFileSystemArchive(const VeString& root);

    bool FileExists(const VeString& name, VeString* fullPath) override;
    // Modes holding 'w' create the root directory first (one level).
    VeFile* OpenFile(const VeString& name, const VeString& mode) override;
    bool GetTimeStamp(const VeString& name, int64_t& time) override;
    // The normalised root.
    const VeString& GetName() const override { return m_root; }

private:
    VeArchive* GetFallbackArchive() const;

    VeString m_root;
};
