#pragma once
// Text on screen: the font interface, the process-wide font search path and
// the two factories, one for system fonts of the platform and one for
// texture-atlas fonts read from font archives (".vef2").

#include <cstdint>

#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeSearchPath;

class VeFont
{
public:
    VeFont() {}
    virtual ~VeFont() {}

    // y: a fraction of the viewport's height; the text is centred across it.
    // The colour defaults to opaque white.
    virtual bool RenderTextCentered(float y, const VeString& text, const VeVector4& color = VeVector4(1, 1, 1, 1));
    // The text in the rectangle x, y, width, height (pixels).
    virtual bool RenderText(int32_t x, int32_t y, int32_t width, int32_t height, const VeString& text,
                            const VeVector4& color = VeVector4(1, 1, 1, 1));

    // Appends a directory or an archive to the font search path (nothing
    // when the path yields no archive).
    static void AddSearchPath(const VeString& path);
    // A new system font owned by the caller, or null.
    static VeFont* CreateSystemFont(const VeString& faceName, uint32_t height, bool bold, bool italic);
    // A new texture-atlas font from the font archive, drawn with the effect,
    // owned by the caller; null after logging.
    static VeFont* CreateCustomFont(const VeString& fileName, uint32_t size,
                                    const VeString& effectFileName = "Global/gCustomFont.vefx");

    // The process-wide font search path: built before the program's entry
    // point and destroyed after it returns; it starts empty.
    static VeSearchPath& GetSearchPath();

protected:
    // Toward zero, saturating at the 32-bit range (NaN gives 0), since
    // scripts pass any number.
    static int64_t TruncatePixels(double value);

private:
    VeFont(const VeFont&) = delete;
    VeFont& operator=(const VeFont&) = delete;
};
