// Writes seeds for the animation-set target: manifests and members joined by
// "#EOF#", in both versions, with curves from the fixtures' stream writer.
#include "fixtures/AnimSetBuilder.h"

#include "fuzz_support.h"

#include <cstdio>
#include <string>

using namespace velko_test;

namespace
{

// Joins the contents of each archive's members into one seed, in member order. Member names are
// dropped, so a name reaches the seed only where the manifest text mentions it. Each save is
// attempted even after one fails, and the exit code then reports the failure.
bool Save(const std::string& path, const ZipMembers& members)
{
    std::string bytes;
    for (size_t i = 0; i < members.size(); ++i)
        bytes += (i ? "#EOF#" : "") + members[i].second;
    return velko_fuzz::SaveFile(path, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    CurveStream line(0, 0);
    // Two keys share time 2, so the value jumps from 1 to 5 there.
    line.AddFloats(0, {0}).AddFloats(2, {1}).AddFloats(2, {5});
    CurveStream quat(6, 1);
    quat.AddFloats(0, {1, 0, 0, 0}).AddFloats(1, {0, 1, 0, 0});
    const std::vector<AnimSetCurve> curves = {{"fCurve", line}, {"qCurve", quat}, {"first", line}};
    bool ok = true;
    ok &= Save(dir + "/packed", AnimSetBuilder::Packed(curves));
    ok &= Save(dir + "/unpacked", AnimSetBuilder::Unpacked(curves));
    ok &= Save(dir + "/flypath", AnimSetBuilder::Packed(AnimSetBuilder::FlyPath()));
    // Here the manifest line is written by hand, to give it three tokens before its line end.
    ok &= Save(dir + "/three-tokens",
               {{"manifest.txt", std::string(AnimSetBuilder::kVersion10) + "\r\nname skip m.an\r\n"},
                {"m.an", quat.Build()}});
    return ok ? 0 : 1;
}
