#include "tests/lua/ToluaTestTypes.h"

int ToluaProbe::s_live = 0;
const ToluaItem ToluaItem::ONE(1.0f);

ToluaProbe* ToluaProbe::Engine()
{
    static ToluaProbe engine;
    return &engine;
}
