// The velko executable. The framework's package is not part of it yet.
#include "engine/VeEngineMain.h"

int main(int argc, char** argv)
{
    return VeEngineMain(argc, argv, nullptr);
}
