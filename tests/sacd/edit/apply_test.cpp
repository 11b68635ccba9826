// The field edits on builder images: what an edit asked for is what a reader of the edited
// image finds, only the edited records and their mirrors change, the layout still validates,
// and the edit followed by its inverse gives back the original bytes. Then the refusals:
// characters outside a channel's set, values out of range, missing records, each leaving the
// model as it was.
#include "sacd/edit/apply.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/sacd/edit/edit_fixtures.h"

using namespace sacd;
using namespace sacd::edit;
using namespace edittest;
using image_builder::BuiltImage;

namespace {

using Lsns = std::vector<std::uint64_t>;

// A Master TOC edit must change exactly sectors 510, 520 and 530 in every built image, whatever
// its layout.
Lsns master_toc_lsns(const BuiltImage&) { return {510, 520, 530}; }
// Master Text slot s sits right after each TOC copy: slot 1 gives 512, 522 and 532.
std::function<Lsns(const BuiltImage&)> master_text_lsns(std::uint8_t slot) {
    return [slot](const BuiltImage&) { return Lsns{511u + slot, 521u + slot, 531u + slot}; };
}
std::function<Lsns(const BuiltImage&)> track_text_lsns(std::size_t area) {
    // The Track Text lies track_text_ptr sectors past the start of both TOC-1 and TOC-2, so an
    // edit changes one copy in each block.
    return [area](const BuiltImage& b) {
        const auto& a = b.areas[area];
        return Lsns{a.toc1 + a.track_text_ptr, a.toc2 + a.track_text_ptr};
    };
}
std::function<Lsns(const BuiltImage&)> igl_lsns(std::size_t area) {
    // The ISRC and genre list sits 3 sectors into each of the area's two TOC blocks.
    return [area](const BuiltImage& b) { return Lsns{b.areas[area].toc1 + 3, b.areas[area].toc2 + 3}; };
}

// One edit together with the edit that puts its field back. changes gives the sectors the edit may
// touch, compared as an ordered list against changed_lsns.
struct FieldCase {
    const char* name;
    MetadataEdit edit;
    MetadataEdit inverse;
    std::function<Lsns(const BuiltImage&)> changes;
    std::function<void(const Disc&)> read_back;  // on the edited image, imported again
};

std::vector<FieldCase> field_cases(const Disc& original) {
    // The original ISRCs of tracks 1 and 2 are read first, so the inverse ISRC edits can restore
    // them exactly.
    const std::string isrc1 = *original.areas[0].isrc_genre_list()->read_isrc(0);
    const std::string isrc2 = *original.areas[0].isrc_genre_list()->read_isrc(1);
    // As the refusal cases show, a GenreCode holds the table, a reserved byte that must be 0, then
    // the index.
    const GenreCode jazz{1, 0, 14}, classical{1, 0, 5};
    return {
        {"album artist, channel 0", edits::SetMasterTextField{0, MasterField::AlbumArtist, "Velmora & Friends"},
         edits::SetMasterTextField{0, MasterField::AlbumArtist, "The Velmora Quartet"}, master_text_lsns(0),
         [](const Disc& d) {
             // The title on the same channel and the title on the other channel read back
             // unchanged.
             EXPECT_EQ(master_field(d, 0, MasterField::AlbumArtist), "Velmora & Friends");
             EXPECT_EQ(master_field(d, 0, MasterField::AlbumTitle), "Harbour Lights");
             EXPECT_EQ(master_field(d, 1, MasterField::AlbumTitle), "港の灯り");
         }},
        {"album title, Shift_JIS channel 1", edits::SetMasterTextField{1, MasterField::AlbumTitle, "新しい港〜夜"},
         edits::SetMasterTextField{1, MasterField::AlbumTitle, "港の灯り"}, master_text_lsns(1),
         [](const Disc& d) {
             // The "〜" typed in comes back as "～", the character the decoder gives for the
             // Shift_JIS code it was stored as. The inverse still restores the bytes, because it
             // stores the original text.
             EXPECT_EQ(master_field(d, 1, MasterField::AlbumTitle), "新しい港～夜");  // the wave dash as stored
             EXPECT_EQ(master_field(d, 1, MasterField::AlbumArtist), "ヴェルモラ四重奏団");
         }},
        {"disc copyright phonetic", edits::SetMasterTextPhonetic{0, MasterField::DiscCopyrightPhonetic, "Velmora"},
         edits::SetMasterTextPhonetic{0, MasterField::DiscCopyrightPhonetic, ""}, master_text_lsns(0),
         [](const Disc& d) { EXPECT_EQ(master_field(d, 0, MasterField::DiscCopyrightPhonetic), "Velmora"); }},
        {"album set", edits::SetAlbumSet{3, 2}, edits::SetAlbumSet{1, 1}, master_toc_lsns,
         [](const Disc& d) {
             EXPECT_EQ(d.master_toc()->album_set_size, 3);
             EXPECT_EQ(d.master_toc()->album_sequence_number, 2);
         }},
        {"album catalog number", edits::SetAlbumCatalogNumber{"EMI 5099"}, edits::SetAlbumCatalogNumber{"VLM-0001"},
         master_toc_lsns,
         [](const Disc& d) {
             const std::string stored(d.master_toc()->album_catalog_number.begin(),
                                      d.master_toc()->album_catalog_number.end());
             // The 8-character text is padded with 8 spaces to fill the 16-byte field.
             EXPECT_EQ(stored, "EMI 5099        ");
         }},
        {"disc catalog number cleared", edits::SetDiscCatalogNumber{""}, edits::SetDiscCatalogNumber{"VLM-0001"},
         master_toc_lsns, [](const Disc& d) { EXPECT_EQ(d.master_toc()->disc_catalog_number, CatalogNumber{}); }},
        {"album genres", edits::SetAlbumGenre{Genre4{classical, jazz, {}, {}}}, edits::SetAlbumGenre{Genre4{jazz, {}, {}, {}}},
         master_toc_lsns,
         [=](const Disc& d) { EXPECT_EQ(d.master_toc()->album_genre, (Genre4{classical, jazz, {}, {}})); }},
        {"disc genres", edits::SetDiscGenre{Genre4{}}, edits::SetDiscGenre{Genre4{jazz, {}, {}, {}}}, master_toc_lsns,
         [](const Disc& d) { EXPECT_EQ(d.master_toc()->disc_genre, Genre4{}); }},
        {"disc date", edits::SetDiscDate{2000, 2, 29}, edits::SetDiscDate{2024, 5, 17}, master_toc_lsns,
         [](const Disc& d) {
             // A leap day is accepted, while 2023-04-31 is refused in the refusal cases.
             EXPECT_EQ(d.master_toc()->disc_date_year, 2000);
             EXPECT_EQ(d.master_toc()->disc_date_month, 2);
             EXPECT_EQ(d.master_toc()->disc_date_day, 29);
         }},
        {"track composer added", edits::SetTrackField{0, 2, 0, TrackField::Composer, "A. Harbour"},
         edits::SetTrackField{0, 2, 0, TrackField::Composer, ""}, track_text_lsns(0),
         [](const Disc& d) {
             EXPECT_EQ(track_field(d, 0, 2, 0, TrackField::Composer), "A. Harbour");
             EXPECT_EQ(track_field(d, 0, 2, 0, TrackField::Title), "Lantern Row");
             EXPECT_EQ(track_field(d, 0, 2, 0, TrackField::Performer), "The Velmora Quartet");
             // Track 1 still has no composer, so only the addressed track changed.
             EXPECT_EQ(track_field(d, 0, 1, 0, TrackField::Composer), "<absent>");
             // Items stay ordered by type: the composer goes after the performer.
             const TrackEntry* e = d.areas[0].track_text()->entry(0, 1);
             ASSERT_EQ(e->items.size(), 3u);
             EXPECT_EQ(e->items[2].type, 0x04);
         }},
        {"track title emptied", edits::SetTrackField{0, 1, 0, TrackField::Title, ""},
         edits::SetTrackField{0, 1, 0, TrackField::Title, "Tide Chart"}, track_text_lsns(0),
         [](const Disc& d) {
             // An empty text removes the title item instead of storing an empty one. The track's
             // performer and its title on channel 1 stay.
             EXPECT_EQ(track_field(d, 0, 1, 0, TrackField::Title), "<absent>");
             EXPECT_EQ(track_field(d, 0, 1, 0, TrackField::Performer), "The Velmora Quartet");
             EXPECT_EQ(track_field(d, 0, 1, 1, TrackField::Title), "潮見表");
         }},
        {"track title, Shift_JIS channel, five-channel area", edits::SetTrackField{1, 2, 1, TrackField::Title, "北の桟橋"},
         edits::SetTrackField{1, 2, 1, TrackField::Title, "潮見表"}, track_text_lsns(1),
         [](const Disc& d) {
             // Neither the neighbouring track of the same area nor the same track in area 0 is
             // touched.
             EXPECT_EQ(track_field(d, 1, 2, 1, TrackField::Title), "北の桟橋");
             EXPECT_EQ(track_field(d, 1, 1, 1, TrackField::Title), "潮見表");
             EXPECT_EQ(track_field(d, 0, 2, 1, TrackField::Title), "潮見表");
         }},
        {"track title phonetic after the plain items", edits::SetTrackPhonetic{1, 1, 1, TrackField::TitlePhonetic, "ちょうみひょう"},
         edits::SetTrackPhonetic{1, 1, 1, TrackField::TitlePhonetic, ""}, track_text_lsns(1),
         [](const Disc& d) {
             EXPECT_EQ(track_field(d, 1, 1, 1, TrackField::TitlePhonetic), "ちょうみひょう");
             // entry(1, 0) is track 1 of channel 1. The phonetic item, type 0x81, comes after both
             // plain items.
             const TrackEntry* e = d.areas[1].track_text()->entry(1, 0);
             ASSERT_EQ(e->items.size(), 3u);
             EXPECT_EQ(e->items[2].type, 0x81);  // phonetic codes rank after the plain ones
         }},
        {"ISRC", edits::SetTrackIsrc{0, 2, std::string("GBF080500201")}, edits::SetTrackIsrc{0, 2, isrc2}, igl_lsns(0),
         [](const Disc& d) { EXPECT_EQ(d.areas[0].isrc_genre_list()->read_isrc(1), "GBF080500201"); }},
        {"ISRC cleared", edits::SetTrackIsrc{0, 1, std::nullopt}, edits::SetTrackIsrc{0, 1, isrc1}, igl_lsns(0),
         [](const Disc& d) {
             // A cleared ISRC is stored as an all-zero code, and read_isrc gives nullopt for it,
             // while track 2's code stays.
             EXPECT_EQ(d.areas[0].isrc_genre_list()->isrcs[0], IsrcCode{});
             EXPECT_EQ(d.areas[0].isrc_genre_list()->read_isrc(0), std::nullopt);
             EXPECT_TRUE(d.areas[0].isrc_genre_list()->read_isrc(1).has_value());
         }},
        {"track genre", edits::SetTrackGenre{1, 2, classical}, edits::SetTrackGenre{1, 2, jazz}, igl_lsns(1),
         [=](const Disc& d) {
             // Only track 2's genre (index 1) changes. Track 1 keeps jazz.
             EXPECT_EQ(d.areas[1].isrc_genre_list()->genres[1], classical);
             EXPECT_EQ(d.areas[1].isrc_genre_list()->genres[0], jazz);
         }},
        {"track genre cleared", edits::SetTrackGenre{0, 1, GenreCode{}}, edits::SetTrackGenre{0, 1, jazz}, igl_lsns(0),
         [](const Disc& d) { EXPECT_EQ(d.areas[0].isrc_genre_list()->genres[0], GenreCode{}); }},
    };
}

// Each case starts from a fresh copy of the disc, so one edit cannot affect the next. The edited
// copy must match the expected sectors, keep its mirrors identical, validate, and read back after
// a fresh import. The inverse must then return every byte.
TEST(ApplyFieldEdits, ChangeOnlyTheirRecordsReadBackAndUndoToTheOriginalBytes) {
    Fixture f = fixture(rich_spec());
    const auto original = contents(f.disc);
    for (const FieldCase& c : field_cases(f.disc)) {
        SCOPED_TRACE(c.name);
        Disc d = f.disc;
        apply_ok(d, c.edit);
        EXPECT_EQ(changed_lsns(f.disc, d), c.changes(f.built->image));
        expect_mirrors_equal(d);
        expect_valid(d);
        c.read_back(reimport(d));
        apply_ok(d, c.inverse);
        EXPECT_TRUE(contents(d) == original) << "the inverse edit did not give back the original bytes";
    }
}

struct Refusal {
    const char* name;
    MetadataEdit edit;
    const char* message;
};

TEST(ApplyFieldEdits, RefusalsNameTheProblemAndChangeNothing) {
    Fixture f = fixture(rich_spec());
    // The reported size of 2056 bytes is more than this 2000-byte title alone, so the limit is
    // checked on the encoded text heap as a whole, against its 1984-byte slot.
    const std::string heap_filler(2000, 'a');
    // The order of checks shows in two pairs of cases. For ISRCs the track range is checked before
    // the code's shape ("bad" with track 3 reports the track). For genres the code is checked
    // before the track (track 9 with a reserved byte of 1 reports the code). Tracks are numbered
    // from 1, while areas and locales are numbered from 0.
    const Refusal cases[] = {
        {"phonetic field in SetMasterTextField", edits::SetMasterTextField{0, MasterField::AlbumTitlePhonetic, "x"},
         "SetMasterTextField dispatched with MasterField::AlbumTitlePhonetic - that variant is phonetic but "
         "SetMasterTextField requires a non-phonetic field"},
        {"plain field in SetMasterTextPhonetic", edits::SetMasterTextPhonetic{0, MasterField::DiscArtist, "x"},
         "SetMasterTextPhonetic dispatched with MasterField::DiscArtist - that variant is non-phonetic but "
         "SetMasterTextPhonetic requires a phonetic field"},
        {"plain field in SetTrackPhonetic", edits::SetTrackPhonetic{0, 1, 0, TrackField::Title, "x"},
         "SetTrackPhonetic dispatched with TrackField::Title - that variant is non-phonetic but SetTrackPhonetic "
         "requires a phonetic field"},
        {"phonetic field in SetTrackField", edits::SetTrackField{0, 1, 0, TrackField::ComposerPhonetic, "x"},
         "SetTrackField dispatched with TrackField::ComposerPhonetic - that variant is phonetic but SetTrackField "
         "requires a non-phonetic field"},
        {"master locale", edits::SetMasterTextField{2, MasterField::AlbumTitle, "x"},
         "locale 2 out of range - disc has 2 text channel(s)"},
        {"area", edits::SetTrackField{2, 1, 0, TrackField::Title, "x"}, "area index 2 out of range - disc has 2 area(s)"},
        {"track 0", edits::SetTrackField{0, 0, 0, TrackField::Title, "x"}, "track 0 out of range - area has 2 track(s)"},
        {"track past the last", edits::SetTrackField{1, 3, 1, TrackField::Title, "x"},
         "track 3 out of range - area has 2 track(s)"},
        {"area locale", edits::SetTrackField{0, 1, 2, TrackField::Title, "x"},
         "locale 2 out of range - disc has 2 text channel(s)"},
        {"master heap", edits::SetMasterTextField{0, MasterField::AlbumTitle, heap_filler},
         "field MasterText.heap is 2056 bytes after encoding - exceeds the 1984-byte on-disc slot"},
        {"ISRC track before its code", edits::SetTrackIsrc{0, 3, std::string("bad")},
         "track 3 out of range - area has 2 track(s)"},
        {"ISRC track 0", edits::SetTrackIsrc{0, 0, std::nullopt}, "track 0 out of range - area has 2 track(s)"},
        {"ISRC shape", edits::SetTrackIsrc{0, 1, std::string("gbf080500201")},
         "gbf080500201 is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)"},
        {"ISRC area", edits::SetTrackIsrc{5, 1, std::nullopt}, "area index 5 out of range - disc has 2 area(s)"},
        {"genre code before its track", edits::SetTrackGenre{0, 9, GenreCode{1, 1, 5}},
         "invalid Genre4: GenreCode reserved byte must be 0"},
        {"unused genre with an index", edits::SetTrackGenre{0, 1, GenreCode{0, 0, 7}},
         "invalid Genre4: GenreCode with Genre_Table == 0 must have Genre_Index == 0"},
        {"genre track past the last", edits::SetTrackGenre{0, 9, GenreCode{1, 0, 5}},
         "track 9 out of range - area has 2 track(s)"},
        {"genre track 0", edits::SetTrackGenre{1, 0, GenreCode{1, 1, 5}}, "track 0 out of range - area has 2 track(s)"},
        {"album set", edits::SetAlbumSet{2, 3}, "invalid Album_Set: size = 2, sequence = 3 (require 1 <= sequence <= size)"},
        {"album set zero", edits::SetAlbumSet{0, 0}, "invalid Album_Set: size = 0, sequence = 0 (require 1 <= sequence <= size)"},
        {"date", edits::SetDiscDate{2023, 4, 31}, "invalid Disc_Date: year = 2023, month = 4, day = 31"},
        {"genres not packed", edits::SetAlbumGenre{Genre4{GenreCode{1, 0, 25}, {}, GenreCode{1, 0, 3}, {}}},
         "invalid Genre4: used Genre_Codes must be packed first; zeros must follow"},
        {"disc genre reserved byte", edits::SetDiscGenre{Genre4{GenreCode{1, 2, 3}, {}, {}, {}}},
         "invalid Genre4: GenreCode reserved byte must be 0"},
        {"catalog length", edits::SetDiscCatalogNumber{"ABCDEFGHIJKLMNOPQ"},
         "field DiscCatalogNumber is 17 bytes after encoding - exceeds the 16-byte on-disc slot"},
        {"catalog character", edits::SetAlbumCatalogNumber{"Café"},
         "character é cannot be encoded in charset code 1 (field AlbumCatalogNumber)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // apply_fails gives the error, whose text must match word for word.
        EXPECT_EQ(apply_fails(f.disc, c.edit).message(), c.message);
    }
}

TEST(ApplyFieldEdits, TrackTextThatDoesNotFitItsBlockIsRefusedForTheGrowthStep) {
    Fixture f = fixture(rich_spec());
    // 3000 bytes cannot fit one Track Text block. The error is a FieldTooLong on the block, with a
    // limit of 2048 − 64 = 1984 bytes, and the actual size includes the block's other entries, so
    // it exceeds 3000.
    const EditError e = apply_fails(f.disc, edits::SetTrackField{0, 1, 0, TrackField::Message, std::string(3000, 'm')});
    const auto* too_long = e.as<edit_errors::FieldTooLong>();
    ASSERT_NE(too_long, nullptr) << e.message();
    EXPECT_EQ(too_long->field, "TrackText.block");
    EXPECT_EQ(too_long->limit_bytes, 2048u - 64u);
    EXPECT_GT(too_long->actual_bytes, 3000u);
}

// Characters a channel's set cannot store are refused with the character, the set's code and
// the field; nothing is stored.
TEST(ApplyFieldEdits, CharactersOutsideTheChannelSetAreRefused) {
    ImageSpec spec = testsupport::short_spec(2);
    // The refusal messages show these three channels as charset codes 1, 2 and 3.
    spec.text_channels = {TextChannelSpec{"en", CharSet::Value::Iso646}, TextChannelSpec{"de", CharSet::Value::Iso8859_1},
                          TextChannelSpec{"ja", CharSet::Value::RisShiftJis}};
    Fixture f = fixture(spec);
    const Refusal cases[] = {
        {"Latin-1 on ISO 646", edits::SetMasterTextField{0, MasterField::AlbumTitle, "Hafenlichter à la carte"},
         "character à cannot be encoded in charset code 1 (field AlbumTitle)"},
        {"Latin-1 on ISO 646, track", edits::SetTrackField{0, 1, 0, TrackField::Title, "Über"},
         "character Ü cannot be encoded in charset code 1 (field TrackText.Title)"},
        {"kana on Latin-1", edits::SetTrackField{0, 2, 1, TrackField::Title, "Hafen かな"},
         "character か cannot be encoded in charset code 2 (field TrackText.Title)"},
        {"kana on Latin-1, master", edits::SetMasterTextPhonetic{1, MasterField::AlbumArtistPhonetic, "ヴ"},
         "character ヴ cannot be encoded in charset code 2 (field AlbumArtistPhonetic)"},
        {"Hangul on Shift_JIS", edits::SetTrackField{0, 1, 2, TrackField::Performer, "港 한국"},
         "character 한 cannot be encoded in charset code 3 (field TrackText.Performer)"},
        {"Hangul on Shift_JIS, master", edits::SetMasterTextField{2, MasterField::DiscTitle, "한"},
         "character 한 cannot be encoded in charset code 3 (field DiscTitle)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_fails(f.disc, c.edit).message(), c.message);
    }
    // U+0000 would end the stored text early.
    const EditError nul = apply_fails(f.disc, edits::SetTrackField{0, 1, 2, TrackField::Title, std::string("a\0b", 3)});
    ASSERT_NE(nul.as<edit_errors::CharacterNotInCharset>(), nullptr) << nul.message();
    EXPECT_EQ(nul.as<edit_errors::CharacterNotInCharset>()->character, U'\0');
    // The same texts in a set that holds them are stored.
    Disc d = f.disc;
    // Latin-1 text on the Latin-1 channel and kana on the Shift_JIS channel are stored and read
    // back after a fresh import.
    apply_ok(d, edits::SetTrackField{0, 2, 1, TrackField::Title, "Über à la carte"});
    apply_ok(d, edits::SetTrackField{0, 1, 2, TrackField::Title, "かな"});
    const Disc back = reimport(d);
    EXPECT_EQ(track_field(back, 0, 2, 1, TrackField::Title), "Über à la carte");
    EXPECT_EQ(track_field(back, 0, 1, 2, TrackField::Title), "かな");
}

TEST(ApplyFieldEdits, ReservedCharacterSetCodesAreRefused) {
    ImageSpec spec = testsupport::short_spec(1);
    // A channel whose disc code 9 has no known set is added after a valid first channel.
    spec.text_channels.push_back(TextChannelSpec{"xx", CharSet::from_disc_code(9)});
    Fixture f = fixture(spec);
    EXPECT_EQ(apply_fails(f.disc, edits::SetMasterTextField{1, MasterField::AlbumTitle, "x"}).message(),
              "unknown or spec-reserved Character_Set_Code 9 on master locale 1");
    EXPECT_EQ(apply_fails(f.disc, edits::SetTrackField{0, 1, 1, TrackField::Title, "x"}).message(),
              "unknown or spec-reserved Character_Set_Code 9 on area 0 locale 1");
    // The charset of the valid channel 0 is still derived for both master and area text.
    EXPECT_EQ(derive_master_charset(f.disc, 0).value(), CharSet(CharSet::Value::Iso646));
    EXPECT_EQ(derive_area_charset(f.disc.areas, 0, 0).value(), CharSet(CharSet::Value::Iso646));
}

TEST(ApplyFieldEdits, MissingRecordsAreNamed) {
    // The Track Text's signature broken in TOC-1 (the walk then stops there), and the ISRC and
    // genre list's broken in both blocks.
    ImageSpec spec = testsupport::short_spec(2);
    spec.defects.unknown_list_after_trl2 = true;
    Fixture f = fixture(spec);
    // The byte offset is the sector number times kSectorSize, so the 'X' overwrites the first byte
    // of sector toc1 + 5 of area 0.
    testsupport::patch(f.built->path, std::uint64_t{f.built->image.areas[0].toc1 + 5} * kSectorSize, {'X'});
    Disc d = testsupport::import_ok(f.built->path);
    // The imported model has no typed Track Text or ISRC and genre list here, so each edit that
    // needs one is refused with the record's name.
    EXPECT_EQ(apply_fails(d, edits::SetTrackField{0, 1, 0, TrackField::Title, "x"}).message(),
              "required TrackText (TOC-1) region is missing from the disc model");
    EXPECT_EQ(apply_fails(d, edits::SetTrackIsrc{0, 1, std::nullopt}).message(),
              "required IsrcGenreList (TOC-1) in Area region is missing from the disc model");
    EXPECT_EQ(apply_fails(d, edits::SetTrackGenre{0, 1, GenreCode{}}).message(),
              "required IsrcGenreList (TOC-1) in Area region is missing from the disc model");
}

TEST(ApplyFieldEdits, AnImageThatIsNotAnSacdCannotBeEdited) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plain.bin");
    // 8192 zero bytes. The import still succeeds, but it yields an untyped model.
    const Bytes zeros(8192, 0);
    ASSERT_TRUE(platform::write_whole_file(path, zeros.data(), zeros.size()).ok());
    Disc d = testsupport::import_ok(path);
    ASSERT_TRUE(d.is_not_recognised());
    // Even an edit that is valid by itself is refused before anything else is checked.
    EXPECT_EQ(apply_fails(d, edits::SetAlbumSet{1, 1}).message(),
              "disc did not decode into a typed SACD model - cannot edit");
}

}  // namespace
