/*
 * Parses whitespace-separated hex text into bytes and prints bytes back as uppercase pairs.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// "04 03 02 01" -> bytes
inline Bytes hexBytes(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    // A token not starting as hex makes stoul throw; a larger value keeps its low 8 bits, so "1FF"
    // gives FF.
    std::string byte;
    while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline std::string hexText(const Bytes& bytes)
{
    std::string out;
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        // No space leads or trails: {4, 3} gives "04 03".
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}
