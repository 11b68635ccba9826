/*
 * Decides where a release's imported text is stored on an SACD, and in which character set.
 * disc_facts collects the disc's text channels, its normalization need and its ISRC countries, and
 * release_sample joins every text the release will write. decide_text_channel turns ISRC countries
 * and the release country into region codes, then decide_charset picks one set: first from the
 * script of the text, else the only candidate, else a region, and otherwise it returns a Refusal.
 * The result is nothing for ASCII or Latin-1, or else a ChannelTarget: a disc channel of the same
 * language and set, a new channel at the end, or channel 0 after a reset. announcement and
 * redirect_release then report the target and point the release's text edits at it.
 */
#include "online/text_channel.h"

#include <algorithm>
#include <utility>

#include "i18n/i18n.h"
#include "online/release_messages.h"
#include "online/text.h"
#include "sacd/utf8.h"

namespace online::text_channel {

namespace {

using sacd::CharSet;
using Value = sacd::CharSet::Value;
namespace edits = sacd::edit::edits;

// Matched only as whole names, after region_of_country has trimmed and ASCII-lowercased the input,
// so " South Korea " becomes "south korea" and gives "KR". Several spellings share one code.
constexpr std::pair<std::string_view, std::string_view> kCountryNames[] = {
    {"japan", "JP"},  {"korea", "KR"},        {"south korea", "KR"}, {"korea, republic of", "KR"},
    {"macau", "MO"},  {"macao", "MO"},        {"china", "CN"},       {"taiwan", "TW"},
    {"taiwan, province of china", "TW"},     {"hong kong", "HK"},
};

// HK, MO and TW all point at Big5. region_of_country also uses this table as the list of codes it
// accepts directly, before it tries kCountryNames.
constexpr std::pair<std::string_view, Value> kRegionSets[] = {
    {"CN", Value::GbChinese}, {"HK", Value::Big5}, {"MO", Value::Big5},
    {"TW", Value::Big5},      {"JP", Value::RisShiftJis}, {"KR", Value::KscKorean},
};

// A single character in one of these ranges is enough for script_hint to decide.
bool is_kana(char32_t c) { return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF); }
bool is_hangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}
bool is_ideograph(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Asks the set about c converted to UTF-8; the character is encodable when no unencodable
// character comes back.
bool encodes(CharSet charset, char32_t c) { return charset.unencodable_chars(sacd::char_to_utf8(c)).empty(); }

// Such a character is what settles Big5 over GbChinese; an ideograph that both sets hold settles
// nothing.
bool only_big5_holds(char32_t c) {
    return is_ideograph(c) && encodes(Value::Big5, c) && !encodes(Value::GbChinese, c);
}

// What the script of the text says, if it says anything.
std::optional<CharSet> script_hint(const std::vector<char32_t>& chars) {
    // The order of the tests decides mixed text: kana beat Hangul and ideographs, so kana mixed
    // with ideographs gives RisShiftJis. A text with no characters at all passes the ASCII test
    // and gives Iso646. "Tōkyō" has ō at 0x14D, which is above 0xFF and is not kana, so it gives
    // no hint.
    auto any = [&](auto test) { return std::any_of(chars.begin(), chars.end(), test); };
    if (any(is_kana)) return CharSet(Value::RisShiftJis);
    if (any(is_hangul)) return CharSet(Value::KscKorean);
    if (any(only_big5_holds)) return CharSet(Value::Big5);
    if (!any([](char32_t c) { return c > 0x7F; })) return CharSet(Value::Iso646);
    if (!any([](char32_t c) { return c > 0xFF || is_ideograph(c); })) return CharSet(Value::Iso8859_1);
    return std::nullopt;
}

// An empty character list from the detector means that each character fits some set but no set
// holds them all.
Refusal refusal_of(const sacd::charset_detect::Refusal& detected) {
    Refusal refusal;
    refusal.kind = detected.characters.empty() ? Refusal::Kind::MixedScripts : Refusal::Kind::NoCharsetFits;
    refusal.characters = detected.characters;
    return refusal;
}

bool contains(const std::vector<CharSet>& sets, CharSet charset) {
    return std::find(sets.begin(), sets.end(), charset) != sets.end();
}

// For example Big5 gives "zh".
std::string language_text(CharSet charset) {
    const auto language = language_of(charset);
    return std::string(language.begin(), language.end());
}

}  // namespace

// Without a Master TOC the channel list stays empty. The count the TOC declares is capped at
// kMaxTextChannels before reading.
DiscFacts disc_facts(const sacd::Disc& disc, const sacd::describe::DiscDescription& description) {
    DiscFacts facts;
    if (const sacd::MasterToc* toc = disc.master_toc()) {
        const std::size_t n = std::min<std::size_t>(toc->text_channel_count(), sacd::MasterToc::kMaxTextChannels);
        for (std::size_t i = 0; i < n; ++i)
            if (auto channel = toc->text_channel(i)) facts.channels.push_back(*channel);
    }
    facts.needs_normalization = sacd::needs_text_normalization(disc.areas);
    // Areas and tracks are taken in order, and a track without parsed ISRC components adds
    // nothing. Country codes are kept whether or not they name a region; decide_text_channel does
    // the filtering.
    for (const auto& area : description.areas)
        for (const auto& track : area.tracks)
            if (track.isrc_components) facts.isrc_countries.push_back(track.isrc_components->country_code);
    return facts;
}

// A blank goes only between non-empty parts: artist "A", an empty title and one track titled "B"
// give "A B". When release_disc finds no disc, only the artist and title are used.
std::string release_sample(const model::ReleaseInfo& release, std::uint32_t disc_number) {
    std::string sample;
    auto add = [&](const std::string& text) {
        if (text.empty()) return;
        if (!sample.empty()) sample += ' ';
        sample += text;
    };
    add(release.artist);
    add(release.title);
    if (const model::ReleaseDisc* disc = release_disc(release, disc_number)) {
        for (const model::ReleaseTrack& track : disc->tracks)
            for (const std::string* text :
                 {&track.title, &track.performer, &track.songwriter, &track.composer, &track.arranger})
                add(*text);
    }
    return sample;
}

// kProbeOrder sets the preference order. The first set kept here is the one that a Several*
// refusal suggests.
std::vector<CharSet> candidates(std::string_view sample) {
    std::vector<CharSet> sets;
    // The sets probed for single characters, in the same order; the escape form of Latin-1 is
    // never chosen for imported text.
    for (Value value : sacd::charset_detect::kProbeOrder)
        if (CharSet(value).unencodable_chars(sample).empty()) sets.push_back(value);
    return sets;
}

// Codes are tried before names, and both checks ignore ASCII case, so "tw" gives "TW" and "Taiwan,
// Province of China" gives "TW". The code comes back in the table's upper-case form, and an
// unknown country such as "DE" gives nothing.
std::optional<std::string> region_of_country(std::string_view country) {
    const std::string lower = ascii_lower(trim(country));
    for (const auto& [region, charset] : kRegionSets)
        if (lower == ascii_lower(region)) return std::string(region);
    for (const auto& [name, region] : kCountryNames)
        if (lower == name) return std::string(region);
    return std::nullopt;
}

// The match is exact and case-sensitive, so "jp" gives nothing. Only upper-case codes such as
// those from region_of_country match.
std::optional<CharSet> region_charset(std::string_view region) {
    for (const auto& [code, charset] : kRegionSets)
        if (region == code) return CharSet(charset);
    return std::nullopt;
}

// GbChinese and Big5 share "zh", which is why decide_text_channel also compares the set's disc
// code. Any other set falls back to "en".
std::array<std::uint8_t, 2> language_of(CharSet charset) {
    switch (charset.value()) {
        case Value::RisShiftJis: return {'j', 'a'};
        case Value::KscKorean: return {'k', 'o'};
        case Value::GbChinese:
        case Value::Big5: return {'z', 'h'};
        default: return {'e', 'n'};
    }
}

// Returns the phrase in the selected language. Every set that is not Japanese, Korean or Chinese
// reads as non-Western.
std::string script_of(CharSet charset) {
    switch (charset.value()) {
        case Value::RisShiftJis: return i18n::tr(release_msg::kScriptJapanese);
        case Value::KscKorean: return i18n::tr(release_msg::kScriptKorean);
        case Value::GbChinese:
        case Value::Big5: return i18n::tr(release_msg::kScriptChinese);
        default: return i18n::tr(release_msg::kScriptOther);
    }
}

// The wire names are joined with ", ". The suggestion in the remedy is the first candidate, or
// GbChinese when the list is empty, so the message always names a set to re-run with.
std::string Refusal::text() const {
    switch (kind) {
        case Kind::SeveralNoRegion:
        case Kind::SeveralWrongRegion: {
            std::string list;
            for (CharSet charset : candidates) list += (list.empty() ? "" : ", ") + std::string(charset.wire_name());
            const CharSet suggested = candidates.empty() ? CharSet(Value::GbChinese) : candidates.front();
            if (kind == Kind::SeveralNoRegion)
                return i18n::trf(release_msg::kSeveralNoRegion, {{"list", list},
                                                                 {"language", language_text(suggested)},
                                                                 {"charset", suggested.wire_name()}});
            return i18n::trf(release_msg::kSeveralWrongRegion, {{"list", list},
                                                                {"region", region},
                                                                {"language", language_text(suggested)},
                                                                {"charset", suggested.wire_name()}});
        }
        case Kind::MixedScripts: return i18n::tr(release_msg::kMixedScripts);
        case Kind::NoCharsetFits:
            return i18n::trf(release_msg::kNoCharsetFits, {{"characters", sacd::chars_to_utf8(characters)}});
    }
    // Reached only for a kind value outside the enumerators above, and then gives an empty
    // message.
    return {};
}

// When no set can hold the whole sample, the refusal is built from the detector's own account of
// what failed.
platform::Result<CharSet, Refusal> decide_charset(std::string_view sample, const std::vector<std::string>& regions) {
    const std::vector<CharSet> sets = candidates(sample);
    if (sets.empty()) return platform::err(refusal_of(sacd::charset_detect::no_single_refusal(sample)));
    // A script hint outranks any region. Every candidate is listed with weight 0, and
    // decisive_or_refuse either confirms a set or returns its refusal.
    if (auto hint = script_hint(sacd::utf8_to_chars(sample))) {
        std::vector<sacd::charset_detect::Candidate> listed;
        for (CharSet charset : sets) listed.push_back({charset, 0});
        auto decided = sacd::charset_detect::decisive_or_refuse(sample, *hint, 0, listed);
        if (!decided) return platform::err(refusal_of(decided.error()));
        return decided->charset;
    }
    if (sets.size() == 1) return sets.front();
    // The first region, in order, whose set is a candidate wins. With candidates GbChinese and
    // Big5 and regions ["JP", "TW"], JP's RisShiftJis is not a candidate but TW's Big5 is, so the
    // result is Big5.
    for (const std::string& region : regions) {
        auto charset = region_charset(region);
        if (charset && contains(sets, *charset)) return *charset;
    }
    Refusal refusal;
    refusal.candidates = sets;
    // Reports the first region that names any set. With candidates GbChinese and Big5 and regions
    // ["KR"], the refusal is SeveralWrongRegion with region "KR"; with no such region it is
    // SeveralNoRegion.
    auto found = std::find_if(regions.begin(), regions.end(), [](const std::string& r) { return region_charset(r); });
    if (found == regions.end()) {
        refusal.kind = Refusal::Kind::SeveralNoRegion;
    } else {
        refusal.kind = Refusal::Kind::SeveralWrongRegion;
        refusal.region = *found;
    }
    return platform::err(std::move(refusal));
}

platform::Result<std::optional<ChannelTarget>, Refusal> decide_text_channel(const model::ReleaseInfo& release,
                                                                            std::uint32_t disc_number,
                                                                            const DiscFacts& disc) {
    // ISRC countries stay only when they are known region codes. The release country goes last, so
    // the disc's ISRC regions are tried before it.
    std::vector<std::string> regions;
    for (const std::string& country : disc.isrc_countries)
        if (region_charset(country)) regions.push_back(country);
    if (auto region = region_of_country(release.country)) regions.push_back(*region);

    auto decided = decide_charset(release_sample(release, disc_number), regions);
    if (!decided) return platform::err(std::move(decided).error());
    const CharSet charset = *decided;
    // ASCII or Latin-1 text needs no channel of its own, so the result is empty and the text stays
    // in the disc's own channels.
    if (charset == CharSet(Value::Iso646) || charset == CharSet(Value::Iso8859_1)) return std::optional<ChannelTarget>();

    ChannelTarget target;
    target.charset = charset;
    target.language = language_of(charset);
    // The reset is checked before the existing channels, because those channels are gone after it.
    if (disc.needs_normalization) {
        // The reset leaves the disc without channels: the new one is the first.
        target.normalize = true;
        target.locale = 0;
        return std::optional<ChannelTarget>(target);
    }
    // A channel of this language and set cannot be added twice; the disc's own one takes the text.
    for (std::size_t i = 0; i < disc.channels.size(); ++i) {
        const sacd::TextChannel& channel = disc.channels[i];
        // Both the language and the disc code of the set must match; the channel's position in
        // disc.channels becomes the locale.
        if (channel.language == target.language && channel.charset_code == charset.disc_code()) {
            target.add = false;
            target.locale = static_cast<std::uint8_t>(i);
            return std::optional<ChannelTarget>(target);
        }
    }
    // A new channel goes after the existing ones, so its locale is their count; two channels give
    // locale 2. The count is capped at 0xFF to fit a byte.
    target.locale = static_cast<std::uint8_t>(std::min<std::size_t>(disc.channels.size(), 0xFF));
    return std::optional<ChannelTarget>(target);
}

// add keeps its default of true. The reset happens only when the caller asks for it and the disc
// needs it, and the locale is then 0; otherwise it is the next free position.
ChannelTarget chosen_channel(const edits::AddLocale& add, const DiscFacts& disc, bool normalize) {
    ChannelTarget target;
    target.charset = add.charset;
    target.language = add.language;
    target.normalize = normalize && disc.needs_normalization;
    target.locale = target.normalize ? 0 : static_cast<std::uint8_t>(std::min<std::size_t>(disc.channels.size(), 0xFF));
    return target;
}

// The target's add flag chooses between the "adding" and the "existing channel" message.
std::string announcement(const ChannelTarget& target) {
    return i18n::trf(target.add ? release_msg::kAddingChannel : release_msg::kExistingChannel,
                     {{"script", script_of(target.charset)},
                      {"language", language_text(target.charset)},
                      {"charset", target.charset.wire_name()}});
}

void redirect_release(ReleaseEdits& release, const ChannelTarget& target) {
    // Each of the four text edit kinds is pointed at the target's locale, whether that channel is
    // new or already on the disc.
    for (sacd::edit::MetadataEdit& edit : release.edits) {
        if (auto* e = edit.as<edits::SetMasterTextField>()) e->locale = target.locale;
        if (auto* e = edit.as<edits::SetMasterTextPhonetic>()) e->locale = target.locale;
        if (auto* e = edit.as<edits::SetTrackField>()) e->locale = target.locale;
        if (auto* e = edit.as<edits::SetTrackPhonetic>()) e->locale = target.locale;
    }
    // An existing channel needs no AddLocale, so nothing is inserted and the credits keep their
    // positions.
    if (!target.add) return;
    // The AddLocale goes first so that the channel exists before any edit that writes to its
    // locale.
    release.edits.insert(release.edits.begin(), edits::AddLocale{target.language, target.charset});
    release.credits = shift_credit_indices(release.credits, 1);
}

}  // namespace online::text_channel
