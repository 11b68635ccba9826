// Characters that must not reach a file name or a terminal raw, and the JSON escaping that
// keeps them exact but inert.
#include "sacd/describe/unsafe_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace sacd::describe;

TEST(UnsafeText, ControlAndBidirectionalCharactersAndTheirNeighbours) {
    struct Case {
        const char* text;
        const char* replaced;  // with "#"
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\x1b[31mred\n", "#[31mred#"},
        {"del\x7f~", "del#~"},
        {"\xC2\x80|\xC2\x85|\xC2\x9F", "#|#|#"},                // C1: U+0080, U+0085, U+009F
        {"\xC2\xA0\xC2\x7F", "\xC2\xA0\xC2#"},                   // U+00A0 stays; a stray lead byte is no C1
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", "#####"},  // U+202A..U+202E
        {"\xE2\x80\xA9\xE2\x80\xAF", "\xE2\x80\xA9\xE2\x80\xAF"},                    // U+2029, U+202F stay
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "####"},                // U+2066..U+2069
        {"\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x81\xA5\xE2\x81\xAA"},                    // U+2065, U+206A stay
        {"cut \xE2\x80", "cut \xE2\x80"},                                             // truncated, not unsafe
        {"Caf\xC3\xA9 \xE6\x9D\xB1", "Caf\xC3\xA9 \xE6\x9D\xB1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(replace_unsafe_chars(c.text, "#"), c.replaced);
    }
}

TEST(UnsafeText, JsonEscapesKeepTextsExactAndTheDocumentInert) {
    const std::string title = "a\xE2\x80\xAE" "b\xC2\x85" "c\x7f" "d\n\x1b" "e\xC3\xA9";
    const nlohmann::json doc = {{"title", title}, {"list", {title, "plain"}}};
    const std::string escaped = escape_unsafe_chars_in_json(doc.dump(2, ' ', false));
    EXPECT_EQ(escaped.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(escaped.find("\xC2\x85"), std::string::npos);
    EXPECT_EQ(escaped.find('\x7f'), std::string::npos);
    EXPECT_EQ(escaped.find('\x1b'), std::string::npos);
    EXPECT_NE(escaped.find("a\\u202eb\\u0085c\\u007fd\\n\\u001be\xC3\xA9"), std::string::npos) << escaped;
    // The pretty printer's own line breaks stay, and the texts parse back exactly.
    EXPECT_NE(escaped.find("{\n  \""), std::string::npos) << escaped;
    const auto back = nlohmann::json::parse(escaped);
    EXPECT_EQ(back, doc);
}
