/*
 * Keeps the process-wide archive in one file-local pointer, replaced on request and deleted at
 * exit.
 */
#include "foundation/VeArchive.h"

#include <cstdlib>

namespace
{

VeArchive* g_globalArchive = nullptr;
bool g_exitHandlerRegistered = false;

void DeleteGlobalArchiveAtExit()
{
    VeArchive* archive = g_globalArchive;
    g_globalArchive = nullptr;
    delete archive;
}

} // namespace

VeArchive* VeArchive::GetGlobalArchive()
{
    return g_globalArchive;
}

void VeArchive::SetGlobalArchive(VeArchive* archive)
{
    // One registration suffices, since the handler reads the pointer only when it runs.
    if (!g_exitHandlerRegistered)
    {
        g_exitHandlerRegistered = true;
        atexit(DeleteGlobalArchiveAtExit);
    }
    if (archive == g_globalArchive)
        return;
    VeArchive* previous = g_globalArchive;
    g_globalArchive = archive;
    delete previous;
}
