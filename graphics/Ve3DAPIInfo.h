#pragma once
// What scripts and the upper layers need to know about the 3D API's
// conventions. The values are those of Direct3D 10.

class Ve3DAPIInfo
{
public:
    // Clip-space depth runs from 0 to 1, not from -1 to 1.
    static bool IsNDCSpaceSigned() { return false; }
    // Cube-map faces need no flipping.
    static bool NeedCubeMapFlip() { return false; }
    // No half-pixel offset between pixel and texel centres.
    static bool DoPixelAndTexelCentersMatch() { return true; }
    // Render-to-vertex-buffer is not available.
    static bool IsR2VBSupported() { return false; }
    // Multiple render targets may have different bit depths.
    static bool QueryMRTIndependentBitDepths() { return true; }
};
