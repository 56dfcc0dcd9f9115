// Writes seeds for the skeleton target: both versions, CR LF line ends,
// duplicate names and a saved-form transform line.
#include "fuzz_support.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const std::string m = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    const std::string saved = "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 "
                              "0.000000 1.000000 0.000000 2.500000 -1.000000 0.000000 1.000000 ";
    bool ok = true;
    ok &= velko_fuzz::SaveFile(dir + "/v2", "[VeSkeleton v2]\n2\nRoot\n" + m + "\n\nArm\n" + saved + "\nRoot\n");
    ok &= velko_fuzz::SaveFile(dir + "/v1", "[VeSkeleton v1]\r\n2\r\nRoot\r\nx\r\n" + m + "\r\n\r\nArm\r\n\r\n" + m + "\r\nRoot\r\n");
    ok &= velko_fuzz::SaveFile(dir + "/dups", "[VeSkeleton v2]\n3\nB\n" + m + "\n\nB\n" + m + "\nB\nC\n" + m + "\nB\n");
    ok &= velko_fuzz::SaveFile(dir + "/empty", "[VeSkeleton v2]\n0\n");
    return ok ? 0 : 1;
}
