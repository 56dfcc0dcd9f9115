#include "engine/VeEngineMain.h"

#include "engine/VeEngine.h"
#include "graphics/VeWindowManager.h"

#include <cstdlib>

namespace {

// The program's argument list; built before main, so it outlives every exit
// handler.
VeStringList g_arguments;

// The one engine, read only by the entry and the exit handler.
VeEngine* g_engine = nullptr;

// Clears the pointer first: an exit during shut-down then finds no engine
// and ends the process instead of shutting down a second time.
void ShutDownEngine()
{
    VeEngine* engine = g_engine;
    g_engine = nullptr;
    if (!engine)
        return;
    engine->ShutDown();
    delete engine;
}

} // namespace

void SplitCommandLine(const char* commandLine, VeStringList& arguments)
{
    arguments.Clear();
    VeString token;
    bool quoted = false;
    for (const char* c = commandLine ? commandLine : ""; *c; ++c)
    {
        if (*c == '"')
        {
            if (quoted)
            {
                arguments.PushBack(token);
                token = "";
            }
            quoted = !quoted;
        }
        else if ((*c == ' ' || *c == '\t') && !quoted)
        {
            if (!token.IsEmpty())
                arguments.PushBack(token);
            token = "";
        }
        else
            token += *c;
    }
    if (!token.IsEmpty())
        arguments.PushBack(token);
}

void EngineExitHandler()
{
    ShutDownEngine();
}

int VeEngineMain(int argc, char** argv, VeLuaPackageOpen corePackage)
{
    g_arguments.Clear();
    for (int i = 0; i < argc; ++i)
        g_arguments.PushBack(argv[i]);

    g_engine = new VeEngine(&g_arguments);
    g_engine->SetCorePackage(corePackage);
    // From here on an exit anywhere (a script's os.exit during start-up
    // too) shuts the engine down, once.
    static bool handlerRegistered = false;
    if (!handlerRegistered)
    {
        atexit(EngineExitHandler);
        handlerRegistered = true;
    }
    if (g_engine->Initialize())
        VeWindowManager::GetRef()->RunMessageLoop();
    ShutDownEngine();
    return 0;
}
