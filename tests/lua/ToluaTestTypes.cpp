#include "tests/lua/ToluaTestTypes.h"

int ToluaProbe::s_live = 0;
