// Disc texts are untrusted. Some characters act on a terminal or change how the text around them
// reads instead of showing as themselves: the C0 controls, DEL, the C1 controls (U+0080..U+009F)
// and the bidirectional embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069), which
// can make a name read backwards. Such characters never reach a file name or the terminal raw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sacd::describe {

// The byte length of the UTF-8 character at text[at] when it is one of those, otherwise 0.
std::size_t unsafe_char_length(std::string_view text, std::size_t at);

// The text with each such character replaced by `replacement`.
std::string replace_unsafe_chars(std::string_view text, std::string_view replacement);

// A JSON document with each such character that stands raw in it (DEL, C1, bidirectional; a
// JSON writer escapes the C0 controls already) written as a \uXXXX escape: the parsed texts stay
// exact, the printed document stays inert.
std::string escape_unsafe_chars_in_json(std::string_view json);

}  // namespace sacd::describe
