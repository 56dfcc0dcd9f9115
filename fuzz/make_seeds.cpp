// Writes a small seed corpus of zip files into the directory given.
#include "fixtures/ZipBuilder.h"

#include <string>

using velko_test::ZipBuilder;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\n";
    bool ok = true;
    // The &= lets every later archive be written even after one has failed.
    ok &= ZipBuilder().Add("a.txt", "alpha").Write(dir + "/one.zip");
    ok &= ZipBuilder().Add("s.txt", "stored", ZipBuilder::STORED).Add("d.txt", text).Write(dir + "/two.zip");
    // Covers a directory entry, the same name twice, and an empty entry whose name has a byte
    // outside ASCII.
    ok &= ZipBuilder()
              .AddDirectory("dir")
              .Add("dir/b.txt", "beta")
              .Add("dir/b.txt", "again")
              .Add("caf\xE9", "")
              .Write(dir + "/dirs.zip");
    // A 300-byte name with the first 500 bytes of the text.
    ok &= ZipBuilder().Add(std::string(300, 'n'), text.substr(0, 500)).Write(dir + "/long.zip");
    ok &= ZipBuilder().Write(dir + "/empty.zip");
    return ok ? 0 : 1;
}
