#pragma once
// The effect-file grammar over the scanner's tokens: Parse calls the
// scanner's builder once per construct of the file, in file order.

#include "foundation/VeString.h"

class VeEffect;
class VeFile;

class VeEffectParser
{
public:
    // The effect of the file given to VeEffectScanner::Start, or null when
    // the grammar or a builder operation failed or the scanner reported an
    // error.
    static VeEffect* Parse();

    // The whole of an open file into contents.
    static bool ReadEffectFile(VeFile* file, VeString* contents);
};
