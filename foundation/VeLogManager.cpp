/*
 * Log builds a finished line from source position, time, level tag and message, and LogRaw sends
 * it to the file, the console and debugger, and the listeners. The instance is created on first
 * use and opens its file in the constructor, falling back to the temporary directory. If neither
 * place works, logging goes on without a file. The path and append flag kept outside the object
 * let an instance made after ShutDown continue the same file. No locking is done here, neither for
 * the instance nor for the shared time text.
 */
#include "foundation/VeLogManager.h"
#include "foundation/VeFile.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

VeLogManager* g_instance = nullptr;

// Once the process-wide log has been shut down, a later log appends to the
// run's log file instead of truncating it. Plain storage: the path may be
// needed during process exit, after static destructors have run.
bool g_appendOnOpen = false;
char g_openedPath[PATH_MAX];

// Indexed by VeLogMessageType, so the order must follow the enum; Log checks the range before
// using it.
const char* const g_levelTags[] = {"", "DEBUG: ", "WARNING: ", "ERROR: ", "CRITICAL: "};

// The log is a file on disk or none: it never becomes an entry of an archive.
VeFile* OpenOnDisk(const VeString& name, const char* mode)
{
    VeFile* file = new VeStandardFile(name, mode);
    if (file->IsValid())
        return file;
    delete file;
    return nullptr;
}

// Keeps the full path of the opened log, so that a later log appends to the
// same file even when the working directory has changed.
void RememberPath(const VeString& name)
{
    char cwd[PATH_MAX];
    VeString full;
    if (name.GetText()[0] != '/' && getcwd(cwd, sizeof(cwd)))
    {
        full = cwd;
        full += "/";
    }
    full += name;
    // Emptied first, so a path too long for the buffer leaves no stale or cut name behind.
    // OpenLogFile then keeps its default name.
    g_openedPath[0] = 0;
    if (full.GetLength() < (int)sizeof(g_openedPath))
        memcpy(g_openedPath, full.GetText(), (size_t)full.GetLength() + 1);
}

const char* TemporaryDirectory()
{
    const char* dir = getenv("TEMP");
    if (!dir || !*dir)
        dir = getenv("TMP");
    return (dir && *dir) ? dir : nullptr;
}

// "[hh:mm:ss] " of the current local time; formatted once per second.
const char* TimeStamp()
{
    // The text is rebuilt in the same buffer, so callers must copy it before a later call. An hour
    // below ten is padded with a space: "[ 9:05:07] ".
    static __time64_t lastTime = -1;
    static char text[32];
    __time64_t now = _time64(nullptr);
    if (now != lastTime)
    {
        lastTime = now;
        struct tm* local = _localtime64(&now);
        if (local)
            snprintf(text, sizeof(text), "[%2d:%02d:%02d] ", local->tm_hour, local->tm_min, local->tm_sec);
        else
            snprintf(text, sizeof(text), "[%2d:%02d:%02d] ", 0, 0, 0);
    }
    return text;
}

} // namespace

VeLogManager* VeLogManager::GetPtr()
{
    if (!g_instance)
        g_instance = new VeLogManager(true, true);
    return g_instance;
}

void VeLogManager::ShutDown()
{
    // The global is cleared and the append flag set before the delete. The destructor still logs
    // and calls listeners, and one that asks for the log then gets a new instance that appends,
    // not the dying one.
    VeLogManager* instance = g_instance;
    g_instance = nullptr;
    if (instance)
        g_appendOnOpen = true;
    delete instance;
}

VeLogManager::VeLogManager(bool logToFile, bool echo)
    : fileName("VelkoLog.txt"), file(nullptr), warningsSeen(false), logToFile(logToFile), echo(echo)
{
    if (logToFile)
        OpenLogFile();
}

VeLogManager::~VeLogManager()
{
    // Must come before the file is deleted to reach it. Listeners still registered receive this
    // line too, so they have to be alive here.
    Log("Normal application exit", VE_LOG_INFO, nullptr, -1);
    delete file;
    file = nullptr;
}

void VeLogManager::OpenLogFile()
{
    if (file)
        return;
    // Text mode that truncates: the first log of a run starts an empty file.
    const char* mode = "wt";
    if (g_appendOnOpen)
    {
        mode = "at";
        if (g_openedPath[0])
            fileName = g_openedPath;
    }
    file = OpenOnDisk(fileName, mode);
    if (!file)
    {
        const char* dir = TemporaryDirectory();
        if (!dir)
            return;
        VeString path(dir);
        path.Replace("\\", "/", 0, 0, true, false);
        path += "/";
        path += fileName;
        fileName = path;
        file = OpenOnDisk(fileName, mode);
    }
    // Runs after success in either place, so the remembered path is the one really in use.
    if (file)
        RememberPath(fileName);
}

void VeLogManager::Log(const VeString& message, VeLogMessageType level, const char* sourceFile, int line)
{
    VeString header;
    if (sourceFile)
    {
        if (line > 0)
            header.Format("%s(%d) : %s", sourceFile, line, TimeStamp());
        else
            header.Format("%s : %s", sourceFile, TimeStamp());
    }
    else
        header = TimeStamp();
    if (level >= VE_LOG_INFO && level <= VE_LOG_CRITICAL)
        header += g_levelTags[level];

    const int headerLength = header.GetLength();
    const int messageLength = message.GetLength();
    const char* text = message.GetText();

    // Every line after the first starts under the first character of the message.
    int newlines = 0;
    for (const char* p = (const char*)memchr(text, '\n', (size_t)messageLength); p;
         p = (const char*)memchr(p + 1, '\n', (size_t)(text + messageLength - p - 1)))
        ++newlines;

    VeString out;
    // Each newline adds one indentation as wide as the header. A header of 20 and the message
    // "ab\ncd" reserve 20 * 2 + 5 + 2 = 47, enough for the 46 characters written.
    out.Reserve(headerLength * (newlines + 1) + messageLength + 2, false);
    out = header;
    if (newlines == 0)
        out += message;
    else
    {
        VeString indentation;
        indentation.Reserve(headerLength + 1, false);
        for (int i = 0; i < headerLength; ++i)
            indentation += ' ';
        int start = 0;
        for (int i = 0; i < messageLength; ++i)
        {
            if (text[i] != '\n')
                continue;
            // The piece includes its newline, so the indentation that follows starts the next
            // line.
            out.Append(text, start, i + 1 - start);
            out += indentation;
            start = i + 1;
        }
        if (start < messageLength)
            out.Append(text, start, messageLength - start);
    }
    out += '\n';

    LogRaw(out, level);
    // Set after LogRaw, so a listener handling the first warning still sees GetWarningsSeen return
    // false. Text passed straight to LogRaw does not set it.
    if (level >= VE_LOG_WARNING && level <= VE_LOG_CRITICAL)
        warningsSeen = true;
}

void VeLogManager::LogRaw(const VeString& text, VeLogMessageType level)
{
    if (file)
    {
        file->Write(text);
        file->Flush();
    }
    if (echo)
    {
        // Passed as an argument, not as the format, so percent signs in a message print unchanged.
        printf("%s", text.GetText());
        OutputDebugStringA(text.GetText());
    }
    // A listener must not remove itself inside LogMessage: RemoveListener frees the node this loop
    // advances from.
    for (VeLogListener* listener : listeners)
        listener->LogMessage(text, level);
}

void VeLogManager::CloseLog()
{
    if (!logToFile)
        return;
    // Closed before the viewer starts, so the viewer finds the complete text. Later messages still
    // reach the console and listeners, but the file is not reopened.
    delete file;
    file = nullptr;
    if (warningsSeen)
        _spawnlp(_P_DETACH, "notepad.exe", "notepad.exe", fileName.GetText(), (const char*)nullptr);
}

void VeLogManager::AddListener(VeLogListener* listener)
{
    for (VeLogListener* registered : listeners)
        if (registered == listener)
            return;
    listeners.PushBack(listener);
}

void VeLogManager::RemoveListener(VeLogListener* listener)
{
    listeners.RemoveAll(listener);
}
