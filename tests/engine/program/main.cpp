// The engine program with the tests' core package. VELKO_TEST_FAIL_CALLS
// names layer entry points (comma-separated) whose next call fails.
#include <d3d10_hooks.h>

#include <cstdlib>
#include <string>

#include "engine/VeEngineMain.h"
#include "tests/engine/stub_core_package.h"

int main(int argc, char** argv)
{
    if (const char* names = getenv("VELKO_TEST_FAIL_CALLS"))
    {
        std::string list = names;
        for (size_t start = 0; start <= list.size();)
        {
            size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                VeD3D10Hooks::FailNextCall(list.substr(start, end - start).c_str(), E_FAIL);
            start = end + 1;
        }
    }
    return VeEngineMain(argc, argv, VeTestCorePackage_open);
}
