// Writes the seed corpus of the movie target into the directory given: the
// test movies beside the player's tests and a few small ones of every item.
#include <cstdio>
#include <string>

#include "fuzz_support.h"

namespace
{

// Reads in binary mode, so line ends and zero bytes arrive unchanged. A file that can't be opened
// gives an empty string, and the seed made from it is then empty or holds just the bytes appended
// to it.
std::string ReadAll(const std::string& path)
{
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        size_t n;
        // The last block is usually shorter than the buffer, so n and not the buffer size says how
        // much to append; a read of 0 ends the loop.
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        fclose(f);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (const char* name : {"shapes.movie", "clock.movie", "sandbox.movie"})
        velko_fuzz::SaveFile(dir + "/" + name, ReadAll(std::string(VELKO_GFX_MOVIES) + name));
    // The movies that take input, followed by events and invoke calls.
    const std::string actions("#EOF#\x02\x64\x00\x4e\x00\x00\x00\x00"
                              "\x01\x96\x00\x4e\x00\x00\x00\x00"
                              "\x03\x96\x00\x4e\x00\x00\x00\x00"
                              "\x07\x01\x00\x00\x00\x00\x03\x01"
                              "\x08\x32\x00\x00\x00\x04\x01\x00",
                              5 + 40);
    // The appended block is the 5-byte marker and five rows of 8 bytes. Its length is passed as 5
    // + 40 because it contains zero bytes, and a plain C string would end at the first of them.
    velko_fuzz::SaveFile(dir + "/echo.movie", ReadAll(std::string(VELKO_GFX_MOVIES) + "echo.movie") + actions);
    for (const char* name : {"LoadingScreen.vmov", "ArtistUI.vmov"})
        velko_fuzz::SaveFile(dir + "/" + name, ReadAll(std::string(VELKO_DEMO_UI) + name) + actions);
    // The doubled backslash in the text movie leaves the escape itself in the script. The bitmap's
    // replacement pixels have the same six bytes of length as the first ones.
    const char* const small[] = {
        "stage {width = 10, height = 10}\nrect {width = 5, height = 5, fill = 0xFF00FF00, line = 0xFF0000FF}\n",
        "stage {width = 10, height = 10, frames = 3, fps = 5}\n"
        "local p = poly {points = {0, 0, 5, 0, 5, 5}, fill = 0x80FF0000, blend = 3}\n"
        "function onEnterFrame(f, dt) p.x = f; if f == 2 then remove(p) end end\n",
        "stage {width = 10, height = 10}\nline {points = {0, 0, 9, 9, 0, 9}, color = 0xFFFFFFFF, alpha = 0.5}\n",
        "stage {width = 64, height = 64}\nlocal t = text {text = 'ab\\ncd', size = 12, bold = true}\n"
        "function onEnterFrame() t.text = t.text .. 'x' end\n",
        "stage {width = 8, height = 8}\nlocal b = bitmap {width = 2, height = 1, format = 2, pixels = 'abcdef',"
        " smooth = false, clamp = false}\nfunction onEnterFrame() b.pixels = 'fedcba' end\n",
    };
    int n = 0;
    // The names count up from small0.movie to small4.movie.
    for (const char* text : small)
        velko_fuzz::SaveFile(dir + "/small" + std::to_string(n++) + ".movie", text);
    return 0;
}
