/*
 * Answers each lookup by asking the archives in the order AddArchive appended them and stopping at
 * the first success, so an earlier archive hides the same name in later ones.
 */
#include "foundation/VeSearchPath.h"

VeSearchPath::~VeSearchPath()
{
    for (VeArchive* archive : m_archives)
        delete archive;
}

void VeSearchPath::AddArchive(const VeString& path)
{
    // A null result is not appended, so the loops below can call through every pointer unchecked.
    if (VeArchive* archive = VeArchive::CreateArchive(path))
        m_archives.PushBack(archive);
}

bool VeSearchPath::FileExists(const VeString& name, VeString* fullPath)
{
    for (VeArchive* archive : m_archives)
        if (archive->FileExists(name, fullPath))
            return true;
    return false;
}

VeFile* VeSearchPath::OpenFile(const VeString& name, const VeString& mode)
{
    return OpenFile(name, mode, nullptr);
}

VeFile* VeSearchPath::OpenFile(const VeString& name, const VeString& mode, VeString* fullPath)
{
    for (VeArchive* archive : m_archives)
        if (VeFile* file = archive->OpenFile(name, mode))
        {
            // Asks only the archive that opened the file: an earlier one may list the name yet
            // fail to open it.
            if (fullPath && !archive->FileExists(name, fullPath))
                *fullPath = VeString();
            return file;
        }
    return nullptr;
}

bool VeSearchPath::GetTimeStamp(const VeString& name, int64_t& time)
{
    for (VeArchive* archive : m_archives)
        if (archive->GetTimeStamp(name, time))
            return true;
    return false;
}

const VeString& VeSearchPath::GetName() const
{
    static const VeString name("VeSearchPath");
    return name;
}
