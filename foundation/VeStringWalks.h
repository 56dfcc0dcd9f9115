#pragma once
// The block walks behind VeString::Compare, listed so that each one the
// processor can run is checked, not only the one Compare picks.

// Sign of "x minus y" by the compare rule; folded walks fold 'a'..'z' to upper
// case first.
typedef int (*VeStringWalk)(const char* x, const char* y);

struct VeStringWalkPair
{
    const char* name;
    VeStringWalk exact;
    VeStringWalk folded;
};

const int kVeStringBlockWalks = 3;
// Fills out (room for kVeStringBlockWalks) with the walks this processor can
// run, widest first; returns their number.
int VeStringBlockWalks(VeStringWalkPair* out);
