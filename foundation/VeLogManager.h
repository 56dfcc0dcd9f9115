// The process-wide log: every module reports through it with a message, a
// level and its own source file and line. A line is
//   [<source>(<line>) : ][hh:mm:ss] <TAG>message
// with continuation lines indented under the message; it goes to
// "VelkoLog.txt" (flushed at once), to standard output, to the debugger and
// to every registered listener.
#pragma once
#include "foundation/VeList.h"
#include "foundation/VeString.h"

class VeFile;

enum VeLogMessageType
{
    VE_LOG_INFO = 0,
    VE_LOG_DEBUG = 1,
    VE_LOG_WARNING = 2,
    VE_LOG_ERROR = 3,
    VE_LOG_CRITICAL = 4
};

class VeLogListener
{
public:
    // Receives every finished line, final newline included.
    virtual void LogMessage(const VeString& text, VeLogMessageType level) = 0;
    virtual ~VeLogListener() {}
};

class VeLogManager
{
public:
    // The instance, created on the first call (with a file, with echo).
    static VeLogManager* GetPtr();
    static VeLogManager* GetRef() { return GetPtr(); }
    // Deletes the instance. A later log call makes a new one, which appends
    // to the log of the run instead of starting it afresh.
    static void ShutDown();

    VeLogManager(bool logToFile, bool echo);
    virtual ~VeLogManager();

    // sourceFile may be null; a line of 0 or less is not shown.
    void Log(const VeString& message, VeLogMessageType level = VE_LOG_INFO, const char* sourceFile = nullptr,
             int line = -1);
    // Emits text unchanged: file (flushed), standard output and debugger, listeners.
    void LogRaw(const VeString& text, VeLogMessageType level);
    // Closes the file; when a warning or worse was logged, shows it in the
    // desktop's text viewer.
    void CloseLog();

    // No duplicates; listeners are not owned.
    void AddListener(VeLogListener* listener);
    void RemoveListener(VeLogListener* listener);
    uint32_t GetListenerCount() const { return listeners.GetCount(); }

    bool GetWarningsSeen() const { return warningsSeen; }
    const VeString& GetFileName() const { return fileName; }
    bool IsFileOpen() const { return file != nullptr; }

private:
    VeLogManager(const VeLogManager&) = delete;
    VeLogManager& operator=(const VeLogManager&) = delete;

    void OpenLogFile();

    VeList<VeLogListener*> listeners;
    VeString fileName;
    VeFile* file;
    bool warningsSeen;
    bool logToFile;
    bool echo;
};
