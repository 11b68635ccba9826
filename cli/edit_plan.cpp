/*
 * Turns the edit command's arguments into an ordered list of MetadataEdit values, in stages that
 * must run in order. parse_edit_args makes one pass over the arguments and checks their shape. It
 * stores master-level options as raw CliToken values and per-track options as requests whose area
 * is still text. build_cli_plan replays the tokens into edits, and append_family_edits resolves
 * areas and track selectors against the opened disc and appends the per-track and genre edits.
 * finish_plan then scans the list and puts the channel set-up edits it needs at the front, and
 * unencodable_char_warnings walks the list step by step to warn about characters a channel's
 * charset cannot hold.
 */
#include "cli/edit_plan.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cli/edit_messages.h"
#include "cli/messages.h"
#include "i18n/i18n.h"
#include "sacd/area_toc.h"
#include "sacd/charset.h"
#include "sacd/genre_table.h"
#include "sacd/master_field.h"
#include "sacd/master_toc.h"
#include "sacd/utf8.h"

namespace cli::edit {

namespace {

namespace edits = sacd::edit::edits;
using sacd::CharSet;
using sacd::MasterField;
using sacd::TrackField;

// The Err result converts into a failed ArgResult of whatever value type the caller returns, so
// every function here reports errors through this one helper.
platform::Err<std::string> refuse(std::string text) { return platform::err(std::move(text)); }

// A decimal number with an optional leading "+" that fits T; nothing else (no sign, no spaces).
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // Only one leading + is dropped; a second one then fails the digit test below, so "++5" is
    // refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    // Requiring a digit first rejects a minus sign, leading spaces and the empty string before
    // from_chars sees them.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both a value too large for T and trailing characters fail: for uint8_t, "300" gives
    // result_out_of_range and "12a" stops before the end.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The option names of the text fields, one table each for the parser and the warnings.
struct MasterFieldName {
    std::string_view name;
    MasterField field;
};
// Names are matched exactly and case-sensitively by master_field_named; each phonetic name maps to
// its own field, which build_cli_plan routes to SetMasterTextPhonetic.
constexpr MasterFieldName kMasterFieldNames[] = {
    {"album-title", MasterField::AlbumTitle},
    {"album-artist", MasterField::AlbumArtist},
    {"album-publisher", MasterField::AlbumPublisher},
    {"album-copyright", MasterField::AlbumCopyright},
    {"album-title-phonetic", MasterField::AlbumTitlePhonetic},
    {"album-artist-phonetic", MasterField::AlbumArtistPhonetic},
    {"album-publisher-phonetic", MasterField::AlbumPublisherPhonetic},
    {"album-copyright-phonetic", MasterField::AlbumCopyrightPhonetic},
    {"disc-title", MasterField::DiscTitle},
    {"disc-artist", MasterField::DiscArtist},
    {"disc-publisher", MasterField::DiscPublisher},
    {"disc-copyright", MasterField::DiscCopyright},
    {"disc-title-phonetic", MasterField::DiscTitlePhonetic},
    {"disc-artist-phonetic", MasterField::DiscArtistPhonetic},
    {"disc-publisher-phonetic", MasterField::DiscPublisherPhonetic},
    {"disc-copyright-phonetic", MasterField::DiscCopyrightPhonetic},
};

struct TrackFieldName {
    std::string_view name;
    TrackField field;
};
// Looked up by track_field_named during the argument pass, so an unknown --set-track field fails
// before any area is resolved.
constexpr TrackFieldName kTrackFieldNames[] = {
    {"title", TrackField::Title},
    {"performer", TrackField::Performer},
    {"songwriter", TrackField::Songwriter},
    {"composer", TrackField::Composer},
    {"arranger", TrackField::Arranger},
    {"message", TrackField::Message},
    {"extra-message", TrackField::ExtraMessage},
    {"copyright", TrackField::Copyright},
    {"title-phonetic", TrackField::TitlePhonetic},
    {"performer-phonetic", TrackField::PerformerPhonetic},
    {"songwriter-phonetic", TrackField::SongwriterPhonetic},
    {"composer-phonetic", TrackField::ComposerPhonetic},
    {"arranger-phonetic", TrackField::ArrangerPhonetic},
    {"message-phonetic", TrackField::MessagePhonetic},
    {"extra-message-phonetic", TrackField::ExtraMessagePhonetic},
    {"copyright-phonetic", TrackField::CopyrightPhonetic},
};

// A linear scan of the table; nullopt makes build_cli_plan refuse the --set with kSetUnknownField.
std::optional<MasterField> master_field_named(std::string_view name) {
    for (const auto& f : kMasterFieldNames)
        if (f.name == name) return f.field;
    return std::nullopt;
}

// nullopt here makes the argument pass refuse --set-track with kSetTrackUnknownField.
std::optional<TrackField> track_field_named(std::string_view name) {
    for (const auto& f : kTrackFieldNames)
        if (f.name == name) return f.field;
    return std::nullopt;
}

// The highest channel index parse_locale accepts, which gives channels 0 through 7.
constexpr std::uint8_t kMaxLocale = 7;

// The character set a new text channel gets when --add-locale names none.
CharSet default_charset(std::string_view language) {
    // The language is compared exactly as typed, so "JA" or "Ja" fall through to Iso8859_1. An
    // explicit charset on --add-locale overrides this choice.
    if (language == "ja") return CharSet::Value::RisShiftJis;
    if (language == "ko") return CharSet::Value::KscKorean;
    if (language == "zh") return CharSet::Value::GbChinese;
    return CharSet::Value::Iso8859_1;
}

// The four-iterator std::equal returns false when the lengths differ. Only A-Z are folded, so
// every other byte must match exactly. It is used to accept "all", "ALL" or "All" as a track
// selector.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The caller chooses the not-a-number text: the argument pass uses kLocaleBadChannel and the
// replay uses kLocaleIndex. A value that parses but exceeds 7, such as "8", gets the range
// message. "256" does not fit uint8_t, so it gets the not-a-number message instead.
ArgResult<std::uint8_t> parse_locale(std::string_view text, const i18n::Message& not_a_number) {
    auto value = parse_unsigned<std::uint8_t>(text);
    if (!value) return refuse(i18n::trf(not_a_number, {{"text", text}}));
    if (*value > kMaxLocale) return refuse(i18n::tr(edit_msg::kLocaleChannelRange));
    return *value;
}

// A missing value reads as an empty string, so the replay code reads token values through this
// without its own bounds checks. --add-locale still checks values.size() because its charset is
// optional.
std::string value_at(const CliToken& token, std::size_t i) { return i < token.values.size() ? token.values[i] : ""; }

// Splits on every dash, so "2024-05-01" gives the parts 2024, 05 and 01, while "2024-5" or
// "-2024-1-1" give two or four parts and fail with kDateFormat. Leading zeros and one leading +
// per part are allowed. The year must fit 16 bits, and the month and day must fit 8 bits before
// the range checks.
ArgResult<MetadataEdit> date_edit(const std::string& text) {
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    for (std::size_t dash; (dash = rest.find('-')) != std::string_view::npos; rest.remove_prefix(dash + 1))
        parts.push_back(rest.substr(0, dash));
    // The text after the last dash is always a part, so an empty date is one empty part and fails
    // the count, and "2024--1" gives an empty month and fails with kDateMonth.
    parts.push_back(rest);
    if (parts.size() != 3) return refuse(i18n::trf(edit_msg::kDateFormat, {{"text", text}}));
    const auto year = parse_unsigned<std::uint16_t>(parts[0]);
    if (!year) return refuse(i18n::trf(edit_msg::kDateYear, {{"text", text}}));
    const auto month = parse_unsigned<std::uint8_t>(parts[1]);
    if (!month) return refuse(i18n::trf(edit_msg::kDateMonth, {{"text", text}}));
    const auto day = parse_unsigned<std::uint8_t>(parts[2]);
    if (!day) return refuse(i18n::trf(edit_msg::kDateDay, {{"text", text}}));
    // A month or day that is not known is written as 0.
    if (*month > 12) return refuse(i18n::trf(edit_msg::kDateMonthRange, {{"text", text}}));
    if (*day > 31) return refuse(i18n::trf(edit_msg::kDateDayRange, {{"text", text}}));
    return MetadataEdit(edits::SetDiscDate{*year, *month, *day});
}

ArgResult<MetadataEdit> add_locale_edit(const CliToken& token) {
    const std::string language = value_at(token, 0);
    if (language.size() != 2) return refuse(i18n::trf(edit_msg::kLanguageLength, {{"text", language}}));
    if (language[0] == '\0' && language[1] == '\0') return refuse(i18n::tr(edit_msg::kLanguageZero));
    CharSet charset = default_charset(language);
    // A second value, which the argument pass takes only when it is not an option, replaces the
    // default charset; from_wire_name must recognise its name.
    if (token.values.size() > 1) {
        auto named = CharSet::from_wire_name(token.values[1]);
        if (!named) return refuse(i18n::trf(edit_msg::kUnknownCharset, {{"name", token.values[1]}}));
        charset = *named;
    }
    // The two language characters go into the edit as raw bytes, with their case kept.
    return MetadataEdit(
        edits::AddLocale{{static_cast<std::uint8_t>(language[0]), static_cast<std::uint8_t>(language[1])}, charset});
}

// A text edit as the warnings see it: which channel list, which locale, what value, which label.
struct TextTarget {
    std::optional<std::uint8_t> area;  // nothing for the Master Text
    std::uint8_t locale = 0;
    // Points into the edit it was taken from, so a TextTarget must not outlive that plan element.
    const std::string* value = nullptr;
    // The field name shown in a warning.
    std::string label;
};

// Recognises the four text-setting edit kinds and returns nullopt for every other edit. Both
// wants_text and the warning pass rely on that nullopt to skip other edits.
std::optional<TextTarget> text_target(const MetadataEdit& edit) {
    if (auto* e = edit.as<edits::SetMasterTextField>())
        return TextTarget{std::nullopt, e->locale, &e->value, std::string(sacd::master_field_name(e->field))};
    if (auto* e = edit.as<edits::SetMasterTextPhonetic>())
        return TextTarget{std::nullopt, e->locale, &e->value, std::string(sacd::master_field_name(e->field))};
    // std::to_string prints the uint8_t track as a number, so a label ends, for example, with "
    // (track 3)".
    auto track_label = [](TrackField field, std::uint8_t track) {
        return "TrackText." + std::string(sacd::track_field_name(field)) + " (track " + std::to_string(track) + ")";
    };
    if (auto* e = edit.as<edits::SetTrackField>())
        return TextTarget{e->area, e->locale, &e->value, track_label(e->field, e->track)};
    if (auto* e = edit.as<edits::SetTrackPhonetic>())
        return TextTarget{e->area, e->locale, &e->value, track_label(e->field, e->track)};
    return std::nullopt;
}

// track selects edits that carry an area, which are track text, versus master text. An empty value
// is ignored, so clearing a field never makes finish_plan create a channel.
bool wants_text(const MetadataEdit& edit, bool track) {
    auto target = text_target(edit);
    return target && target->area.has_value() == track && !target->value->empty();
}

}  // namespace

// index points at the option on entry and, on success, at the value it consumed, so the caller's
// ++i moves past both. For {"--disc", "2"} with index 0 it returns "2" and leaves index at 1. The
// next argument is taken even if it starts with "--". When none is left, name appears in
// kKeyRequiresValue.
ArgResult<std::string> edit_value(std::span<const std::string> args, std::size_t& index, std::string_view name) {
    if (index + 1 >= args.size()) return refuse(i18n::trf(msg::kKeyRequiresValue, {{"flag", name}}));
    return args[++index];
}

// "all" in any letter case gives the default TrackSel, whose all() is true. Otherwise the text
// must be a number from 1 to 255; 0 or anything above 255 is refused as kBadTrackNumber naming the
// option.
ArgResult<TrackSel> parse_track_token(std::string_view text, std::string_view option) {
    if (equal_ignoring_ascii_case(text, "all")) return TrackSel{};
    auto number = parse_unsigned<std::uint8_t>(text);
    if (!number || *number == 0)
        return refuse(i18n::trf(edit_msg::kBadTrackNumber, {{"option", option}, {"text", text}}));
    return TrackSel{*number};
}

// Each branch consumes its values by moving i forward, so the loop's ++i lands on the next option.
// Nothing is resolved against a disc here: areas stay text and master options stay raw tokens.
// Values whose shape is known without the disc, such as track selectors, track field names and
// track genres, are checked now.
ArgResult<EditArgs> parse_edit_args(const CommandArgs& command_args) {
    const std::span<const std::string> args(command_args.items);
    EditArgs out;
    std::uint8_t locale = 0;  // for the --set-track options that follow
    // Reads the values of one option in order; the first missing one is the error.
    auto values = [&](std::size_t& i,
                      std::initializer_list<std::string_view> names) -> ArgResult<std::vector<std::string>> {
        std::vector<std::string> read;
        for (std::string_view name : names) {
            auto v = edit_value(args, i, name);
            if (!v) return refuse(std::move(v).error());
            read.push_back(std::move(v).value());
        }
        return read;
    };
    // The area and track selectors that --set-track, --set-genre-track and --set-isrc begin with.
    struct Selectors {
        std::string area;
        TrackSel track;
    };
    // The two values get names like "--set-isrc <track|all>" for missing-value errors. The area
    // stays text because only resolve_area, given the disc, can interpret it.
    auto selectors = [&](std::size_t& i, std::string_view option) -> ArgResult<Selectors> {
        const std::string area_name = std::string(option) + " <area>";
        const std::string track_name = std::string(option) + " <track|all>";
        auto v = values(i, {area_name, track_name});
        if (!v) return refuse(std::move(v).error());
        auto track = parse_track_token((*v)[1], option);
        if (!track) return refuse(std::move(track).error());
        return Selectors{(*v)[0], *track};
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The field name is kept raw and checked when build_cli_plan replays the token.
        if (a == "--set") {
            auto v = values(i, {"--set <field>", "--set <field> <value>"});
            if (!v) return refuse(std::move(v).error());
            out.tokens.push_back({a, std::move(v).value()});
        } else if (a == "--locale") {
            auto v = edit_value(args, i, "--locale <channel>");
            if (!v) return refuse(std::move(v).error());
            // The channel is checked now for the --set-track requests that follow. The raw text is
            // still stored so the replay can follow the same channel for --set.
            auto channel = parse_locale(*v, edit_msg::kLocaleBadChannel);
            if (!channel) return refuse(std::move(channel).error());
            locale = *channel;
            out.tokens.push_back({a, {*v}});
        } else if (a == "--set-date" || a == "--set-catalog-album" || a == "--set-catalog-disc") {
            auto v = edit_value(args, i, a);
            if (!v) return refuse(std::move(v).error());
            out.tokens.push_back({a, {*v}});
        } else if (a == "--set-album-set") {
            auto v = values(i, {"--set-album-set <sequence>", "--set-album-set <size>"});
            if (!v) return refuse(std::move(v).error());
            out.tokens.push_back({a, std::move(v).value()});
        } else if (a == "--add-locale") {
            auto v = edit_value(args, i, "--add-locale <language>");
            if (!v) return refuse(std::move(v).error());
            // The token starts with the language alone and gets the optional charset below, so
            // values holds one or two entries. A single-character argument such as "-" is taken as
            // the charset even though it starts with a dash.
            CliToken token{a, {*v}};
            // The character set is optional: the next argument is taken unless it is an option.
            if (i + 1 < args.size() && (args[i + 1].size() == 1 || !args[i + 1].starts_with("--")))
                token.values.push_back(args[++i]);
            out.tokens.push_back(std::move(token));
        } else if (a == "--remove-locale") {
            auto v = edit_value(args, i, "--remove-locale <channel>");
            if (!v) return refuse(std::move(v).error());
            out.tokens.push_back({a, {*v}});
        } else if (a == "--set-track") {
            auto sel = selectors(i, a);
            if (!sel) return refuse(std::move(sel).error());
            auto name = edit_value(args, i, "--set-track ... <field>");
            if (!name) return refuse(std::move(name).error());
            auto field = track_field_named(*name);
            if (!field) return refuse(i18n::trf(edit_msg::kSetTrackUnknownField, {{"name", *name}}));
            // The title check comes before the value is read, so "all" with a title field is
            // refused even when the value is missing.
            if (sel->track.all() && (*field == TrackField::Title || *field == TrackField::TitlePhonetic))
                return refuse(i18n::tr(edit_msg::kSetTrackAllTitle));
            auto value = edit_value(args, i, "--set-track ... <field> <value>");
            if (!value) return refuse(std::move(value).error());
            // Captures the --locale in force at this point, so only --locale options given earlier
            // affect this request.
            out.track_texts.push_back({sel->area, sel->track, *field, std::move(value).value(), locale});
        } else if (a == "--set-genre-album" || a == "--set-genre-disc") {
            // Album and disc genre names are collected in command-line order. build_genre4 checks
            // them later and also enforces the limit of four.
            auto v = edit_value(args, i, a + " <genre>");
            if (!v) return refuse(std::move(v).error());
            (a == "--set-genre-album" ? out.album_genres : out.disc_genres).push_back(std::move(v).value());
        } else if (a == "--set-genre-track") {
            auto sel = selectors(i, a);
            if (!sel) return refuse(std::move(sel).error());
            auto name = edit_value(args, i, "--set-genre-track ... <genre>");
            if (!name) return refuse(std::move(name).error());
            // Track genres are checked now and stored as their General Genre Table index.
            auto index = sacd::general_genre_index(*name);
            if (!index) return refuse(i18n::trf(edit_msg::kUnknownGenre, {{"name", *name}}));
            out.track_genres.push_back({sel->area, sel->track, *index});
        } else if (a == "--set-isrc") {
            auto sel = selectors(i, a);
            if (!sel) return refuse(std::move(sel).error());
            auto code = edit_value(args, i, "--set-isrc ... <code|->");
            if (!code) return refuse(std::move(code).error());
            // "-" means clear and is stored as a missing code; "all" is allowed only with it.
            const bool clear = *code == "-";
            if (sel->track.all() && !clear) return refuse(i18n::tr(edit_msg::kIsrcAllNeedsClear));
            out.isrcs.push_back({sel->area, sel->track, clear ? std::nullopt : std::optional<std::string>(*code)});
        } else if (a == "--disc") {
            auto v = edit_value(args, i, "--disc <N>");
            if (!v) return refuse(std::move(v).error());
            auto number = parse_unsigned<std::uint32_t>(*v);
            // Disc numbers count from 1 and must fit 32 bits, so 0 is refused.
            if (!number || *number == 0) return refuse(i18n::trf(edit_msg::kBadDiscNumber, {{"text", *v}}));
            out.disc = *number;
        } else if (a == "--from-discogs" || a == "--from-musicbrainz") {
            const bool discogs = a == "--from-discogs";
            auto v = edit_value(args, i, discogs ? "--from-discogs <id|url>" : "--from-musicbrainz <mbid|url>");
            if (!v) return refuse(std::move(v).error());
            // The value is read before this check, so a second source option with no value reports
            // the missing value first. Repeating the same source option is refused too.
            if (out.source != OnlineSource::None) return refuse(i18n::tr(edit_msg::kTwoSources));
            out.source = discogs ? OnlineSource::Discogs : OnlineSource::MusicBrainz;
            out.release = std::move(v).value();
        } else if (a == "--backup" || a == "--output") {
            auto v = option_value(command_args, i, a);
            if (!v) return refuse(std::move(v).error());
            (a == "--backup" ? out.backup : out.output) = std::move(v).value();
        } else if (a == "--normalize") {
            out.normalize = true;
        } else if (a == "--repair-standard") {
            out.repair_standard = true;
        } else if (a.starts_with('-')) {
            return refuse(i18n::trf(msg::kUnknownFlag, {{"arg", a}}));
        } else if (out.path) {
            return refuse(i18n::trf(msg::kExtraArgument, {{"arg", a}}));
        } else {
            out.path = a;
        }
    }
    return out;
}

// "stereo" and "mch" select the first area whose TOC multichannel flag matches, skipping areas
// without a TOC. Anything else must be a zero-based area index. With two areas, "1" gives 1, and
// "2" is refused with n = 2 and count = 2.
ArgResult<std::uint8_t> resolve_area(const sacd::Disc& disc, std::string_view text) {
    if (text == "stereo" || text == "mch") {
        const bool multichannel = text == "mch";
        // The loop also stops after index 255, so the result fits the uint8_t it is returned as.
        for (std::size_t i = 0; i < disc.areas.size() && i <= std::numeric_limits<std::uint8_t>::max(); ++i) {
            const sacd::AreaToc* toc = disc.areas[i].area_toc();
            if (toc && toc->multichannel == multichannel) return static_cast<std::uint8_t>(i);
        }
        return refuse(i18n::trf(edit_msg::kNoSuchArea, {{"text", text}}));
    }
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    // The digit test runs before parsing, so "1x" is reported as not a number rather than as out
    // of range.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return refuse(i18n::trf(edit_msg::kAreaNotANumber, {{"text", text}}));
    // A number too large for any type is out of range like any other too large number.
    auto number = parse_unsigned<std::uint64_t>(digits);
    // The n placeholder shows the digits without the leading +.
    if (!number || *number >= disc.areas.size() || *number > std::numeric_limits<std::uint8_t>::max())
        return refuse(i18n::trf(edit_msg::kAreaOutOfRange, {{"n", digits}, {"count", disc.areas.size()}}));
    return static_cast<std::uint8_t>(*number);
}

// A single track number is returned as given, without comparing it to the area's track count.
// "all" expands to 1 through track_count, for example {1, 2, 3} for three tracks.
std::vector<std::uint8_t> expand_track_sel(const sacd::Disc& disc, std::uint8_t area, TrackSel track) {
    if (!track.all()) return {*track.number};
    std::vector<std::uint8_t> tracks;
    const sacd::AreaToc* toc = area < disc.areas.size() ? disc.areas[area].area_toc() : nullptr;
    // An area index past the end, or an area without a TOC, yields no tracks, so an "all" request
    // there adds no edits.
    if (!toc) return tracks;
    for (unsigned t = 1; t <= toc->track_count; ++t) tracks.push_back(static_cast<std::uint8_t>(t));
    return tracks;
}

// Fills the slots in order and leaves any unused slot value-initialized: two names set slots 0 and
// 1 and leave slots 2 and 3 as they were. The messages name no option, because append_family_edits
// adds it.
ArgResult<sacd::Genre4> build_genre4(std::span<const std::string> names) {
    sacd::Genre4 genres{};
    // More names than the array holds are refused before any name is looked up.
    if (names.size() > genres.size()) return refuse(i18n::trf(edit_msg::kTooManyGenres, {{"n", names.size()}}));
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto index = sacd::general_genre_index(names[i]);
        if (!index) return refuse(i18n::trf(edit_msg::kUnknownGenre, {{"name", names[i]}}));
        // Every code refers to the General Genre Table, with 0 in its second field and the name's
        // index.
        genres[i] = sacd::GenreCode{sacd::kGeneralGenreTable, 0, *index};
    }
    return genres;
}

// Replays the tokens in command-line order, so each --set takes the channel of the latest --locale
// before it, starting at 0. A --locale after the last --set changes nothing. Only master-level
// edits come from here; append_family_edits adds the per-track edits.
ArgResult<std::vector<MetadataEdit>> build_cli_plan(std::span<const CliToken> tokens) {
    std::vector<MetadataEdit> plan;
    std::uint8_t locale = 0;
    for (const CliToken& token : tokens) {
        const std::string& option = token.option;
        if (option == "--set") {
            const std::string name = value_at(token, 0);
            auto field = master_field_named(name);
            if (!field) return refuse(i18n::trf(edit_msg::kSetUnknownField, {{"name", name}}));
            // Phonetic field names become a separate edit type that keeps the same locale and
            // value.
            if (sacd::is_phonetic(*field))
                plan.push_back(edits::SetMasterTextPhonetic{locale, *field, value_at(token, 1)});
            else
                plan.push_back(edits::SetMasterTextField{locale, *field, value_at(token, 1)});
        } else if (option == "--locale") {
            auto channel = parse_locale(value_at(token, 0), edit_msg::kLocaleIndex);
            if (!channel) return refuse(std::move(channel).error());
            locale = *channel;
        } else if (option == "--set-date") {
            auto edit = date_edit(value_at(token, 0));
            if (!edit) return refuse(std::move(edit).error());
            plan.push_back(std::move(edit).value());
        } else if (option == "--set-album-set") {
            const std::string sequence_text = value_at(token, 0), size_text = value_at(token, 1);
            auto sequence = parse_unsigned<std::uint16_t>(sequence_text);
            if (!sequence) return refuse(i18n::trf(edit_msg::kAlbumSetSequence, {{"text", sequence_text}}));
            auto size = parse_unsigned<std::uint16_t>(size_text);
            if (!size) return refuse(i18n::trf(edit_msg::kAlbumSetSize, {{"text", size_text}}));
            // SetAlbumSet takes the size first, while the option gives the sequence first.
            plan.push_back(edits::SetAlbumSet{*size, *sequence});
        } else if (option == "--set-catalog-album") {
            // Catalog numbers pass through unchanged; no format check is made here.
            plan.push_back(edits::SetAlbumCatalogNumber{value_at(token, 0)});
        } else if (option == "--set-catalog-disc") {
            plan.push_back(edits::SetDiscCatalogNumber{value_at(token, 0)});
        } else if (option == "--add-locale") {
            auto edit = add_locale_edit(token);
            if (!edit) return refuse(std::move(edit).error());
            plan.push_back(std::move(edit).value());
        } else if (option == "--remove-locale") {
            const std::string text = value_at(token, 0);
            // Unlike --locale, the index is not limited to 0..7 here; any value that fits uint8_t
            // becomes a RemoveLocale.
            auto channel = parse_unsigned<std::uint8_t>(text);
            if (!channel) return refuse(i18n::trf(edit_msg::kRemoveLocaleIndex, {{"text", text}}));
            plan.push_back(edits::RemoveLocale{*channel});
        }
    }
    return plan;
}

// Appends after the master edits, in this order: the track texts, then the album genre, the disc
// genre, the track genres and the ISRCs, each group in the order given. The first failure returns
// at once and leaves the edits already appended in plan.
ArgResult<void> append_family_edits(const sacd::Disc& disc, const EditArgs& args, std::vector<MetadataEdit>& plan) {
    for (const TrackTextRequest& r : args.track_texts) {
        auto area = resolve_area(disc, r.area);
        if (!area) return refuse(std::move(area).error());
        // Each selected track gets its own edit, so "all" on a three-track area adds three.
        for (std::uint8_t track : expand_track_sel(disc, *area, r.track)) {
            if (sacd::is_phonetic(r.field))
                plan.push_back(edits::SetTrackPhonetic{*area, track, r.locale, r.field, r.value});
            else
                plan.push_back(edits::SetTrackField{*area, track, r.locale, r.field, r.value});
        }
    }
    if (!args.album_genres.empty()) {
        auto genres = build_genre4(args.album_genres);
        // build_genre4 errors name no option, so the option is prefixed here.
        if (!genres) return refuse("--set-genre-album: " + std::move(genres).error());
        plan.push_back(edits::SetAlbumGenre{*genres});
    }
    if (!args.disc_genres.empty()) {
        auto genres = build_genre4(args.disc_genres);
        if (!genres) return refuse("--set-genre-disc: " + std::move(genres).error());
        plan.push_back(edits::SetDiscGenre{*genres});
    }
    for (const TrackGenreRequest& r : args.track_genres) {
        auto area = resolve_area(disc, r.area);
        if (!area) return refuse(std::move(area).error());
        for (std::uint8_t track : expand_track_sel(disc, *area, r.track))
            plan.push_back(
                edits::SetTrackGenre{*area, track, sacd::GenreCode{sacd::kGeneralGenreTable, 0, r.genre_index}});
    }
    for (const IsrcRequest& r : args.isrcs) {
        auto area = resolve_area(disc, r.area);
        if (!area) return refuse(std::move(area).error());
        for (std::uint8_t track : expand_track_sel(disc, *area, r.track))
            plan.push_back(edits::SetTrackIsrc{*area, track, r.code});
    }
    return {};
}

// Each insert_front call goes ahead of the previous one. With track text wanted, no usable
// channel, no AddLocale and normalize set, the plan starts with NormalizeToStandard,
// EnsureTrackText and the English AddLocale, then the user's edits. In that case inserted_at_front
// grows by 3. RepairStandard goes at the end and is not counted.
PlanFinish finish_plan(const sacd::Disc& disc, bool repair_standard, bool normalize, std::vector<MetadataEdit>& plan) {
    PlanFinish finish;
    // Appended before the scans below, which do not treat it as a text edit.
    if (repair_standard) plan.push_back(edits::RepairStandard{});

    const bool track_text_wanted = std::any_of(plan.begin(), plan.end(), [](auto& e) { return wants_text(e, true); });
    const bool master_text_wanted = std::any_of(plan.begin(), plan.end(), [](auto& e) { return wants_text(e, false); });
    const bool has_add =
        std::any_of(plan.begin(), plan.end(), [](auto& e) { return e.template as<edits::AddLocale>(); });
    // A disc that is normalised first keeps none of the text channels it declares.
    const bool has_channel =
        disc.master_text_channel_count() > 0 && !(normalize && sacd::needs_text_normalization(disc.areas));
    // The channel added when text is wanted but the disc keeps no channel and the user adds none:
    // language bytes e and n with Iso646.
    const MetadataEdit english = edits::AddLocale{{'e', 'n'}, CharSet::Value::Iso646};
    // Each call adds what it inserts to inserted_at_front, so the caller can tell the added edits
    // apart from its own.
    auto insert_front = [&](std::vector<MetadataEdit> edits) {
        plan.insert(plan.begin(), edits.begin(), edits.end());
        finish.inserted_at_front += edits.size();
    };
    // Track text needs EnsureTrackText whether or not a channel exists. The English channel is
    // added only when no channel exists and the user adds none. Master text alone needs just the
    // channel.
    if (track_text_wanted) {
        if (!has_channel && !has_add)
            insert_front({edits::EnsureTrackText{}, english});
        else
            insert_front({edits::EnsureTrackText{}});
    } else if (master_text_wanted && !has_channel && !has_add) {
        insert_front({english});
    }
    if (normalize) {
        insert_front({edits::NormalizeToStandard{}});
        finish.normalize_added = true;
    }
    return finish;
}

// Walks the plan in order and keeps one charset list for the master text and one per area, so each
// text edit is checked against the channel as it will be when that edit runs. Every unencodable
// character is counted, but only the first kMaxCharWarnings become lines. One summary line reports
// the rest: with three more than that limit found, the summary gives hidden = 3.
std::vector<std::string> unencodable_char_warnings(const sacd::Disc& disc, std::span<const MetadataEdit> plan) {
    // The character sets of the text channels as they will be when each edit runs.
    std::vector<CharSet> master;
    if (const sacd::MasterToc* toc = disc.master_toc()) {
        // A list longer than the format's channel limit is cut to that limit, here and for each
        // area below.
        const std::size_t n = std::min<std::size_t>(toc->text_channel_count(), sacd::MasterToc::kMaxTextChannels);
        for (std::size_t i = 0; i < n; ++i) master.push_back(toc->text_channel(i)->charset());
    }
    std::vector<std::vector<CharSet>> areas;
    for (const sacd::DiscArea& area : disc.areas) {
        const sacd::AreaToc* toc = area.area_toc();
        std::vector<CharSet> sets = toc ? toc->channel_charsets() : std::vector<CharSet>{};
        if (sets.size() > sacd::AreaToc::kMaxTextChannels)
            sets.erase(sets.begin() + sacd::AreaToc::kMaxTextChannels, sets.end());
        areas.push_back(std::move(sets));
    }
    // Taken once from the disc as loaded, so NormalizeToStandard clears the lists only when the
    // disc needs normalizing.
    const bool normalizes = sacd::needs_text_normalization(disc.areas);

    std::vector<std::string> lines;
    std::size_t found = 0;
    for (const MetadataEdit& edit : plan) {
        if (auto* add = edit.as<sacd::edit::edits::AddLocale>()) {
            // A new channel is appended to the master list and to every area list, as the next
            // index in each.
            master.push_back(add->charset);
            for (auto& sets : areas) sets.push_back(add->charset);
        } else if (auto* remove = edit.as<sacd::edit::edits::RemoveLocale>()) {
            auto erase = [&](std::vector<CharSet>& sets) {
                // An index past the end removes nothing.
                if (remove->locale < sets.size()) sets.erase(sets.begin() + remove->locale);
            };
            erase(master);
            for (auto& sets : areas) erase(sets);
        } else if (edit.as<sacd::edit::edits::EnsureTrackText>()) {
            // Pads each area list with the master charsets at the same indices until it is as long
            // as the master list.
            for (auto& sets : areas)
                while (sets.size() < master.size()) sets.push_back(master[sets.size()]);
        } else if (edit.as<sacd::edit::edits::NormalizeToStandard>()) {
            // Resets the channels only where the disc is non-standard; otherwise it changes nothing.
            if (normalizes) {
                master.clear();
                for (auto& sets : areas) sets.clear();
            }
        } else if (auto target = text_target(edit)) {
            // Text edits whose area or channel does not exist at this point are skipped, as are
            // channels whose charset is Other.
            if (target->area && *target->area >= areas.size()) continue;
            const std::vector<CharSet>& sets = target->area ? areas[*target->area] : master;
            if (target->locale >= sets.size()) continue;
            const CharSet charset = sets[target->locale];
            if (charset.value() == CharSet::Value::Other) continue;
            for (char32_t c : charset.unencodable_chars(*target->value)) {
                // found keeps counting past the limit so the summary can report how many warnings
                // were hidden.
                if (++found > kMaxCharWarnings) continue;
                lines.push_back("edit: " + i18n::trf(edit_msg::kCharNotInCharset, {{"c", sacd::char_to_utf8(c)},
                                                                                   {"charset", charset.wire_name()},
                                                                                   {"field", target->label}}));
            }
        }
    }
    if (found > kMaxCharWarnings)
        lines.push_back("edit: " + i18n::trf(edit_msg::kMoreWarnings,
                                             {{"hidden", found - kMaxCharWarnings}, {"shown", kMaxCharWarnings}}));
    return lines;
}

}  // namespace cli::edit
