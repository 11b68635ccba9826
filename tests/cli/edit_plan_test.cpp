// The edit command's plan: what the options become, in which order, and which characters the
// disc's text channels cannot store.
#include "cli/edit_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "sacd/disc.h"
#include "tests/cli/edit_specs.h"
#include "tests/support/process.h"
#include "tools/image_builder/image_builder.h"

using namespace cli::edit;
namespace edits = sacd::edit::edits;
using image_builder::ImageSpec;
using sacd::CharSet;
using sacd::MasterField;
using sacd::TrackField;

namespace {

// Builds a disc image from the spec into a temporary directory and imports it. Failures are
// recorded as test failures that carry the builder's error text or the reason the image was not
// recognised.
sacd::Disc import_spec(const ImageSpec& spec) {
    testsupport::TempDir dir;
    const std::string path = dir.file("disc.iso");
    auto built = image_builder::build_image(spec, path);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    auto disc = sacd::import_iso(path);
    EXPECT_TRUE(disc.ok());
    EXPECT_FALSE(disc->is_not_recognised()) << disc->not_recognised_reason();
    return std::move(disc).value();
}

// A disc with a stereo area of three tracks and a multichannel area of two.
ImageSpec two_area_spec() {
    // Area 0 is the stereo area that sample_spec provides. The multichannel area is appended after
    // it, so it becomes area 1, and the resolve_area and ISRC checks below rely on that.
    ImageSpec spec = image_builder::sample_spec(3, 4);
    image_builder::AreaSpec mch;
    mch.multichannel = true;
    mch.channel_count = 6;
    mch.frame_format = 0;
    // Every frame index gets the same 64-byte payload, so frame contents play no part in these
    // tests.
    mch.dst_frame = [](std::uint32_t) { return image_builder::Bytes(64, 0x5A); };
    // Two tracks of four frames each; this is why expand_track_sel on area 1 yields {1, 2}.
    for (int t = 0; t < 2; ++t) {
        image_builder::TrackSpec track;
        track.frames = 4;
        mch.tracks.push_back(track);
    }
    spec.areas.push_back(mch);
    return spec;
}

// Reduces a plan to its tag bytes, so a test can check the kind and order of every edit with one
// vector comparison.
std::vector<std::uint8_t> tags(const std::vector<MetadataEdit>& plan) {
    std::vector<std::uint8_t> out;
    for (const auto& e : plan) out.push_back(e.tag());
    return out;
}

// Every argument is paired with a false flag in the parallel vector. If parsing fails, the error
// is recorded and an empty EditArgs is returned, so the checks that follow fail one by one.
EditArgs parse(std::vector<std::string> args) {
    auto parsed = parse_edit_args(cli::CommandArgs{args, std::vector<bool>(args.size(), false)});
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? std::move(parsed).value() : EditArgs{};
}

// These are the tags the tests expect edits to report. The value 14 is not listed because no case
// here produces it.
constexpr std::uint8_t kSetMaster = 0, kSetMasterPhonetic = 1, kAlbumSet = 2, kAlbumCatalog = 3, kDiscCatalog = 4,
                       kAlbumGenre = 5, kDiscGenre = 6, kDate = 7, kSetTrack = 8, kSetTrackPhonetic = 9, kIsrc = 10,
                       kTrackGenre = 11, kAddLocale = 12, kRemoveLocale = 13, kRepairStandard = 15, kEnsure = 16,
                       kNormalize = 17;

}  // namespace

TEST(EditArgs, KeepsTheNonTrackOptionsInOrderAndEachFamilyApart) {
    // "-leading dash" has only one dash, so it is still taken as the value of --set. "disc.iso",
    // after --set's two values, becomes the path. --set-track, the genre options, --set-isrc,
    // --disc, --backup and the flags go to their own fields rather than into tokens.
    const EditArgs a = parse({"--set", "album-title", "-leading dash", "disc.iso", "--locale", "+1", "--set-track",
                              "stereo", "ALL", "composer", "", "--add-locale", "ja", "--set-date", "2011-00-00",
                              "--add-locale", "ko", "-", "--add-locale", "zh", "--set", "disc-title", "D",
                              "--set-genre-album", "Jazz", "--set-isrc", "mch", "+2", "-", "--locale", "0",
                              "--set-track", "1", "3", "title-phonetic", "t", "--set-genre-track", "+0", "all",
                              " rhythm & blues ", "--remove-locale", "9", "--disc", "+2", "--backup", "bak",
                              "--normalize", "--repair-standard"});
    EXPECT_EQ(a.path, "disc.iso");
    // "--set-date" after "--add-locale ja" starts with "--", so it is an option of its own; a
    // one-character argument is always the character set.
    EXPECT_EQ(a.tokens, (std::vector<CliToken>{{"--set", {"album-title", "-leading dash"}},
                                               {"--locale", {"+1"}},
                                               {"--add-locale", {"ja"}},
                                               {"--set-date", {"2011-00-00"}},
                                               {"--add-locale", {"ko", "-"}},
                                               {"--add-locale", {"zh"}},
                                               {"--set", {"disc-title", "D"}},
                                               {"--locale", {"0"}},
                                               {"--remove-locale", {"9"}}}));
    // The locale is captured when each --set-track is read. The first one follows "--locale +1"
    // and gets 1; the second follows "--locale 0" and gets 0.
    ASSERT_EQ(a.track_texts.size(), 2u);
    EXPECT_EQ(a.track_texts[0].area, "stereo");
    EXPECT_TRUE(a.track_texts[0].track.all());
    EXPECT_EQ(a.track_texts[0].field, TrackField::Composer);
    EXPECT_EQ(a.track_texts[0].value, "");
    EXPECT_EQ(a.track_texts[0].locale, 1);  // the --locale before it
    // "--set-track 1 3 title-phonetic t" means area "1", track 3, and a phonetic field.
    EXPECT_EQ(a.track_texts[1].track, TrackSel{3});
    EXPECT_EQ(a.track_texts[1].field, TrackField::TitlePhonetic);
    EXPECT_EQ(a.track_texts[1].locale, 0);
    EXPECT_EQ(a.album_genres, std::vector<std::string>{"Jazz"});
    ASSERT_EQ(a.track_genres.size(), 1u);
    // The area text is kept raw ("+0") and is resolved against a disc later. The padded genre name
    // " rhythm & blues " is accepted and stored as index 24.
    EXPECT_EQ(a.track_genres[0].area, "+0");
    EXPECT_EQ(a.track_genres[0].genre_index, 24);
    ASSERT_EQ(a.isrcs.size(), 1u);
    // "+2" parses to track 2, and a lone "-" as the code gives no code (nullopt).
    EXPECT_EQ(a.isrcs[0].track, TrackSel{2});
    EXPECT_EQ(a.isrcs[0].code, std::nullopt);
    // The leading plus in "--disc +2" is accepted.
    EXPECT_EQ(a.disc, 2u);
    EXPECT_EQ(a.backup, "bak");
    EXPECT_TRUE(a.normalize);
    EXPECT_TRUE(a.repair_standard);
}

// Replays the tokens in command-line order, and each edit takes whichever --locale is in force at
// its position.
TEST(EditPlan, ReplaysTheTokensWithTheLocaleInForce) {
    const EditArgs a = parse({"disc.iso", "--set", "album-title", "A", "--locale", "2", "--set", "disc-artist-phonetic",
                              "P", "--set-album-set", "+2", "3", "--set-catalog-album", " EMI 5099 ",
                              "--set-catalog-disc", "", "--set-date", "+2011-9-026", "--add-locale", "ja",
                              "--add-locale", "ja", "Big5", "--add-locale", "de", "--remove-locale", "9", "--locale",
                              "0", "--set", "album-artist", ""});
    auto plan = build_cli_plan(a.tokens);
    ASSERT_TRUE(plan.ok()) << plan.error();
    // Eleven edits come from the tokens. The two --locale tokens produce no edit of their own;
    // they only change the locale for later edits.
    ASSERT_EQ(tags(*plan), (std::vector<std::uint8_t>{kSetMaster, kSetMasterPhonetic, kAlbumSet, kAlbumCatalog,
                                                      kDiscCatalog, kDate, kAddLocale, kAddLocale, kAddLocale,
                                                      kRemoveLocale, kSetMaster}));
    const auto& p = *plan;
    // The first --set comes before any --locale, so it gets the default locale 0.
    EXPECT_EQ(p[0].as<edits::SetMasterTextField>()->locale, 0);
    EXPECT_EQ(p[0].as<edits::SetMasterTextField>()->value, "A");
    // A phonetic master field becomes SetMasterTextPhonetic, not SetMasterTextField, and takes
    // locale 2 from the earlier "--locale 2".
    EXPECT_EQ(p[1].as<edits::SetMasterTextPhonetic>()->locale, 2);
    EXPECT_EQ(p[1].as<edits::SetMasterTextPhonetic>()->field, MasterField::DiscArtistPhonetic);
    // "+2" and "3" become sequence 2 of a set of size 3.
    EXPECT_EQ(p[2].as<edits::SetAlbumSet>()->sequence, 2);
    EXPECT_EQ(p[2].as<edits::SetAlbumSet>()->size, 3);
    // Catalog values are kept as given, including the surrounding spaces and the empty string.
    EXPECT_EQ(p[3].as<edits::SetAlbumCatalogNumber>()->value, " EMI 5099 ");
    EXPECT_EQ(p[4].as<edits::SetDiscCatalogNumber>()->value, "");
    // "+2011-9-026" accepts a leading plus, an unpadded month and an over-padded day, giving 2011,
    // 9 and 26.
    const auto* date = p[5].as<edits::SetDiscDate>();
    EXPECT_EQ(date->year, 2011);
    EXPECT_EQ(date->month, 9);
    EXPECT_EQ(date->day, 26);
    // The charset depends on the language when none is given: "ja" gets RisShiftJis and "de" gets
    // Iso8859_1. An explicit "Big5" overrides the default, even for a language already added.
    EXPECT_EQ(p[6].as<edits::AddLocale>()->charset, CharSet::Value::RisShiftJis);
    EXPECT_EQ(p[6].as<edits::AddLocale>()->language, (std::array<std::uint8_t, 2>{'j', 'a'}));
    EXPECT_EQ(p[7].as<edits::AddLocale>()->charset, CharSet::Value::Big5);
    EXPECT_EQ(p[8].as<edits::AddLocale>()->charset, CharSet::Value::Iso8859_1);
    EXPECT_EQ(p[9].as<edits::RemoveLocale>()->locale, 9);  // the range is the engine's to check
    // The last --set comes after "--locale 0", so it returns to locale 0 and keeps its empty
    // value.
    EXPECT_EQ(p[10].as<edits::SetMasterTextField>()->locale, 0);
    EXPECT_EQ(p[10].as<edits::SetMasterTextField>()->value, "");

    // A zero month and day are passed through as zeros rather than rejected.
    auto unknown_month = build_cli_plan(std::vector<CliToken>{{"--set-date", {"2011-00-00"}}});
    ASSERT_TRUE(unknown_month.ok());
    EXPECT_EQ((*unknown_month)[0].as<edits::SetDiscDate>()->month, 0);
    EXPECT_EQ((*unknown_month)[0].as<edits::SetDiscDate>()->day, 0);
}

TEST(EditPlan, TrackSelectorsAreasAndGenres) {
    const sacd::Disc disc = import_spec(two_area_spec());
    struct Area {
        const char* text;
        std::optional<std::uint8_t> area;
        const char* error;
    };
    // Each row holds the area text, the expected index or none, and the expected error. Only the
    // exact lowercase names are accepted. "+1" is a number, while "-1" and "" fail the format
    // check. The 23-digit number is reported as out of range, not as badly formed.
    const Area areas[] = {
        {"stereo", 0, ""},
        {"mch", 1, ""},
        {"+1", 1, ""},
        {"0", 0, ""},
        {"2", std::nullopt, "--set-track: area 2 is out of range (the disc has 2 area(s))"},
        {"99999999999999999999999", std::nullopt,
         "--set-track: area 99999999999999999999999 is out of range (the disc has 2 area(s))"},
        {"Stereo", std::nullopt, "--set-track: area must be stereo, mch or a number (got 'Stereo')"},
        {"-1", std::nullopt, "--set-track: area must be stereo, mch or a number (got '-1')"},
        {"", std::nullopt, "--set-track: area must be stereo, mch or a number (got '')"},
    };
    for (const Area& c : areas) {
        SCOPED_TRACE(c.text);
        auto r = resolve_area(disc, c.text);
        // The result's success must match whether the row expects an index.
        ASSERT_EQ(r.ok(), c.area.has_value());
        if (r.ok()) EXPECT_EQ(*r, *c.area);
        else EXPECT_EQ(r.error(), c.error);
    }
    // Areas are found by their kind, not their place.
    ImageSpec mch_only = two_area_spec();
    // Removing the stereo area leaves the multichannel area as area 0, and the disc then has one
    // area.
    mch_only.areas.erase(mch_only.areas.begin());
    const sacd::Disc multichannel = import_spec(mch_only);
    EXPECT_EQ(*resolve_area(multichannel, "mch"), 0);
    // A name that is valid but has no matching area gets its own message, without the option
    // prefix.
    EXPECT_EQ(resolve_area(multichannel, "stereo").error(), "the disc has no area 'stereo'");
    EXPECT_EQ(resolve_area(multichannel, "1").error(), "--set-track: area 1 is out of range (the disc has 1 area(s))");

    // An empty TrackSel means all tracks and expands to 1 through the area's track count. An
    // explicit number is passed through without being checked against the disc.
    EXPECT_EQ(expand_track_sel(disc, 0, TrackSel{}), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(expand_track_sel(disc, 1, TrackSel{}), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(expand_track_sel(disc, 1, TrackSel{9}), (std::vector<std::uint8_t>{9}));  // the engine checks it

    // "all" is matched without regard to case, and "+255" is the highest track accepted.
    EXPECT_EQ(*parse_track_token("aLL", "--set-isrc"), TrackSel{});
    EXPECT_EQ(*parse_track_token("+255", "--set-isrc"), TrackSel{255});
    // Rejected inputs are zero, a value above 255, an empty string, a lone plus, a fraction, a
    // leading space, a negative number and trailing text. The message names the option passed in.
    for (const char* bad : {"0", "256", "", "+", "1.5", " 1", "-1", "all1"})
        EXPECT_EQ(parse_track_token(bad, "--set-isrc").error(),
                  "--set-isrc: incorrect track number '" + std::string(bad) + "' (a number from 1 or 'all')");

    // Names are trimmed and matched without regard to case. Slots left unused are filled with {0,
    // 0, 0}.
    auto four = build_genre4(std::vector<std::string>{"Jazz", " classical ", "Pop Music"});
    ASSERT_TRUE(four.ok());
    EXPECT_EQ(*four, (sacd::Genre4{sacd::GenreCode{1, 0, 14}, {1, 0, 5}, {1, 0, 20}, {0, 0, 0}}));
    // More than four names is an error. "jazz music" is unknown even though "Pop Music" is a valid
    // two-word name.
    EXPECT_EQ(build_genre4(std::vector<std::string>(5, "Jazz")).error(),
              "5 genres given, but the set holds at most 4 - remove the extras");
    EXPECT_EQ(build_genre4(std::vector<std::string>{"Jazz", "jazz music"}).error(),
              "unknown genre 'jazz music' (see the General Genre Table)");
}

// The family options are appended after the token edits in a fixed family order, whatever their
// position on the command line.
TEST(EditPlan, FamiliesFollowTheReplayedOptionsInFamilyOrder) {
    const sacd::Disc disc = import_spec(two_area_spec());
    const EditArgs a = parse({"disc.iso", "--set-isrc", "mch", "all", "-", "--set-genre-track", "stereo", "2",
                              "Classical", "--set-genre-disc", "Blues", "--set-track", "stereo", "all", "composer",
                              "Quillory", "--set-catalog-disc", "X", "--set-genre-album", "Jazz", "--set-isrc",
                              "stereo", "1", "GBF080500201"});
    // Only --set-catalog-disc is a token here, so the plan starts with that one edit, and
    // append_family_edits adds the rest.
    auto plan = build_cli_plan(a.tokens);
    ASSERT_TRUE(plan.ok());
    ASSERT_TRUE(append_family_edits(disc, a, *plan).ok());
    // The families come in this order: track texts, album genre, disc genre, track genres, then
    // ISRCs. Within the ISRCs, command-line order holds, with "mch all" before "stereo 1".
    ASSERT_EQ(tags(*plan), (std::vector<std::uint8_t>{kDiscCatalog, kSetTrack, kSetTrack, kSetTrack, kAlbumGenre,
                                                      kDiscGenre, kTrackGenre, kIsrc, kIsrc, kIsrc}));
    // "stereo all" expands to one SetTrackField for each of the three stereo tracks, at plan
    // positions 1 to 3.
    for (std::uint8_t t = 1; t <= 3; ++t) {
        const auto* e = (*plan)[t].as<edits::SetTrackField>();
        EXPECT_EQ(e->area, 0);
        EXPECT_EQ(e->track, t);
        EXPECT_EQ(e->field, TrackField::Composer);
        EXPECT_EQ(e->value, "Quillory");
    }
    // "Classical" maps to the same code that build_genre4 gave for " classical " above.
    EXPECT_EQ((*plan)[6].as<edits::SetTrackGenre>()->genre, (sacd::GenreCode{1, 0, 5}));
    EXPECT_EQ((*plan)[6].as<edits::SetTrackGenre>()->track, 2);
    // "mch all -" expands to tracks 1 and 2 of area 1, both with no ISRC, at positions 7 and 8.
    for (std::uint8_t t = 1; t <= 2; ++t) {
        const auto* e = (*plan)[6 + t].as<edits::SetTrackIsrc>();
        EXPECT_EQ(e->area, 1);
        EXPECT_EQ(e->track, t);
        EXPECT_EQ(e->isrc, std::nullopt);
    }
    EXPECT_EQ((*plan)[9].as<edits::SetTrackIsrc>()->isrc, "GBF080500201");
}

TEST(EditPlan, AssemblyInsertsChannelsAndNormalisationAtTheFront) {
    const sacd::Disc textless = import_spec(edit_specs::textless());
    const sacd::Disc with_channel = import_spec(image_builder::sample_spec(2, 4));
    const sacd::Disc non_standard = import_spec(edit_specs::non_standard());
    // Preconditions the cases depend on: the textless disc has no master text channel, and the
    // non-standard disc needs normalisation.
    ASSERT_EQ(textless.master_text_channel_count(), 0);
    ASSERT_TRUE(sacd::needs_text_normalization(non_standard.areas));

    const MetadataEdit title = edits::SetTrackField{0, 1, 0, TrackField::Title, "Time"};
    const MetadataEdit empty_title = edits::SetTrackField{0, 1, 0, TrackField::Title, ""};
    const MetadataEdit album = edits::SetMasterTextField{0, MasterField::AlbumTitle, "Album"};
    const MetadataEdit empty_album = edits::SetMasterTextField{0, MasterField::AlbumTitle, ""};
    const MetadataEdit japanese = edits::AddLocale{{'j', 'a'}, CharSet::Value::RisShiftJis};
    // Each case gives the disc, the plan before finishing, the repair and normalise flags, the
    // expected tags after finishing, and how many edits were put in front.
    struct Case {
        const char* name;
        const sacd::Disc* disc;
        std::vector<MetadataEdit> plan;
        bool repair, normalize;
        std::vector<std::uint8_t> tags;
        std::size_t inserted;
    };
    // Track text needs an EnsureTrackText, and a master channel that is missing adds an AddLocale.
    // An AddLocale already in the plan stops a second one. Empty values need neither. Repair is
    // appended at the end and is not counted as inserted. On the non-standard disc, normalising
    // removes its channels, so a locale is added after it.
    const Case cases[] = {
        {"track text, no channel", &textless, {title}, false, false, {kEnsure, kAddLocale, kSetTrack}, 2},
        {"and normalise", &textless, {title}, false, true, {kNormalize, kEnsure, kAddLocale, kSetTrack}, 3},
        {"track text, a channel", &with_channel, {title}, false, false, {kEnsure, kSetTrack}, 1},
        {"own channel", &textless, {japanese, title}, false, false, {kEnsure, kAddLocale, kSetTrack}, 1},
        {"master text", &textless, {album}, false, false, {kAddLocale, kSetMaster}, 1},
        {"master text, a channel", &with_channel, {album}, false, false, {kSetMaster}, 0},
        {"empty values want nothing", &textless, {empty_album, empty_title}, false, false, {kSetMaster, kSetTrack}, 0},
        {"repair last", &with_channel, {album}, true, true, {kNormalize, kSetMaster, kRepairStandard}, 1},
        {"repair only", &textless, {}, true, false, {kRepairStandard}, 0},
        {"normalised channels are gone", &non_standard, {album}, false, true, {kNormalize, kAddLocale, kSetMaster}, 2},
        {"not normalised", &non_standard, {album}, false, false, {kSetMaster}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MetadataEdit> plan = c.plan;
        // finish_plan rewrites the plan in place. Its result reports the front insertions and
        // whether normalisation was added, which matches the normalise flag in every case here.
        const PlanFinish finish = finish_plan(*c.disc, c.repair, c.normalize, plan);
        EXPECT_EQ(tags(plan), c.tags);
        EXPECT_EQ(finish.inserted_at_front, c.inserted);
        EXPECT_EQ(finish.normalize_added, c.normalize);
        // Every inserted locale starting with 'e' must be English on Iso646. The only locale the
        // cases supply themselves is Japanese.
        for (const auto& e : plan)
            if (auto* add = e.as<edits::AddLocale>(); add && add->language[0] == 'e') {
                EXPECT_EQ(add->language, (std::array<std::uint8_t, 2>{'e', 'n'}));
                EXPECT_EQ(add->charset, CharSet::Value::Iso646);
            }
    }
}

TEST(EditWarnings, CharactersTheChannelCannotStore) {
    ImageSpec spec = edit_specs::three_channels();
    // The area declares only the first channel; EnsureTrackText brings it up to the master's.
    spec.areas[0].text_channels = std::vector<image_builder::TextChannelSpec>{{"en", CharSet::Value::Iso646}};
    const sacd::Disc disc = import_spec(spec);

    // The edits are simulated in order, so AddLocale, RemoveLocale and EnsureTrackText change
    // which charset later edits are checked against. Edits aimed at a channel or area that does
    // not exist produce no warning.
    const std::vector<MetadataEdit> plan = {
        edits::SetMasterTextField{0, MasterField::AlbumTitle, "Café Crème"},    // Latin-1 on ISO 646
        edits::SetMasterTextPhonetic{1, MasterField::DiscTitlePhonetic, "かな"},  // kana on Latin-1
        edits::SetTrackField{0, 3, 1, TrackField::Title, "ü"},                   // no such area channel yet
        edits::EnsureTrackText{},
        edits::SetTrackPhonetic{0, 3, 2, TrackField::PerformerPhonetic, "한국 かな"},  // Hangul on Shift_JIS
        edits::SetTrackField{0, 2, 1, TrackField::Title, "ü"},                   // fine in Latin-1
        edits::AddLocale{{'k', 'o'}, CharSet::Value::KscKorean},
        edits::SetMasterTextField{3, MasterField::AlbumArtist, "한국"},         // the new Korean channel
        edits::RemoveLocale{0},
        edits::SetMasterTextField{0, MasterField::AlbumTitle, "é"},             // channel 0 is Latin-1 now
        edits::SetMasterTextField{7, MasterField::AlbumTitle, "é"},             // no such channel
        edits::SetTrackField{5, 1, 0, TrackField::Title, "é"},                  // no such area
    };
    // There is one line per character that cannot be stored, in plan order. Spaces and the kana in
    // the Shift_JIS field raise nothing, so only the two Hangul syllables appear for that field.
    const std::vector<std::string> expected = {
        "edit: warning: character 'é' is not in the disc charset (Iso646) - field \"AlbumTitle\"",
        "edit: warning: character 'è' is not in the disc charset (Iso646) - field \"AlbumTitle\"",
        "edit: warning: character 'か' is not in the disc charset (Iso8859_1) - field \"DiscTitlePhonetic\"",
        "edit: warning: character 'な' is not in the disc charset (Iso8859_1) - field \"DiscTitlePhonetic\"",
        "edit: warning: character '한' is not in the disc charset (RisShiftJis) - field "
        "\"TrackText.PerformerPhonetic (track 3)\"",
        "edit: warning: character '국' is not in the disc charset (RisShiftJis) - field "
        "\"TrackText.PerformerPhonetic (track 3)\"",
    };
    EXPECT_EQ(unencodable_char_warnings(disc, plan), expected);

    // The flag switches the messages to Russian. It is cleared again before the assertion so that
    // later checks see English.
    i18n::LANG = true;
    // Only the first edit is checked, which gives the two accented letters of "Café Crème".
    const auto russian = unencodable_char_warnings(disc, std::span(plan).first(1));
    i18n::LANG = false;
    ASSERT_EQ(russian.size(), 2u);
    EXPECT_EQ(russian[0], "edit: предупреждение: символа 'é' нет в кодировке диска (Iso646) - поле \"AlbumTitle\"");
}

TEST(EditWarnings, AtMostTwentyThenACount) {
    const sacd::Disc disc = import_spec(image_builder::sample_spec(2, 4));
    const std::string letters = "àáâãäåæçèéêë";  // twelve characters outside ISO 646
    // Repeats within one field are reported once, so the album title gives 12 warnings and the
    // track title gives 12 more. That is 24 in all: 20 are shown and a final line counts the other
    // 4.
    const std::vector<MetadataEdit> plan = {
        edits::SetMasterTextField{0, MasterField::AlbumTitle, letters + "ab" + letters},  // each character once
        edits::SetTrackField{0, 1, 0, TrackField::Title, letters},
    };
    const auto lines = unencodable_char_warnings(disc, plan);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[11], "edit: warning: character 'ë' is not in the disc charset (Iso646) - field \"AlbumTitle\"");
    EXPECT_EQ(lines[19],
              "edit: warning: character 'ç' is not in the disc charset (Iso646) - field \"TrackText.Title (track 1)\"");
    EXPECT_EQ(lines[20], "edit: warning: ... and 4 more such warnings (the first 20 are shown)");

    // Twelve warnings plus eight makes exactly twenty, so no count line is added. The same letters
    // are reported again in a different field.
    const std::vector<MetadataEdit> exactly_twenty = {
        edits::SetMasterTextField{0, MasterField::AlbumTitle, letters},
        edits::SetMasterTextField{0, MasterField::DiscTitle, letters.substr(0, 16)},  // 8 two-byte letters
    };
    const auto twenty = unencodable_char_warnings(disc, exactly_twenty);
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(twenty.back().find("more such warnings"), std::string::npos);
}

TEST(EditWarnings, NormalisationClearsTheChannelsOfANonStandardDisc) {
    const sacd::Disc disc = import_spec(edit_specs::non_standard());
    std::vector<MetadataEdit> plan = {edits::SetMasterTextField{0, MasterField::AlbumTitle, "é"}};
    const auto before = unencodable_char_warnings(disc, plan);
    EXPECT_EQ(before.size(), 1u);  // the declared ISO 646 channel
    // With normalisation in front, the declared ISO 646 channel is gone, and the German Latin-1
    // locale becomes channel 0, which can store 'é'.
    plan.insert(plan.begin(), {edits::NormalizeToStandard{}, edits::AddLocale{{'d', 'e'}, CharSet::Value::Iso8859_1}});
    EXPECT_TRUE(unencodable_char_warnings(disc, plan).empty());
}
