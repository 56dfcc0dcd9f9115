// Writes float images (VeImageData2D) as 8-bit PNG files through libpng.
#pragma once

#include "foundation/VeCountedPtr.h"
#include "foundation/VeImageData2D.h"
#include "foundation/VeString.h"

// Image formats: PNG is the only one.
enum VeImageFormat
{
    VE_IMAGE_PNG = 0
};

// SaveImage flags: this value writes an alpha channel, any other writes RGB.
enum VeImageSaveFlags
{
    VE_IMAGE_SAVEALPHA = 0
};

class VeImageSaver
{
public:
    // True when the file was written. An empty handle gives false without a
    // message; any other failure is logged.
    bool SaveImage(const VeString& fileName, int format, VeCountedPtr<VeImageData2D> image, int flags = 0);

    // Writes RGBA (alpha) or RGB from channels 0-3 or 0-2: each value times 255,
    // truncated, low 8 bits. Rows unfiltered at libpng's default compression.
    // The image needs 4 channels for RGBA and 3 for RGB.
    static bool WritePNG(const VeString& fileName, VeCountedPtr<VeImageData2D> image, bool alpha);
};
