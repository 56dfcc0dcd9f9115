/*
 * Checks MD5 hashing through its hex text: known inputs are hashed and their lower-case digests
 * compared with fixed strings, across block counts, non-positive sizes and buffer alignments.
 * Parsing is then checked in the other direction, from text back to the sixteen bytes. The refusal
 * tests first fill the bytes with a marker value, so they can tell bytes the parser wrote from
 * bytes it left alone.
 */
#include "foundation/VeMD5Hash.h"
#include "foundation/VeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string Hex(const VeMD5Hash& h)
{
    return h.ToHexString().GetText();
}

// Hashes into a fresh local object on each call, so no digest can carry over from one check to the
// next.
std::string DigestOf(const void* data, int size)
{
    VeMD5Hash h;
    VeMD5Hash::Compute(data, size, h);
    return Hex(h);
}

} // namespace

TEST(MD5, RFC1321TestSuite)
{
    struct Case { const char* text; const char* digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestOf(c.text, (int)strlen(c.text)), c.digest) << '"' << c.text << '"';
}

TEST(MD5, ManyBlocksAndNonPositiveSizes)
{
    std::vector<char> million(1000000, 'a');
    EXPECT_EQ(DigestOf(million.data(), (int)million.size()), "7707d6ae4e027c70eea2a935c2296f21");
    // A size of zero or below hashes as empty input: both calls must give the digest of "", and
    // the three readable characters must not count.
    EXPECT_EQ(DigestOf("abc", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(DigestOf("abc", -5), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, SameDigestAtEveryAlignment)
{
    const char* text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    const int n = (int)strlen(text);
    // The text is 80 characters, so 96 bytes leave room for the largest offset: 15 + 80 = 95.
    std::vector<char> buffer(n + 16);
    for (int offset = 0; offset < 16; ++offset)
    {
        memcpy(buffer.data() + offset, text, n);
        EXPECT_EQ(DigestOf(buffer.data() + offset, n), "57edf4a22be3c955ac49da2e2107b67a") << offset;
    }
}

TEST(MD5, HexRoundTripAndEquality)
{
    VeMD5Hash a, b, c;
    VeMD5Hash::Compute("abc", 3, a);
    VeMD5Hash::Compute("abd", 3, c);
    VeString hex = a.ToHexString();
    EXPECT_EQ(hex.GetLength(), 32);
    ASSERT_TRUE(VeMD5Hash::FromHexString(hex, b));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);

    // Upper-case digits read the same.
    ASSERT_TRUE(VeMD5Hash::FromHexString("900150983CD24FB0D6963F7D28E17F72", c));
    // Until the upper-case parse, c held the digest of "abd" and differed from a, so equality here
    // shows that the parse replaced its bytes.
    EXPECT_TRUE(a == c);
}

TEST(MD5, FromHexStringRefusals)
{
    const std::string good = "900150983cd24fb0d6963f7d28e17f72";
    VeMD5Hash untouched;
    memset(untouched.bytes, 0xAB, 16);

    // Wrong lengths leave the output alone.
    for (const std::string& text : {good.substr(0, 31), good + "0", std::string()})
    {
        VeMD5Hash h = untouched;
        EXPECT_FALSE(VeMD5Hash::FromHexString(text.c_str(), h)) << text;
        EXPECT_TRUE(h == untouched) << text;
    }

    // A bad pair stops the reading; the pairs before it stay written.
    VeMD5Hash h = untouched;
    std::string bad = good;
    // Index 5 is the second digit of the third pair (characters 4 and 5). Bytes 0 and 1 are
    // therefore already stored as 0x90 and 0x01, while bytes 2 and 3 keep the marker.
    bad[5] = 'g';
    EXPECT_FALSE(VeMD5Hash::FromHexString(bad.c_str(), h));
    EXPECT_EQ(h.bytes[0], 0x90);
    EXPECT_EQ(h.bytes[1], 0x01);
    EXPECT_EQ(h.bytes[2], 0xAB);
    EXPECT_EQ(h.bytes[3], 0xAB);
}

TEST(MD5, FromHexStringPairsFollowTheIntegerConversion)
{
    // Each pair is read as a signed hexadecimal number, so a leading blank or sign passes and "-1"
    // is stored as 0xff. A trailing l or L is tolerated after a digit, but a pair without a
    // leading number fails.
    struct Case { const char* pair; bool ok; uint8_t value; };
    const Case cases[] = {
        {"7l", true, 0x07}, {"7L", true, 0x07}, {"fF", true, 0xff}, {" 7", true, 0x07},
        {"+f", true, 0x0f}, {"-1", true, 0xff}, {"l7", false, 0}, {"7x", false, 0},
        {"  ", false, 0}, {"ll", false, 0},
    };
    for (const Case& c : cases)
    {
        // Two characters plus thirty zeros make the required 32, so a refusal can only come from
        // the pair itself.
        std::string text = std::string(c.pair) + std::string(30, '0');
        VeMD5Hash h;
        memset(h.bytes, 0xAB, 16);
        EXPECT_EQ(VeMD5Hash::FromHexString(text.c_str(), h), c.ok) << c.pair;
        if (c.ok)
        {
            EXPECT_EQ(h.bytes[0], c.value) << c.pair;
            EXPECT_EQ(h.bytes[15], 0) << c.pair;
        }
        else
            EXPECT_EQ(h.bytes[0], 0xAB) << c.pair;
    }
}
