// The engine program with the tests' core package.
#include "engine/VeEngineMain.h"
#include "tests/engine/stub_core_package.h"

int main(int argc, char** argv)
{
    return VeEngineMain(argc, argv, VeTestCorePackage_open);
}
