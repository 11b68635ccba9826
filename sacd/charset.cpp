/*
 * Converts SACD text between UTF-8 and the byte forms of the seven disc character sets, and holds
 * the helpers that pick a set for imported text and normalise titles for comparison. kSets ties
 * each set's enum value to its disc code (index plus one) and wire name, and a compile-time check
 * keeps that table in enum order. Encoding refuses the whole text at the first character the set
 * cannot hold, so output is never partial: Iso646 takes only 0x20..0x7E, the two ISO 8859-1 forms
 * take Latin-1 without most controls, and the four double-byte sets go through charset_codec.
 * Decoding reads a field in 1- or 2-byte units up to an all-zero unit.
 */
#include "sacd/charset.h"

#include <algorithm>
#include <array>

#include "sacd/charset_codec.h"

namespace sacd {
namespace {

using edit_errors::CharacterNotInCharset;

// Named in the error when the whole text fails to encode, yet every character encodes on its own.
constexpr char32_t kReplacement = U'\uFFFD';

struct SetInfo {
    CharSet::Value value;
    std::string_view wire_name;
};

// Indexed by value; the disc code is the index + 1.
constexpr std::array<SetInfo, 7> kSets = {{
    {CharSet::Value::Iso646, "Iso646"},
    {CharSet::Value::Iso8859_1, "Iso8859_1"},
    {CharSet::Value::RisShiftJis, "RisShiftJis"},
    {CharSet::Value::KscKorean, "KscKorean"},
    {CharSet::Value::GbChinese, "GbChinese"},
    {CharSet::Value::Big5, "Big5"},
    {CharSet::Value::Iso8859_1Esc, "Iso8859_1Esc"},
}};

// Compilation fails if kSets falls out of enum order or Other does not follow the last set;
// from_disc_code and wire_name index kSets directly by these positions.
static_assert([] {
    for (std::size_t i = 0; i < kSets.size(); ++i) {
        if (static_cast<std::size_t>(kSets[i].value) != i) return false;
    }
    return static_cast<std::size_t>(CharSet::Value::Other) == kSets.size();
}());

// Only the four double-byte values get their own codec; any other value falls through to Big5, so
// callers reach this only after checking is_double_byte or inside a double-byte case.
charset_codec::Encoding codec_for(CharSet::Value value) {
    switch (value) {
        case CharSet::Value::RisShiftJis: return charset_codec::Encoding::ShiftJis;
        case CharSet::Value::KscKorean: return charset_codec::Encoding::EucKr;
        case CharSet::Value::GbChinese: return charset_codec::Encoding::Gbk;
        default: return charset_codec::Encoding::Big5;
    }
}

// Each byte is appended as the code point of the same value, which takes at most two UTF-8 bytes,
// hence the doubled reserve.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) append_utf8(out, b);
    return out;
}

// Keeps the first occurrence of each character, so reports list characters in text order: "abca"
// gives a, b, c.
std::vector<char32_t> distinct_in_order(const std::vector<char32_t>& chars) {
    std::vector<char32_t> out;
    for (char32_t c : chars) {
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

platform::Err<EditError> not_in_charset(std::string_view field_name, char32_t c, std::uint8_t disc_code) {
    return platform::err(EditError{CharacterNotInCharset{std::string(field_name), c, disc_code}});
}

// Shift_JIS proper has no bytes for these; Japanese disc texts use the full-width forms.
char32_t ris_shift_jis_substitute(char32_t c) {
    switch (c) {
        case U'\u00A2': return U'\uFFE0';
        case U'\u00A3': return U'\uFFE1';
        case U'\u00AC': return U'\uFFE2';
        case U'\u2014': return U'\u2015';
        case U'\u2016': return U'\u2225';
        case U'\u301C': return U'\uFF5E';
        default: return c;
    }
}

// The text is first encoded as a whole. Only when that fails is each character tried on its own,
// to name the first one that cannot be stored. chars is taken by value, so the substitution below
// does not alter the caller's text.
platform::Result<Bytes, EditError> encode_double_byte(CharSet::Value value, std::uint8_t disc_code,
                                                      std::vector<char32_t> chars, std::string_view field_name) {
    if (value == CharSet::Value::RisShiftJis) {
        // The character named in an error is the substituted one: a user's U+301C is reported as
        // U+FF5E.
        std::transform(chars.begin(), chars.end(), chars.begin(), ris_shift_jis_substitute);
    }
    auto encoding = codec_for(value);
    auto whole = charset_codec::encode(encoding, chars_to_utf8(chars));
    if (auto* bytes = std::get_if<Bytes>(&whole)) return std::move(*bytes);
    // Name the first character that cannot stand on its own, in text order.
    for (char32_t c : chars) {
        // A character that encodes alone is passed over even if the whole text failed, which leads
        // to the U+FFFD report below.
        if (std::holds_alternative<charset_codec::Unmappable>(charset_codec::encode(encoding, chars_to_utf8({&c, 1})))) {
            return not_in_charset(field_name, c, disc_code);
        }
    }
    return not_in_charset(field_name, kReplacement, disc_code);
}

bool is_white_space(char32_t c) {
    // The Unicode White_Space property.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Hyphen-minus, U+2010..U+2015 and the minus sign U+2212; norm_for_match_loose turns all of them
// into spaces.
bool is_dash(char32_t c) { return c == U'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212; }

bool is_number_separator(char c) { return c == ' ' || c == ')' || c == '-' || c == '.' || c == ':'; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Code 3 gives kSets[2], RisShiftJis. Codes 0 and 8..255 give Other with the raw code kept, so
// disc_code() returns the byte that was read.
CharSet CharSet::from_disc_code(std::uint8_t code) {
    if (code >= 1 && code <= kSets.size()) return CharSet(kSets[code - 1].value);
    return CharSet(Value::Other, code);
}

// Exact, case-sensitive comparison; Other has no wire name, so it is never returned.
std::optional<CharSet> CharSet::from_wire_name(std::string_view name) {
    for (const auto& set : kSets) {
        if (set.wire_name == name) return CharSet(set.value);
    }
    return std::nullopt;
}

std::string_view CharSet::wire_name() const {
    if (value_ == Value::Other) return {};
    return kSets[static_cast<std::size_t>(value_)].wire_name;
}

bool CharSet::is_double_byte() const {
    switch (value_) {
        case Value::RisShiftJis:
        case Value::KscKorean:
        case Value::GbChinese:
        case Value::Big5: return true;
        default: return false;
    }
}

// The raw code passed with each error is the disc byte, so an error on an "other" set still names
// the code it came from.
platform::Result<Bytes, EditError> CharSet::encode(std::string_view text, std::string_view field_name) const {
    switch (value_) {
        case Value::Iso646: {
            Bytes out;
            out.reserve(text.size());
            for (char32_t c : utf8_to_chars(text)) {
                // Control characters, DEL and anything above 0x7E are refused here; the first such
                // character ends the encode.
                if (c < 0x20 || c > 0x7E) return not_in_charset(field_name, c, raw_code_);
                out.push_back(static_cast<std::uint8_t>(c));
            }
            return out;
        }
        case Value::Iso8859_1: return encode_iso8859_1(text, EscapeChar::Refused, raw_code_, field_name);
        case Value::Iso8859_1Esc: return encode_iso8859_1(text, EscapeChar::Allowed, raw_code_, field_name);
        case Value::RisShiftJis:
        case Value::KscKorean:
        case Value::GbChinese:
        case Value::Big5: return encode_double_byte(value_, raw_code_, utf8_to_chars(text), field_name);
        case Value::Other: break;
    }
    // Other reaches only this line, so encoding an unknown set always fails, naming character 0.
    return not_in_charset(field_name, 0, raw_code_);
}

// Each distinct character is encoded alone under a placeholder field name, and the error detail is
// discarded; only the fit of each character matters here.
std::vector<char32_t> CharSet::unencodable_chars(std::string_view text) const {
    std::vector<char32_t> out;
    for (char32_t c : distinct_in_order(utf8_to_chars(text))) {
        if (!encode(chars_to_utf8({&c, 1}), "charset-live-check")) out.push_back(c);
    }
    return out;
}

platform::Result<Bytes, EditError> encode_iso8859_1(std::string_view text, EscapeChar escape, std::uint8_t disc_code,
                                                    std::string_view field_name) {
    Bytes out;
    out.reserve(text.size());
    for (char32_t c : utf8_to_chars(text)) {
        // ESC (0x1B) is the only control character let through, and only for the escape variant.
        bool control = c < 0x20 && !(escape == EscapeChar::Allowed && c == 0x1B);
        // DEL and code points above 0xFF are refused; 0x80..0x9F are accepted. "é" (U+00E9)
        // becomes the single byte 0xE9.
        if (control || c == 0x7F || c > 0xFF) return not_in_charset(field_name, c, disc_code);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

// A unit ends the text only when all its bytes are zero, so for double-byte sets the bytes 41 00
// are kept and 00 00 stops the scan. For 41 00 00 00 at offset 0, end becomes 2.
std::optional<std::string> decode_special_string(std::span<const std::uint8_t> buffer, std::size_t offset,
                                                 CharSet charset) {
    if (offset >= buffer.size()) return std::nullopt;
    const std::size_t unit = charset.is_double_byte() ? 2 : 1;
    std::size_t end = offset;
    while (buffer.size() - end >= unit) {
        auto first = buffer.begin() + static_cast<std::ptrdiff_t>(end);
        if (std::all_of(first, first + static_cast<std::ptrdiff_t>(unit), [](std::uint8_t b) { return b == 0; })) {
            break;
        }
        end += unit;
    }
    // Less than a whole unit left: the text runs to the end of the buffer.
    if (buffer.size() - end < unit) end = buffer.size();
    // A field that starts with its terminator yields no value rather than an empty string.
    if (end == offset) return std::nullopt;
    auto bytes = buffer.subspan(offset, end - offset);
    // Single-byte sets, including Other, are all read as Latin-1.
    if (charset.is_double_byte()) return charset_codec::decode(codec_for(charset.value()), bytes);
    return latin1_to_utf8(bytes);
}

// A zero first byte means no link; with no zero byte at all, the link runs to the buffer end.
std::optional<std::string> decode_weblink_string(std::span<const std::uint8_t> buffer, std::size_t offset) {
    if (offset >= buffer.size() || buffer[offset] == 0) return std::nullopt;
    auto rest = buffer.subspan(offset);
    auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    return latin1_to_utf8(rest.first(static_cast<std::size_t>(zero - rest.begin())));
}

namespace charset_detect {

// Each distinct character is probed against the six sets of kProbeOrder; Iso8859_1Esc is not
// probed. no_single_set is true exactly when every character fits at least one set, and false when
// some fit none.
Refusal no_single_refusal(std::string_view text) {
    Refusal refusal;
    for (char32_t c : distinct_in_order(utf8_to_chars(text))) {
        const std::string single = chars_to_utf8({&c, 1});
        bool fits = std::any_of(std::begin(kProbeOrder), std::end(kProbeOrder), [&](CharSet::Value value) {
            return CharSet(value).encode(single, "charset-live-check").ok();
        });
        if (!fits) refusal.characters.push_back(c);
    }
    refusal.no_single_set = refusal.characters.empty();
    return refusal;
}

// A candidate matches the hint only if both its value and raw code are equal. Every matching
// candidate, duplicates included, is left out of others. The order of the rest and their tags are
// kept.
platform::Result<Decisive, Refusal> decisive_or_refuse(std::string_view text, CharSet hint, int reason,
                                                       const std::vector<Candidate>& candidates) {
    bool hinted = std::any_of(candidates.begin(), candidates.end(),
                              [&](const Candidate& candidate) { return candidate.charset == hint; });
    if (!hinted) return platform::err(no_single_refusal(text));
    Decisive decisive{hint, reason, {}};
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(decisive.others),
                 [&](const Candidate& candidate) { return !(candidate.charset == hint); });
    return decisive;
}

}  // namespace charset_detect

namespace area_match {

// pending_space is set only after some text is joined and is written only before the next visible
// character, so leading and trailing white space vanish and each run becomes one space: "  A \t B
// " gives "a b".
std::string norm(std::string_view text) {
    std::string joined;
    bool pending_space = false;
    for (char32_t c : utf8_to_chars(text)) {
        if (is_white_space(c)) {
            pending_space = !joined.empty();
            continue;
        }
        if (pending_space) joined += ' ';
        pending_space = false;
        append_utf8(joined, c);
    }
    return charset_codec::to_lower(joined);
}

// "01 - Intro" becomes "01   Intro", then norm gives "01 intro", and strip_track_number gives
// "intro".
std::string norm_for_match_loose(std::string_view text) {
    auto chars = utf8_to_chars(text);
    std::replace_if(chars.begin(), chars.end(), is_dash, U' ');
    return std::string(strip_track_number(norm(chars_to_utf8(chars))));
}

// The result can be empty: "01." loses its digits and the dot. "3) song" gives "song", since every
// separator after the digits is skipped.
std::string_view strip_track_number(std::string_view normed) {
    std::size_t digits = 0;
    while (digits < normed.size() && is_ascii_digit(normed[digits])) ++digits;
    if (digits == 0 || digits > 3 || digits == normed.size() || !is_number_separator(normed[digits])) return normed;
    std::size_t cut = digits;
    while (cut < normed.size() && is_number_separator(normed[cut])) ++cut;
    return normed.substr(cut);
}

}  // namespace area_match

}  // namespace sacd
