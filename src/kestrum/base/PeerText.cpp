/*
 * Escapes text byte by byte; overlong text is cut first and escaped after, so no escape sequence
 * is split.
 */
#include "kestrum/base/PeerText.hpp"

namespace kestrum {

std::string printable(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would otherwise compare below 0x20 and be
        // escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            // Byte 0x1B gives \x1b.
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else out += c;
    }
    return out;
}

std::string bounded(std::string_view text)
{
    if (text.size() <= peerTextShown) return printable(text);
    // Cut before a character that the bound would split (UTF-8 continuation bytes).
    std::size_t cut = peerTextShown;
    // text[cut] exists, the text being longer than the bound. A three-byte character starting at
    // 199 moves cut from 200 to 199.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    return printable(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace kestrum
