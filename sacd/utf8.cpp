/*
 * Converts between UTF-8 byte strings and char32_t code points, and checks whether a text is
 * well-formed UTF-8. append_utf8 is the one encoder, and chars_to_utf8 and char_to_utf8 call it
 * once per code point. utf8_to_chars decodes with a byte-by-byte state machine that turns each
 * malformed subpart into U+FFFD. is_valid_utf8 only answers whether the whole text is well-formed,
 * and stops at the first bad sequence.
 */
#include "sacd/utf8.h"

namespace sacd {

namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    // Substituting before a length is chosen means a value such as 0x110000 is written as the
    // three bytes of U+FFFD, not as a four-byte form that the decoder here would refuse.
    if (c > 0x10FFFF || is_surrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Malformed UTF-8 follows the WHATWG UTF-8 decoder: each maximal invalid subpart becomes one
// U+FFFD, so a broken text can never be stored as anything but a refused character.
std::vector<char32_t> utf8_to_chars(std::string_view text) {
    std::vector<char32_t> out;
    // Each byte yields at most one code point, so this reserve is an upper bound and the vector
    // never reallocates.
    out.reserve(text.size());
    char32_t code_point = 0;
    int needed = 0, seen = 0;
    // These bound the next continuation byte. Only the first continuation after E0, ED, F0 or F4
    // gets narrowed bounds, and that is how overlong forms, surrogates and values past U+10FFFF
    // are rejected as they arrive.
    std::uint8_t lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<std::uint8_t>(text[i]);
        if (needed == 0) {
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                code_point = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                code_point = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = b & 0x07;
            } else {
                out.push_back(kReplacement);
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The byte starts afresh after the broken sequence.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(kReplacement);
            // The byte is read again as a possible lead. For E0 80 80, the first 80 is below A0,
            // so the E0 gives one U+FFFD and each 80 gives another: three in all.
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (b & 0x3F);
        if (++seen == needed) {
            out.push_back(code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // A sequence cut short by the end of the text, such as E2 82, adds one U+FFFD.
    if (needed != 0) out.push_back(kReplacement);
    return out;
}

std::string chars_to_utf8(std::span<const char32_t> chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) append_utf8(out, c);
    return out;
}

std::string char_to_utf8(char32_t c) { return chars_to_utf8(std::span<const char32_t>(&c, 1)); }

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // A truncated sequence fails here. The range test below then catches overlong three- and
        // four-byte forms, surrogates and values past U+10FFFF after decoding. Two-byte overlongs
        // are already excluded because two-byte leads start at C2.
        if (text.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace sacd
