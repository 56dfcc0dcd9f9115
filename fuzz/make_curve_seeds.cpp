// Writes a small seed corpus of curve streams into the directory given: one
// stream of each data type, streams back to back, class data, cuts, an empty
// curve and an unpacked layout.
#include "fixtures/CurveStream.h"

#include "fuzz_support.h"

#include <cstdio>
#include <string>

using velko_test::CurveStream;
using velko_test::CurveValueSize;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    bool ok = true;
    std::string all;
    for (uint8_t type = 0; type < 14; ++type)
    {
        CurveStream s(type, type == 6 ? 1 : 0);
        const float times[] = {0, 1, 1, 2.5f};
        for (int k = 0; k < 4; ++k)
        {
            std::string value;
            for (size_t b = 0; b < CurveValueSize(type); ++b)
                value.push_back(static_cast<char>(k * 17 + b));
            s.Add(times[k], value);
        }
        ok &= velko_fuzz::SaveFile(dir + "/type" + std::to_string(type) + ".an", s.Build());
        all += s.Build();
    }
    ok &= velko_fuzz::SaveFile(dir + "/all.an", all);

    CurveStream unpacked(0, 0);
    unpacked.keys = {{0, 8}, {1, 0}, {2, 0}, {3, 4}};
    unpacked.blob = std::string(12, '\x3f');
    unpacked.classData = "hello";
    ok &= velko_fuzz::SaveFile(dir + "/unpacked.an", unpacked.Build());
    ok &= velko_fuzz::SaveFile(dir + "/empty.an", CurveStream(13, 1).Build());
    return ok ? 0 : 1;
}
