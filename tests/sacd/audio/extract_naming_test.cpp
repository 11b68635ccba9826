// The pipeline's pure parts: the track selection grammar, file and folder names, and the tags.
#include "sacd/audio/extract.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/system.h"
#include "sacd/genre_table.h"
#include "tests/support/process.h"

using namespace sacd::audio;
using testsupport::ScopedEnv;

// Each case either expects an exact selection or an exact refusal message. The accepted cases show
// the grammar: commas separate items, and whitespace around numbers and dashes is ignored. A
// number may carry one leading "+", and a range "a-b" is inclusive. The result is ascending and
// free of duplicates, so "7,2,7" gives {2, 7}.
TEST(TrackSelection, Grammar) {
    struct Case {
        const char* text;
        // The number of tracks in the area, used as the upper bound. With 10 tracks, "11" and the
        // range "2-11" are refused by the same out-of-range message.
        std::size_t tracks;
        std::vector<std::uint8_t> selected;  // empty: refused with `message`
        const char* message;
    };
    const Case cases[] = {
        {"3", 10, {3}, ""},
        {"+2", 10, {2}, ""},
        {"3-3", 10, {3}, ""},
        {"2-5,3,7", 10, {2, 3, 4, 5, 7}, ""},
        {"7,2,7", 10, {2, 7}, ""},
        {" 1 , 2 - 3 ,\t9", 10, {1, 2, 3, 9}, ""},
        {"+1-+2", 10, {1, 2}, ""},
        {"1-255", 255, {}, ""},  // checked below: every number
        {"010", 10, {10}, ""},
        {"5-3", 10, {}, "incorrect track range: \"5-3\""},
        {"0-2", 10, {}, "incorrect track range: \"0-2\""},
        {"-3", 10, {}, "incorrect track range: \"-3\""},
        {"3-", 10, {}, "incorrect track range: \"3-\""},
        {"1-2-3", 10, {}, "incorrect track range: \"1-2-3\""},
        {"+-2", 10, {}, "incorrect track range: \"+-2\""},
        {"1 - x", 10, {}, "incorrect track range: \"1 - x\""},
        {"1-99999999999999999999", 10, {}, "incorrect track range: \"1-99999999999999999999\""},
        {"a", 10, {}, "incorrect track number: \"a\""},
        {"+", 10, {}, "incorrect track number: \"+\""},
        {"++1", 10, {}, "incorrect track number: \"++1\""},
        {"3 4", 10, {}, "incorrect track number: \"3 4\""},
        {"0x3", 10, {}, "incorrect track number: \"0x3\""},
        {"99999999999999999999", 10, {}, "incorrect track number: \"99999999999999999999\""},
        {"0", 10, {}, "track 0 out of range (tracks in area: 10)"},
        {"11", 10, {}, "track 11 out of range (tracks in area: 10)"},
        {"2-11", 10, {}, "track 11 out of range (tracks in area: 10)"},
        {"4294967297", 10, {}, "track 4294967297 out of range (tracks in area: 10)"},
        {"", 10, {}, "empty item in track selection: \"\""},
        {"1,,2", 10, {}, "empty item in track selection: \"1,,2\""},
        {"1, ", 10, {}, "empty item in track selection: \"1, \""},
        // The first failing item decides.
        {"11,x", 10, {}, "track 11 out of range (tracks in area: 10)"},
    };
    // English messages are forced so that the literal texts in the table match.
    i18n::LANG = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_track_selection(c.text, c.tracks);
        // A non-empty message marks a case that must be refused. Only its first character is
        // tested.
        if (*c.message) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.message);
        } else if (std::string(c.text) == "1-255") {
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_EQ(r->size(), 255u);
            EXPECT_EQ(r->front(), 1);
            EXPECT_EQ(r->back(), 255);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.selected);
        }
    }
    // The same refusal comes back in Russian with the flag set. The flag is reset before the
    // assertions, so a failing ASSERT, which returns at once, cannot leave it on for later tests.
    i18n::LANG = true;
    auto ru = parse_track_selection("5-3", 10);
    i18n::LANG = false;
    ASSERT_FALSE(ru.ok());
    EXPECT_EQ(ru.error(), "неверный диапазон треков: \"5-3\"");
}

// Characters that are not allowed in names and control characters are each replaced by one "_".
// Reserved device names get a leading "_", in any case and with or without an extension; COM0,
// LPT10 and CONSOLE do not. Trailing dots and spaces are stripped, and "AUX..." becomes "_AUX", so
// stripping comes before the device check. An empty result becomes "_". Leading spaces, non-ASCII
// letters and no-break spaces are kept.
TEST(Naming, SanitizeComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"Live at A/B: Vol?", "Live at A_B_ Vol_"},
        {"a\"b*c<d>e\\f|g", "a_b_c_d_e_f_g"},
        {"tab\there\x01\x1f", "tab_here__"},
        {"con.txt", "_con.txt"},
        {"CON", "_CON"},
        {"nul.tar.gz", "_nul.tar.gz"},
        {"Aux", "_Aux"},
        {"prn", "_prn"},
        {"COM0", "COM0"},
        {"COM1", "_COM1"},
        {"com9.dsf", "_com9.dsf"},
        {"Lpt9", "_Lpt9"},
        {"LPT10", "LPT10"},
        {"CONSOLE", "CONSOLE"},
        {"Icon", "Icon"},
        {"AUX...", "_AUX"},
        {"The End...", "The End"},
        {"trailing . . ", "trailing"},
        {"   ", "_"},
        {"...", "_"},
        {"", "_"},
        {" leading", " leading"},
        {"Tr\u00e4umerei \u6771", "Tr\u00e4umerei \u6771"},
        // DEL, C1 controls and bidirectional overrides and isolates: one "_" per character.
        {"a\x7f" "b\xC2\x85" "c\xC2\x9F" "d\xC2\xA0", "a_b_c_d\xC2\xA0"},
        {"\xE2\x80\xAEgpj.exe", "_gpj.exe"},
        {"x\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9y\xE2\x80\xAF", "x____y\xE2\x80\xAF"},
    };
    // The input is printed on failure, because the expected outputs alone do not show which case
    // failed.
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_component(in), out) << in;
}

// The number is zero-padded to at least two digits, or to the digit count of `count` (120 gives
// "007"). A missing or blank title becomes "Track". Titles are trimmed and sanitised. The whole
// name plus ".partial" must fit 255 bytes: "01 - " (5) + title + ".dsf" (4) + ".partial" (8)
// leaves 238 bytes of title, and 237 with a three-digit number.
TEST(Naming, TrackFilename) {
    struct Case {
        std::uint32_t number, count;
        std::optional<std::string> title;
        const char* extension;
        std::string name;
    };
    const Case cases[] = {
        {7, 9, "Nocturne", "dsf", "07 - Nocturne.dsf"},
        {7, 120, "Nocturne", "dsf", "007 - Nocturne.dsf"},
        {7, 9, std::nullopt, "dff", "07 - Track.dff"},
        {7, 9, "", "dff", "07 - Track.dff"},
        {7, 9, " \t ", "dsf", "07 - Track.dsf"},
        {1, 99, "  A/B: C?  ", "dsf", "01 - A_B_ C_.dsf"},
        {1, 100, "x", "dff", "001 - x.dff"},
        {12, 12, "Con", "dsf", "12 - _Con.dsf"},
        {3, 5, "...", "dsf", "03 - _.dsf"},
        {255, 255, "Last", "dff", "255 - Last.dff"},
        // The title gives way so that the name and ".partial" fit 255 bytes (238 bytes of title).
        {1, 9, std::string(238, 'x'), "dsf", "01 - " + std::string(238, 'x') + ".dsf"},
        {1, 9, std::string(300, 'x'), "dsf", "01 - " + std::string(238, 'x') + ".dsf"},
        {1, 120, std::string(300, 'x'), "dff", "001 - " + std::string(237, 'x') + ".dff"},
        {1, 9, std::string(237, 'x') + "\u00e4", "dsf", "01 - " + std::string(237, 'x') + ".dsf"},
        {1, 9, std::string(236, 'x') + " .yy", "dsf", "01 - " + std::string(236, 'x') + ".dsf"},
    };
    for (const Case& c : cases) {
        const std::string name = track_filename(c.number, c.count, c.title, c.extension);
        EXPECT_EQ(name, c.name);
        // `partial_path("")` yields just the suffix, so this checks that every name leaves room
        // for the ".partial" file written beside it.
        EXPECT_LE(name.size() + partial_path("").string().size(), 255u);
    }
}

// The prefix appears only when the disc number is nonzero and the set has more than one disc.
// Number 2 of total 1, or number 0, gives "".
TEST(Naming, DiscPrefix) {
    ExtractTags tags;
    EXPECT_EQ(disc_prefix(tags), "");
    tags.disc_number = 2;
    tags.disc_total = 1;
    EXPECT_EQ(disc_prefix(tags), "");
    tags.disc_total = 2;
    EXPECT_EQ(disc_prefix(tags), "2-");
    tags.disc_number = 0;
    EXPECT_EQ(disc_prefix(tags), "");
    tags.disc_number = 12;
    tags.disc_total = 12;
    EXPECT_EQ(disc_prefix(tags), "12-");
    // The prefix goes in front of the padded number. In the long case below, "12-03 - " takes 8
    // bytes, so the title gets 255 − 8 − 4 − 8 = 235 bytes.
    EXPECT_EQ(track_filename(3, 9, "Nocturne", "dsf", "12-"), "12-03 - Nocturne.dsf");
    // The prefix is kept whole; the title gives way.
    EXPECT_EQ(track_filename(3, 9, std::string(300, 'x'), "dsf", "12-"), "12-03 - " + std::string(235, 'x') + ".dsf");
}

// Cuts to a byte limit on a UTF-8 character boundary, then drops trailing dots and spaces. U+97F3
// takes 3 bytes, so a limit of 4 stops after "ab", while a limit of 5 keeps it. Unlike
// sanitize_component, an empty result stays empty: a 4-byte character cannot fit in 3 bytes, so
// nothing remains.
TEST(Naming, ShortenComponent) {
    EXPECT_EQ(shorten_component("abc", 3), "abc");
    EXPECT_EQ(shorten_component("abcd", 3), "abc");
    EXPECT_EQ(shorten_component("ab\u97f3", 4), "ab");  // never half a character
    EXPECT_EQ(shorten_component("ab\u97f3", 5), "ab\u97f3");
    EXPECT_EQ(shorten_component("a. b", 3), "a");  // no trailing dot or space left
    EXPECT_EQ(shorten_component("\U0001F3B5x", 3), "");
}

// The folder name is chosen in order: a non-blank given album name; then "artist - album (year)"
// from the trimmed tags, dropping the missing parts; then the image file's stem. The fallback
// "disc" is used when the stem is ".." or is not valid UTF-8 (bad bytes, surrogates, overlong
// forms, values above U+10FFFF). A valid 4-byte character is kept.
TEST(Naming, AlbumFolder) {
    ExtractOptions options;
    options.output_folder = "/out";
    ExtractTags full;
    full.album = "  Harbour Lights ";
    full.artist = " The Velmora Quartet";
    full.year = 2024;
    // The variants copy `full` and blank single fields. Whitespace-only strings count as absent.
    ExtractTags no_artist = full;
    no_artist.artist = "  ";
    no_artist.year.reset();
    ExtractTags no_album = full;
    no_album.album = " ";

    struct Case {
        const char* name;
        std::optional<std::string> album_name;
        const ExtractTags* tags;
        const char* image;
        const char* folder;
    };
    // Tags with no album, so every case using them falls back to the image name.
    const ExtractTags none;
    const Case cases[] = {
        {"given name wins, sanitised as given", "  My: Album  ", &full, "/x/disc.iso", "/out/  My_ Album"},
        {"blank given name ignored", "   ", &full, "/x/disc.iso", "/out/The Velmora Quartet - Harbour Lights (2024)"},
        {"artist, album and year", std::nullopt, &full, "/x/disc.iso", "/out/The Velmora Quartet - Harbour Lights (2024)"},
        {"blank artist, no year", std::nullopt, &no_artist, "/x/disc.iso", "/out/Harbour Lights"},
        {"blank album: the image name", std::nullopt, &no_album, "/x/My Disc.v2.iso", "/out/My Disc.v2"},
        {"image name sanitised", std::nullopt, &none, "/x/aux.iso", "/out/_aux"},
        {"image without extension", std::nullopt, &none, "/x/image", "/out/image"},
        {"image named ..", std::nullopt, &none, "..", "/out/disc"},
        {"image name not UTF-8", std::nullopt, &none, "/x/\xff\xfe.iso", "/out/disc"},
        {"image name with a lone surrogate", std::nullopt, &none, "/x/a\xed\xa0\x80.iso", "/out/disc"},
        {"image name with an overlong form", std::nullopt, &none, "/x/\xc0\xaf.iso", "/out/disc"},
        {"image name beyond U+10FFFF", std::nullopt, &none, "/x/\xf4\x90\x80\x80.iso", "/out/disc"},
        {"image name outside the BMP", std::nullopt, &none, "/x/\xf0\x9f\x8e\xb5.iso", "/out/\xf0\x9f\x8e\xb5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.album_name = c.album_name;
        EXPECT_EQ(album_folder(options, *c.tags, c.image).string(), c.folder);
    }
    // A slash in the album from the tags is replaced as well. With no artist or year, the folder
    // is the album alone.
    ExtractTags slash = full;
    slash.album = "A/B";
    slash.artist.reset();
    slash.year.reset();
    options.album_name.reset();
    EXPECT_EQ(album_folder(options, slash, "/x/disc.iso").string(), "/out/A_B");
}

TEST(Naming, PartialPath) {
    // The suffix is appended to the whole name, so dots already in it are kept.
    EXPECT_EQ(partial_path("/out/01 - A.b.dsf").string(), "/out/01 - A.b.dsf.partial");
}

namespace {

using sacd::describe::DiscDescription;
using sacd::describe::GenreRef;
using sacd::describe::MasterTextDescription;

// Sets only the album-set size, the disc's place in the set and the year, which are the values
// these tests vary.
sacd::MasterToc master_toc(std::uint16_t set_size, std::uint16_t sequence, std::uint16_t year) {
    sacd::MasterToc toc;
    toc.album_set_size = set_size;
    toc.album_sequence_number = sequence;
    toc.disc_date_year = year;
    return toc;
}

}  // namespace

// The artist is the first non-empty value among the album artist, its phonetic form, the disc
// artist and its phonetic form; an empty string is skipped like a missing one. When the Master TOC
// shows a set of more than one disc, the disc values are not used.
TEST(ExtractTags, AlbumArtistFallsBackInOrder) {
    using T = std::optional<std::string>;
    struct Case {
        T album_artist, album_phonetic, disc_artist, disc_phonetic;
        std::uint16_t set_size;  // 0: no typed Master TOC
        T artist;
    };
    const Case cases[] = {
        {"A", "Ap", "D", "Dp", 1, "A"},
        {"", "Ap", "D", "Dp", 1, "Ap"},
        {std::nullopt, "", "D", "Dp", 1, "D"},
        {std::nullopt, std::nullopt, "", "Dp", 1, "Dp"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt},
        // In a set of discs, the disc's artist does not speak for the album.
        {std::nullopt, std::nullopt, "D", "Dp", 2, std::nullopt},
        {"A", std::nullopt, "D", std::nullopt, 2, "A"},
        {std::nullopt, std::nullopt, "D", std::nullopt, 0, "D"},
    };
    for (const Case& c : cases) {
        DiscDescription d;
        MasterTextDescription mt;
        mt.album_artist = c.album_artist;
        mt.album_artist_phonetic = c.album_phonetic;
        mt.disc_artist = c.disc_artist;
        mt.disc_artist_phonetic = c.disc_phonetic;
        d.master_text.push_back(mt);
        const sacd::MasterToc toc = master_toc(c.set_size, 1, 0);
        // A set size of 0 passes no Master TOC, and then the disc artist is still used.
        const ExtractTags tags = ExtractTags::build(d, c.set_size ? &toc : nullptr);
        EXPECT_EQ(tags.artist, c.artist) << c.album_artist.value_or("-") << "/" << c.album_phonetic.value_or("-") << "/"
                                         << c.disc_artist.value_or("-") << "/" << int(c.set_size);
    }
}

// The locale-0 text record wins over an earlier one. Empty strings become absent, an empty album
// catalog gives way to the disc catalog, and album genres without a name give way to the disc's
// genre. The disc number and total come from the Master TOC, and tracks are grouped by area index.
TEST(ExtractTags, AlbumValuesAndTracksByArea) {
    DiscDescription d;
    MasterTextDescription other, main;
    other.locale = 1;
    other.album_title = "Andere";
    main.locale = 0;
    main.album_title = "Harbour Lights";
    main.album_publisher = "";
    main.album_copyright = "(c) 2024";
    d.master_text = {other, main};
    d.album_catalog = "";
    d.disc_catalog = "VLM-0001";
    d.album_genre = {GenreRef{1, 0}, GenreRef{2, 5}};  // neither has a name in the general table
    d.disc_genre = {GenreRef{0, 0}, GenreRef{1, 14}};
    // The description of a disc whose first area is not typed lists only the second one.
    sacd::describe::AreaDescription area;
    area.index = 1;
    sacd::describe::TrackDescription track;
    track.title = "Tide Chart";
    track.performer = "";
    track.isrc = "NLA124001001";
    area.tracks = {track};
    d.areas = {area};

    // A set of 3 discs, this one second, with year 0.
    const sacd::MasterToc toc = master_toc(3, 2, 0);
    const ExtractTags tags = ExtractTags::build(d, &toc);
    EXPECT_EQ(tags.album, "Harbour Lights");
    EXPECT_EQ(tags.publisher, std::nullopt);
    EXPECT_EQ(tags.copyright, "(c) 2024");
    EXPECT_EQ(tags.catalog, "VLM-0001");
    EXPECT_EQ(tags.genre, sacd::genre_ref_name(1, 14).value());
    EXPECT_EQ(tags.year, std::nullopt);  // year 0 is unknown
    EXPECT_EQ(tags.disc_number, 2);
    EXPECT_EQ(tags.disc_total, 3);
    // The outer list is sized by the highest area index plus one, so area 1 lands at [1] and slot
    // 0 stays empty.
    ASSERT_EQ(tags.tracks.size(), 2u);
    EXPECT_TRUE(tags.tracks[0].empty());
    ASSERT_EQ(tags.tracks[1].size(), 1u);
    EXPECT_EQ(tags.tracks[1][0].title, "Tide Chart");
    EXPECT_EQ(tags.tracks[1][0].performer, std::nullopt);
    EXPECT_EQ(tags.tracks[1][0].isrc, "NLA124001001");

    // No locale-0 record: the first one; no description at all: only the Master TOC's values.
    d.master_text = {other};
    EXPECT_EQ(ExtractTags::build(d, &toc).album, "Andere");
    const sacd::MasterToc dated = master_toc(1, 1, 2024);
    // With no description at all, only the year comes through, and there are no track lists.
    const ExtractTags bare = ExtractTags::build(std::nullopt, &dated);
    EXPECT_EQ(bare.album, std::nullopt);
    EXPECT_EQ(bare.year, 2024);
    EXPECT_TRUE(bare.tracks.empty());
}
