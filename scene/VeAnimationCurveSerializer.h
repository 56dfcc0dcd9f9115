#pragma once
// Curve streams: an 8-byte class header naming the curve class, then the
// class's own body. Streams stand alone in a file or follow each other; both
// operations read or write sequentially and leave the file after the stream.

class VeAnimationCurve;
class VeFile;

class VeAnimationCurveSerializer
{
public:
    // A new curve owned by the caller, or null (a failed class header gives
    // null without a message; everything else is logged).
    static VeAnimationCurve* Read(VeFile* file);
    // True when the class header and the curve's body were both written.
    static bool Write(const VeAnimationCurve* curve, VeFile* file);
};
