// The MD5 digest against the test suite of RFC 1321, and fed in pieces of every size
// across block boundaries.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "flasher/MD5.hpp"

namespace {

TEST(MD5, DigestsOfTheRfcTestSuite)
{
    // The lengths cover the padding cases: the empty text hashes a block of padding alone, 62
    // characters leave no room in their 64-byte block for the end marker and the 8-byte length,
    // and 80 characters fill one block and start a second.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MD5(text).toStr(), digest);
    }
    // A million bytes: many blocks, and a bit count past 2^23.
    EXPECT_EQ(MD5(std::string(1000000, 'a')).toStr(), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    std::vector<std::uint8_t> bytes(1000);
    // 131 is odd, so the bytes repeat only after 256 of them; neighbouring 64-byte blocks differ,
    // and a swapped or lost block changes the digest.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::string whole = MD5(std::string(bytes.begin(), bytes.end())).toStr();
    for (const std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        SCOPED_TRACE(piece);
        MD5 md5;
        // The last piece is cut to what remains: with 127 it is 1000 - 889 = 111 bytes.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            md5.init(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(md5.toStr(), whole);
    }
}

TEST(MD5, TheDigestIsTakenOnce)
{
    MD5 md5("abc");
    const std::uint8_t* first = md5.getDigest();
    // Copied before the digest is asked for again, in case both pointers name the same storage.
    const std::vector<std::uint8_t> digest(first, first + 16);
    // The two ends come from separate calls, so they form a range only if both return the same
    // pointer.
    EXPECT_EQ(std::vector<std::uint8_t>(md5.getDigest(), md5.getDigest() + 16), digest);
    EXPECT_EQ(md5.toStr(), "900150983cd24fb0d6963f7d28e17f72");
    const std::uint8_t more = 'd';
    EXPECT_THROW(md5.init(&more, 1), std::logic_error);
}

} // namespace
