// libFuzzer target: an animation-set archive made from fuzzed pieces. The
// input is split at "#EOF#" into the manifest text and member contents: the
// packed member for version 1.1, or the members that the version 1.0 lines
// name, in turn. The pieces are zipped with ZipBuilder and loaded into a set
// that already holds two curves; a failed load must leave the set unchanged
// (same names, same curve objects).
#include "fuzz_support.h"
#include "fixtures/ZipBuilder.h"
#include "foundation/file_test_support.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string g_path;


// The member names the version 1.0 lines give (last token of each line).
std::vector<std::string> MemberNames(const std::string& manifest)
{
    std::vector<std::string> names;
    size_t start = manifest.find_first_of("\r\n");
    while (start != std::string::npos && start < manifest.size())
    {
        start = manifest.find_first_not_of("\r\n", start);
        if (start == std::string::npos)
            break;
        size_t end = manifest.find_first_of("\r\n", start);
        std::string line = manifest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        names.push_back(line.substr(line.rfind(' ') == std::string::npos ? 0 : line.rfind(' ') + 1));
        start = end;
    }
    return names;
}

std::map<std::string, VeAnimationCurve*> Objects(const VeAnimationSet& set)
{
    std::map<std::string, VeAnimationCurve*> objects;
    for (const VeString& name : set.GetAllCurveNames())
        objects[std::string(name.GetText(), (size_t)name.GetLength())] = set.GetCurve(name).get();
    return objects;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::SilenceStandardOutput();
    char dir[] = "/tmp/velko_fuzz_animset_XXXXXX";
    if (mkdtemp(dir))
        g_path = std::string(dir) + "/input.zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces =
        velko_fuzz::SplitPieces(std::string(reinterpret_cast<const char*>(data), size));
    velko_test::ZipBuilder zip;
    zip.Add("manifest.txt", pieces[0]);
    if (pieces[0].compare(0, 30, "[VeAnimationSet Manifest v1.1]") == 0)
    {
        if (pieces.size() > 1)
            zip.Add("PackedAnimation", pieces[1]);
    }
    else
    {
        const std::vector<std::string> names = MemberNames(pieces[0]);
        for (size_t i = 0; i < names.size() && i + 1 < pieces.size(); ++i)
            zip.Add(names[i], pieces[i + 1], i % 2 ? velko_test::ZipBuilder::STORED : velko_test::ZipBuilder::DEFLATED);
    }
    if (!zip.Write(g_path))
        return 0;

    VeAnimationSet set;
    const float one = 1.0f;
    VeKeyframeCurve* a = new VeKeyframeCurve();
    a->AddKey(0, &one);
    set.AddCurve("first", VeCountedPtr<VeAnimationCurve>(a));
    set.AddCurve("second", VeCountedPtr<VeAnimationCurve>(new VeKeyframeCurve(VeAnimationCurve::MATRIX)));
    const auto before = Objects(set);
    if (!set.LoadFile(g_path.c_str()))
    {
        if (Objects(set) != before)
            abort();
        return 0;
    }
    if (set.GetNumCurves() < 2 || set.GetMaxAnimationLength() < 0)
        abort();
    return 0;
}
