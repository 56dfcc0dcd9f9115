// The velko executable: the engine with the framework's core package.
#include "engine/VeEngineMain.h"
#include "tolua/VeCore.h"

int main(int argc, char** argv)
{
    return VeEngineMain(argc, argv, tolua_VeCore_open);
}
