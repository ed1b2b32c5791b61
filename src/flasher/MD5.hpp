#pragma once
// MD5 digest (RFC 1321): firmware containers carry the digest of their image as 32
// lower-case hexadecimal characters.
#include <array>
#include <cstdint>
#include <string>

class MD5 {
public:
    // Starts a digest and feeds it every byte of the text.
    explicit MD5(const std::string& text = {});

    // Feeds more bytes. Throws std::logic_error once the digest has been taken.
    void init(const std::uint8_t* bytes, std::uint64_t count);
    // The 16 digest bytes of everything fed so far; the digest is completed on the
    // first call, later calls answer the same bytes.
    const std::uint8_t* getDigest();
    // The digest as 32 lower-case hexadecimal characters.
    std::string toStr();

private:
    void transform(const std::uint8_t block[64]);
    static void encode(const std::uint32_t* words, std::uint8_t* bytes, std::uint32_t count);
    static void decode(const std::uint8_t* bytes, std::uint32_t* words, std::uint32_t count);

    std::array<std::uint32_t, 4> state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    std::array<std::uint32_t, 2> bitCount_{0, 0}; // low, high
    std::array<std::uint8_t, 64> buffer_{};
    std::array<std::uint8_t, 16> digest_{};
    bool finished_ = false;
};
