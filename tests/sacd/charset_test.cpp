/*
 * Checks the SACD text character sets from several sides: how disc codes, wire names and CharSet
 * values map onto each other, how UTF-8 text is encoded into each set's bytes or refused, and how
 * stored strings are read back from a buffer. Refusals are inspected through refusal_of, which
 * copies out the CharacterNotInCharset error naming the first unstorable character, the set's disc
 * code and the field. A seeded random round trip ties encode, decode_special_string and
 * unencodable_chars together for every named set. The UTF-8 helpers, charset_detect's choice among
 * candidate sets and area_match's title normalisation are covered as well.
 */
#include "sacd/charset.h"

#include <gtest/gtest.h>

#include <random>

namespace sacd {
namespace {

using V = CharSet::Value;
using edit_errors::CharacterNotInCharset;

// char8_t and char are distinct types, so u8"" literals cannot be passed where std::string is
// wanted; this copies their bytes unchanged, so multi-byte UTF-8 sequences survive as written.
std::string u8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// A copy, so that it outlives the result it came from.
std::optional<CharacterNotInCharset> refusal_of(const platform::Result<Bytes, EditError>& r) {
    // Success and an error of any other kind both give nothing, so a caller that ASSERT_TRUEs the
    // result also fails when encode went wrong for a reason other than a refused character.
    if (r.ok() || !r.error().as<CharacterNotInCharset>()) return std::nullopt;
    return *r.error().as<CharacterNotInCharset>();
}

TEST(CharSetCodes, DiscCodesAndWireNames) {
    const std::pair<std::uint8_t, std::string_view> sets[] = {
        {1, "Iso646"}, {2, "Iso8859_1"}, {3, "RisShiftJis"}, {4, "KscKorean"},
        {5, "GbChinese"}, {6, "Big5"}, {7, "Iso8859_1Esc"},
    };
    // For each named set, value() is the disc code minus one (code 1 gives enum position 0),
    // disc_code and wire_name round-trip through the factories, and only codes 3 to 6 count as
    // double-byte.
    for (auto [code, name] : sets) {
        CharSet set = CharSet::from_disc_code(code);
        EXPECT_EQ(static_cast<int>(set.value()), code - 1) << name;
        EXPECT_EQ(set.disc_code(), code);
        EXPECT_EQ(set.wire_name(), name);
        EXPECT_EQ(set.is_double_byte(), code >= 3 && code <= 6) << name;
        EXPECT_EQ(CharSet::from_wire_name(name), set);
    }
    // Codes outside 1..7, including 0, fall back to Other; disc_code still reports the raw byte,
    // while wire_name is empty and the set counts as single-byte.
    for (int code : {0, 8, 9, 200, 255}) {
        CharSet set = CharSet::from_disc_code(static_cast<std::uint8_t>(code));
        EXPECT_EQ(set.value(), V::Other);
        EXPECT_EQ(set.disc_code(), code) << "the raw code is kept";
        EXPECT_EQ(set.wire_name(), "");
        EXPECT_FALSE(set.is_double_byte());
    }
    // Equality on two Other sets also compares the raw code, so codes 8 and 9 stay distinct.
    EXPECT_FALSE(CharSet::from_disc_code(8) == CharSet::from_disc_code(9));
    // Wire names must match exactly: a different case, a trailing space, the empty string, the
    // literal "Other" and an outside encoding name all give nothing.
    for (std::string_view name : {"iso646", "ISO646", "Big5 ", "", "Other", "Shift_JIS"}) {
        EXPECT_FALSE(CharSet::from_wire_name(name)) << name;
    }
}

// Single-byte acceptance and refusal: the character reported, and the disc code with it.
TEST(CharSetEncode, SingleByteSets) {
    // One row per input: with bytes present, encoding must succeed with exactly those bytes;
    // without them, refused and code are the character and disc code the error must name.
    struct Case {
        V set;
        std::string text;
        std::optional<Bytes> bytes;  // nothing: refused
        char32_t refused = 0;
        std::uint8_t code = 0;
    };
    // Iso646 stores only 0x20..0x7E, so tab, DEL and ESC are refused; Iso8859_1 adds 0x80..0xFF
    // but refuses the same controls and anything above U+00FF, such as U+20AC or U+0100;
    // Iso8859_1Esc differs from it only by letting ESC through. Each refusal carries its own set's
    // disc code, 1, 2 or 7.
    const Case cases[] = {
        {V::Iso646, " AZaz~", Bytes{0x20, 0x41, 0x5A, 0x61, 0x7A, 0x7E}},
        {V::Iso646, u8(u8"caf\u00E9"), std::nullopt, U'\u00E9', 1},
        {V::Iso646, "a\tb", std::nullopt, U'\t', 1},
        {V::Iso646, "a\x7F", std::nullopt, 0x7F, 1},
        {V::Iso646, "\x1B", std::nullopt, 0x1B, 1},
        {V::Iso8859_1, u8(u8"\u00E9\u0080\u00FF "), Bytes{0xE9, 0x80, 0xFF, 0x20}},
        {V::Iso8859_1, "a\tb", std::nullopt, U'\t', 2},
        {V::Iso8859_1, "a\x7F", std::nullopt, 0x7F, 2},
        {V::Iso8859_1, u8(u8"5\u20AC"), std::nullopt, U'\u20AC', 2},
        {V::Iso8859_1, "\x1B", std::nullopt, 0x1B, 2},
        {V::Iso8859_1, u8(u8"\u0100"), std::nullopt, U'\u0100', 2},
        {V::Iso8859_1Esc, u8(u8"\x1B\u00E9"), Bytes{0x1B, 0xE9}},
        {V::Iso8859_1Esc, "a\n", std::nullopt, U'\n', 7},
        {V::Iso8859_1Esc, "\x7F", std::nullopt, 0x7F, 7},
        {V::Iso8859_1Esc, u8(u8"\u20AC"), std::nullopt, U'\u20AC', 7},
        // Text that is not UTF-8 is refused, never stored as something else.
        {V::Iso8859_1, "ab\xFF", std::nullopt, U'\uFFFD', 2},
        {V::Iso646, "\xC3", std::nullopt, U'\uFFFD', 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << CharSet(c.set).wire_name() << " '" << c.text << "'");
        // The field name given here must come back unchanged in the error's field member.
        auto r = CharSet(c.set).encode(c.text, "Album_Title");
        if (c.bytes) {
            ASSERT_TRUE(r.ok()) << r.error().message();
            EXPECT_EQ(*r, *c.bytes);
        } else {
            auto e = refusal_of(r);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->character, c.refused);
            EXPECT_EQ(e->charset_code, c.code);
            EXPECT_EQ(e->field, "Album_Title");
        }
    }
}

TEST(CharSetEncode, Iso8859_1EncoderTakesTheEscapeRuleAndCodeFromTheCaller) {
    // encode_iso8859_1 is given the escape rule and the disc code to report; 42 matches no named
    // set, so finding it in the refusal shows the code comes from the argument, not from a lookup.
    auto with_escape = encode_iso8859_1("a\x1B", EscapeChar::Allowed, 42, "f");
    ASSERT_TRUE(with_escape.ok());
    EXPECT_EQ(*with_escape, (Bytes{0x61, 0x1B}));
    auto e = refusal_of(encode_iso8859_1("a\x1B", EscapeChar::Refused, 42, "f"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->character, U'\x1B');
    EXPECT_EQ(e->charset_code, 42);
}

// The six characters Shift_JIS has no bytes for are stored as their full-width counterparts
// (bytes from the JIS X 0208 table).
TEST(CharSetEncode, RisShiftJisRewritesSixCharacters) {
    // U+301C and U+FF5E both become 0x81 0x60, and U+00A2 and U+FFE0 both become 0x81 0x91, so
    // each pair is indistinguishable once encoded. The last row mixes kinds: A stays one byte,
    // U+3042 takes 0x82 0xA0, and the rewritten characters take two bytes each.
    const std::pair<std::u8string_view, Bytes> cases[] = {
        {u8"\u00A2", {0x81, 0x91}}, {u8"\u00A3", {0x81, 0x92}}, {u8"\u00AC", {0x81, 0xCA}},
        {u8"\u2014", {0x81, 0x5C}}, {u8"\u2016", {0x81, 0x61}}, {u8"\u301C", {0x81, 0x60}},
        {u8"\uFF5E", {0x81, 0x60}}, {u8"\uFFE0", {0x81, 0x91}},
        {u8"A\u301C\u3042\u00A2", {0x41, 0x81, 0x60, 0x82, 0xA0, 0x81, 0x91}},
    };
    for (const auto& [text, bytes] : cases) {
        auto r = CharSet(V::RisShiftJis).encode(u8(text), "f");
        ASSERT_TRUE(r.ok()) << u8(text);
        EXPECT_EQ(*r, bytes) << u8(text);
    }
    // Only Shift_JIS gets the rewrite.
    EXPECT_FALSE(CharSet(V::Big5).encode(u8(u8"\u301C"), "f").ok());
}

// The first character in text order that the set cannot store, with the set's disc code.
TEST(CharSetEncode, DoubleByteSetsReportTheFirstFailingCharacter) {
    struct Case {
        V set;
        std::u8string_view text;
        char32_t refused;
        std::uint8_t code;
    };
    // With several unstorable characters, only order decides which is reported: GbChinese names
    // U+1F600 when it comes first and U+0E01 when that comes first, and RisShiftJis stops at
    // U+00E9 before the Hangul. Invalid UTF-8 is reported as U+FFFD with the set's code.
    const Case cases[] = {
        {V::GbChinese, u8"\u4E2D\uD55C", U'\uD55C', 5},
        {V::Big5, u8"\u4E2D\uD55C", U'\uD55C', 6},
        {V::RisShiftJis, u8"ab\u00E9\uD55C", U'\u00E9', 3},
        {V::KscKorean, u8"\uD55C\u0E01\U0001F600", U'\u0E01', 4},
        {V::GbChinese, u8"x\U0001F600\u0E01", U'\U0001F600', 5},
        {V::GbChinese, u8"x\u0E01\U0001F600", U'\u0E01', 5},
        // GBK keeps no Latin-1 controls; the character is named, not the bytes.
        {V::GbChinese, u8"\u0080", U'\u0080', 5},
        {V::Big5, u8"abc\xFF", U'\uFFFD', 6},
    };
    for (const auto& c : cases) {
        const auto text = u8(c.text);
        // A different field name from the single-byte test, so the error's field is seen to follow
        // the argument.
        auto e = refusal_of(CharSet(c.set).encode(text, "Disc_Title"));
        ASSERT_TRUE(e) << text;
        EXPECT_EQ(e->character, c.refused) << text;
        EXPECT_EQ(e->charset_code, c.code) << text;
        EXPECT_EQ(e->field, "Disc_Title");
    }
    // GBK's one single-byte extra.
    auto euro = CharSet(V::GbChinese).encode(u8(u8"\u20AC"), "f");
    ASSERT_TRUE(euro.ok());
    EXPECT_EQ(*euro, Bytes{0x80});
}

TEST(CharSetEncode, OtherRefusesEverythingAndEmptyTextIsEmptyElsewhere) {
    // An Other set refuses every text, even an empty one, reporting character 0 whatever the text
    // and carrying the raw disc code through.
    for (int code : {0, 8, 255}) {
        for (std::string_view text : {"", "A"}) {
            auto e = refusal_of(CharSet::from_disc_code(static_cast<std::uint8_t>(code)).encode(text, "f"));
            ASSERT_TRUE(e);
            EXPECT_EQ(e->character, 0U);
            EXPECT_EQ(e->charset_code, code);
        }
    }
    // Every named set turns empty text into empty bytes rather than an error.
    for (std::uint8_t code = 1; code <= 7; ++code) {
        auto r = CharSet::from_disc_code(code).encode("", "f");
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->empty());
    }
}

TEST(CharSetUnencodable, DistinctCharactersInOrderOfFirstAppearance) {
    struct Case {
        CharSet set;
        std::u8string_view text;
        std::u32string expected;
    };
    const Case cases[] = {
        {V::Iso8859_1, u8"ab\u20ACa\u20AC", U"\u20AC"},
        {V::Iso8859_1, u8"abc", U""},
        {V::Iso8859_1, u8"", U""},
        {V::Iso646, u8"\u00E9t\u00E9\t\u00E9", U"\u00E9\t"},
        {V::RisShiftJis, u8"\u00A2\u301C\uD55C\u0E01\uD55C", U"\uD55C\u0E01"},
        {V::Big5, u8"\u4E2D\uD55C\u6587", U"\uD55C"},
        {CharSet::from_disc_code(9), u8"abca", U"abc"},
    };
    for (const auto& c : cases) {
        auto got = c.set.unencodable_chars(u8(c.text));
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.expected) << u8(c.text);
    }
}

// decode_special_string reads from the offset up to a terminator or the buffer's end and yields
// UTF-8. Single-byte sets and Other read every byte as Latin-1 and stop at the first zero byte.
// Double-byte sets step in two-byte units counted from the offset and stop only at a 00 00 unit:
// in 41 00 00 42 00 00 the units 41 00 and 00 42 give A, NUL, NUL, B before 00 00 ends them.
// Nothing is returned when the offset is at or past the end or the first unit is all zeros.
TEST(DecodeSpecialString, UnitsTerminatorsAndOddBytes) {
    struct Case {
        Bytes buffer;
        std::size_t offset;
        CharSet set;
        std::optional<std::u8string> expected;
    };
    const Case cases[] = {
        {{0x41, 0x42, 0x00, 0x43}, 0, V::Iso646, u8"AB"},
        {{0x78, 0x41, 0x42, 0x00}, 1, V::Iso646, u8"AB"},
        {{0x41, 0x42, 0x43}, 0, V::Iso8859_1, u8"ABC"},
        {{0xE9, 0xFF, 0x1B, 0x00}, 0, V::Iso8859_1Esc, u8"\u00E9\u00FF\x1B"},
        // Single-byte sets and "other" read Latin-1, whatever the byte.
        {{0xE9, 0x80}, 0, V::Iso646, u8"\u00E9\u0080"},
        {{0xE9, 0x41, 0x00}, 0, CharSet::from_disc_code(0), u8"\u00E9A"},
        {{0x82, 0xA0, 0x00, 0x00, 0x82, 0xA2}, 0, V::RisShiftJis, u8"\u3042"},
        {{0x82, 0xA0, 0x41}, 0, V::RisShiftJis, u8"\u3042A"},
        // In double-byte sets a single zero byte does not end the text; only an aligned zero unit.
        {{0x82, 0xA0, 0x00, 0x41, 0x00, 0x00}, 0, V::RisShiftJis, std::u8string(u8"\u3042") + u8'\0' + u8"A"},
        {{0x41, 0x00, 0x00, 0x42, 0x00, 0x00}, 0, V::RisShiftJis, std::u8string(u8"A\0\0B", 4)},
        // Malformed sequences become U+FFFD.
        {{0x82, 0xA0, 0x82}, 0, V::RisShiftJis, u8"\u3042\uFFFD"},
        {{0xFF, 0xFF, 0x00, 0x00}, 0, V::KscKorean, u8"\uFFFD\uFFFD"},
        {{0xB0, 0xA1, 0x00, 0x00}, 0, V::KscKorean, u8"\uAC00"},
        {{0x80, 0xD6, 0xD0}, 0, V::GbChinese, u8"\u20AC\u4E2D"},
        {{0xA4, 0xA4, 0x88, 0x62}, 0, V::Big5, u8"\u4E2D\u00CA\u0304"},
        // Nothing: offset at or past the end, or a first unit of zeros.
        {{0x41}, 1, V::Iso646, std::nullopt},
        {{0x41}, 7, V::Iso646, std::nullopt},
        {{}, 0, V::Iso646, std::nullopt},
        {{0x00, 0x41}, 0, V::Iso646, std::nullopt},
        {{0x00, 0x00, 0x82, 0xA0}, 0, V::RisShiftJis, std::nullopt},
        {{0x41, 0x42, 0x00, 0x00}, 2, V::Big5, std::nullopt},
        {{0x41, 0x00, 0x00, 0x42, 0x00, 0x00}, 1, V::RisShiftJis, std::nullopt},
    };
    // An index loop lets each failure message name its row.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto got = decode_special_string(c.buffer, c.offset, c.set);
        if (!c.expected) {
            EXPECT_FALSE(got) << "case " << i;
        } else {
            ASSERT_TRUE(got) << "case " << i;
            EXPECT_EQ(*got, u8(*c.expected)) << "case " << i;
        }
    }
}

// Reads Latin-1 up to the first zero or the buffer's end: offset 9 gives "x", and a buffer with no
// zero gives "ab". Offset 8 points at the zero itself, so the string would be empty and nothing is
// returned, as for offsets at or past the end and an empty buffer.
TEST(DecodeWeblinkString, Latin1UpToTheFirstZero) {
    const Bytes link = {'h', 't', 't', 'p', ':', '/', '/', 0xE9, 0x00, 'x', 0x00};
    EXPECT_EQ(decode_weblink_string(link, 0), u8(u8"http://\u00E9"));
    EXPECT_EQ(decode_weblink_string(link, 9), "x");
    EXPECT_EQ(decode_weblink_string(Bytes{'a', 'b'}, 0), "ab");
    EXPECT_FALSE(decode_weblink_string(link, 8));
    EXPECT_FALSE(decode_weblink_string(link, link.size()));
    EXPECT_FALSE(decode_weblink_string(link, link.size() + 5));
    EXPECT_FALSE(decode_weblink_string(Bytes{}, 0));
}

// A truncated but otherwise valid start becomes a single U+FFFD, so E2 82 followed by z gives
// U+FFFD then z; an encoded surrogate, an overlong form and a sequence above U+10FFFF give one
// U+FFFD per byte instead.
TEST(Utf8, MalformedInputBecomesOneReplacementPerBrokenSequence) {
    const std::pair<std::string, std::u32string> cases[] = {
        {"a\xC3\xA9z", U"a\u00E9z"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3", U"\uFFFD"},
        {"\xE2\x82z", U"\uFFFDz"},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // an overlong form
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFFx", U"\uFFFDx"},
    };
    for (const auto& [text, expected] : cases) {
        auto got = utf8_to_chars(text);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), expected);
    }
    // chars_to_utf8 writes U+FFFD for the surrogate 0xD800 and for 0x110000, which lies past the
    // last code point.
    const char32_t chars[] = {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600', 0xD800, 0x110000};
    EXPECT_EQ(chars_to_utf8(chars), u8(u8"a\u00E9\u4E2D\U0001F600\uFFFD\uFFFD"));
}

// Encoding then reading back gives the text again, for random texts from each set's repertoire.
TEST(CharSetRoundTrip, RandomTextsSurviveEncodeAndDecode) {
    // Builds the inclusive range from..to; each upper bound used is far below the char32_t
    // maximum, so the loop ends.
    auto range = [](char32_t from, char32_t to) {
        std::u32string s;
        for (char32_t c = from; c <= to; ++c) s += c;
        return s;
    };
    const std::u32string ascii = range(0x20, 0x7E);
    // Only characters each set is expected to store are drawn. U+FF5E is in the Shift_JIS list but
    // U+301C cannot be: both encode to 0x81 0x60, and since U+FF5E must come back, those bytes
    // cannot also decode to U+301C. None of these is U+0000, so no zero cuts decoding short.
    const std::pair<V, std::u32string> repertoires[] = {
        {V::Iso646, ascii},
        {V::Iso8859_1, ascii + range(0x80, 0xFF)},
        {V::Iso8859_1Esc, ascii + range(0x80, 0xFF) + U"\x1B"},
        {V::RisShiftJis, ascii + range(0x3041, 0x3093) + range(0xFF61, 0xFF9F) + U"\u6F22\u5B57\u97F3\u697D\uFF5E"},
        {V::KscKorean, ascii + range(0xAC00, 0xD7A3)},
        {V::GbChinese, ascii + range(0x4E00, 0x9FA5) + U"\u20AC"},
        {V::Big5, ascii + U"\u4E2D\u6587\u97F3\u6A02\u5C08\u8F2F\u6B4C\u66F2\u7B2C\u4E00\u5F35"},
    };
    // A fixed seed gives the same texts on every run, so a failing text can be reproduced.
    std::mt19937 random(20240611);
    for (const auto& [set, repertoire] : repertoires) {
        // Lengths start at 1, so no text is empty; indexes cover the whole repertoire.
        std::uniform_int_distribution<std::size_t> pick(0, repertoire.size() - 1), length(1, 24);
        for (int round = 0; round < 200; ++round) {
            std::u32string text;
            for (std::size_t n = length(random); n > 0; --n) text += repertoire[pick(random)];
            const std::string utf8 = chars_to_utf8(std::vector<char32_t>(text.begin(), text.end()));
            auto bytes = CharSet(set).encode(utf8, "f");
            ASSERT_TRUE(bytes.ok()) << CharSet(set).wire_name() << ": " << bytes.error().message();
            // Decoding at offset 0 must give back exactly the UTF-8 that was encoded, and a text
            // that encoded must also report no unencodable characters.
            EXPECT_EQ(decode_special_string(*bytes, 0, set), utf8) << CharSet(set).wire_name();
            EXPECT_TRUE(CharSet(set).unencodable_chars(utf8).empty());
        }
    }
}

TEST(CharsetDetect, NoSingleRefusalListsWhatNoSetCanStore) {
    // Every character fits some set except U+0E01, which is listed; with such a character present,
    // no_single_set stays false although no set holds the whole text.
    auto all_fit = charset_detect::no_single_refusal(u8(u8"Hello \u00E9 \u6F22\u5B57 \uD55C\u0E01"));
    EXPECT_EQ(std::u32string(all_fit.characters.begin(), all_fit.characters.end()), U"\u0E01");
    EXPECT_FALSE(all_fit.no_single_set);

    // Each character fits some set, but the test expects no one set to hold U+00E9, the Hangul,
    // the kanji and U+3042 together, so nothing is listed and no_single_set is true.
    auto fits = charset_detect::no_single_refusal(u8(u8"Hello \u00E9 \u6F22\u5B57 \uD55C\u3042"));
    EXPECT_TRUE(fits.characters.empty());
    EXPECT_TRUE(fits.no_single_set);

    // Characters no set stores are listed once each in first-appearance order, so the repeated
    // U+1F3B5 appears only once.
    auto emoji = charset_detect::no_single_refusal(u8(u8"\U0001F3B5a\U0001F600\U0001F3B5"));
    EXPECT_EQ(std::u32string(emoji.characters.begin(), emoji.characters.end()), U"\U0001F3B5\U0001F600");
}

TEST(CharsetDetect, DecisiveWhenTheHintIsACandidate) {
    using charset_detect::Candidate;
    // Tags identify the candidates; GbChinese appears twice, as tags 2 and 5.
    const std::vector<Candidate> candidates = {
        {V::Big5, 1}, {V::GbChinese, 2}, {V::Big5, 3}, {V::RisShiftJis, 4}, {V::GbChinese, 5}};
    // With the hint among the candidates and the text storable, the hint wins, reason 7 is passed
    // through, and others keeps the remaining candidates in order while dropping both GbChinese
    // entries: tags 1, 3 and 4.
    auto decided = charset_detect::decisive_or_refuse("x", V::GbChinese, 7, candidates);
    ASSERT_TRUE(decided.ok());
    EXPECT_EQ(decided->charset, CharSet(V::GbChinese));
    EXPECT_EQ(decided->reason, 7);
    ASSERT_EQ(decided->others.size(), 3U);
    EXPECT_EQ(decided->others[0].tag, 1);
    EXPECT_EQ(decided->others[1].tag, 3);
    EXPECT_EQ(decided->others[2].tag, 4);

    // U+0E01 fits no set, so the result is an error listing it.
    auto refused = charset_detect::decisive_or_refuse(u8(u8"a\u0E01"), V::KscKorean, 7, candidates);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(std::u32string(refused.error().characters.begin(), refused.error().characters.end()), U"\u0E01");

    // With no candidates at all the error sets no_single_set, even for plain ASCII.
    auto no_candidates = charset_detect::decisive_or_refuse("abc", V::Iso646, 1, {});
    ASSERT_FALSE(no_candidates.ok());
    EXPECT_TRUE(no_candidates.error().no_single_set);

    // "Other" sets match only with the same raw code.
    auto other = charset_detect::decisive_or_refuse("a", CharSet::from_disc_code(9), 1,
                                                    {{CharSet::from_disc_code(8), 1}});
    EXPECT_FALSE(other.ok());
}

// norm lower-cases and collapses whitespace: runs of spaces, tabs, newlines, U+3000, U+00A0 and
// U+2003 become one space, and whitespace at either end is dropped, so blank input gives "".
// Accented Latin and Cyrillic capitals are lowered as well.
TEST(AreaMatch, Norm) {
    const std::pair<std::u8string_view, std::u8string_view> cases[] = {
        {u8"  Hello   World ", u8"hello world"},
        {u8"A\tB\n\u3000C\u00A0D\u2003E", u8"a b c d e"},
        {u8"", u8""},
        {u8" \t ", u8""},
        {u8"\u00C0\u00C9\u00CE \u0414\u041E\u041C", u8"\u00E0\u00E9\u00EE \u0434\u043E\u043C"},
        // Full lower-casing: one character can become two, and a final sigma takes its final form.
        {u8"\u0130stanbul", u8"i\u0307stanbul"},
        {u8"\u039F\u0394\u039F\u03A3 \u03A3\u0391", u8"\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(area_match::norm(u8(text)), u8(expected)) << u8(text);
    }
}

// Beyond norm, a leading number of one to three digits followed by '.', ')', ':', '-' or a dash is
// removed with its separator, so "01. Intro" gives "intro". Only one prefix goes ("1.2. Two" keeps
// "2. two"); a bare number, digits running into letters, and four digits ("1234. Track") stay.
// Hyphens and dashes elsewhere become spaces, as in "Track-01", and "7." leaves nothing.
TEST(AreaMatch, NormForMatchLoose) {
    const std::pair<std::u8string_view, std::u8string_view> cases[] = {
        {u8"01. Intro", u8"intro"},
        {u8"1999 - Live", u8"1999 live"},
        {u8"12", u8"12"},
        {u8"3) Song", u8"song"},
        {u8"007: Bond", u8"bond"},
        {u8"05 \u2013 Finale", u8"finale"},
        {u8"  02 -- Intro", u8"intro"},
        {u8"1.2. Two", u8"2. two"},
        {u8"12abc", u8"12abc"},
        {u8"1234. Track", u8"1234. track"},
        {u8"Track-01", u8"track 01"},
        {u8"A\u2010B\u2212C\u2015D", u8"a b c d"},
        {u8"7.", u8""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(area_match::norm_for_match_loose(u8(text)), u8(expected)) << u8(text);
    }
}

}  // namespace
}  // namespace sacd
