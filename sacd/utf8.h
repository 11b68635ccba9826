// UTF-8 helpers used wherever texts are handled character by character. They depend on nothing
// else of the disc model, so the character sets and the edit error can both use them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sacd {

// Code points, with each malformed subpart as one U+FFFD.
std::vector<char32_t> utf8_to_chars(std::string_view text);
// UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
std::string chars_to_utf8(std::span<const char32_t> chars);
void append_utf8(std::string& out, char32_t c);
// A character as users read it in messages: the character itself.
std::string char_to_utf8(char32_t c);
// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace sacd
