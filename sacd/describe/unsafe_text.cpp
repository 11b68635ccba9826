/*
 * Finds the characters the header names as unsafe by matching their UTF-8 byte patterns directly,
 * without decoding the rest of the text. Both rewriters walk the text with unsafe_char_length,
 * skip the whole matched character on a hit, and copy one byte otherwise.
 */
#include "sacd/describe/unsafe_text.h"

#include <cstdio>

namespace sacd::describe {

namespace {

// Reads past the end as 0, which matches no unsafe prefix, so the lookahead bytes below need no
// bounds checks.
unsigned char byte_at(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// The code point of a character that unsafe_char_length measured.
unsigned code_point(std::string_view text, std::size_t at, std::size_t length) {
    const unsigned b0 = byte_at(text, at);
    if (length == 1) return b0;
    if (length == 2) return (b0 & 0x1Fu) << 6 | (byte_at(text, at + 1) & 0x3Fu);
    // Only lengths 1 to 3 occur. For example, E2 80 AE gives 0x2 << 12 | 0 << 6 | 0x2E = 0x202E.
    return (b0 & 0x0Fu) << 12 | (byte_at(text, at + 1) & 0x3Fu) << 6 | (byte_at(text, at + 2) & 0x3Fu);
}

}  // namespace

std::size_t unsafe_char_length(std::string_view text, std::size_t at) {
    const unsigned char c = byte_at(text, at);
    if (at >= text.size()) return 0;
    if (c < 0x20 || c == 0x7F) return 1;
    const unsigned char c1 = byte_at(text, at + 1);
    if (c == 0xC2 && c1 >= 0x80 && c1 <= 0x9F) return 2;  // U+0080..U+009F
    const unsigned char c2 = byte_at(text, at + 2);
    if (c == 0xE2 && c1 == 0x80 && c2 >= 0xAA && c2 <= 0xAE) return 3;  // U+202A..U+202E
    if (c == 0xE2 && c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9) return 3;  // U+2066..U+2069
    return 0;
}

std::string replace_unsafe_chars(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = unsafe_char_length(text, i)) {
            out += replacement;
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string escape_unsafe_chars_in_json(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        const std::size_t n = unsafe_char_length(json, i);
        // C0 bytes outside strings are the document's own line breaks and indentation.
        if (n == 0 || static_cast<unsigned char>(json[i]) < 0x20) {
            out += json[i++];
            continue;
        }
        char escape[8];
        // Every escaped code point is at most 0x2069, so four hex digits suffice, and eight bytes
        // hold the six characters plus the terminator.
        std::snprintf(escape, sizeof escape, "\\u%04x", code_point(json, i, n));
        out += escape;
        i += n;
    }
    return out;
}

}  // namespace sacd::describe
