// A release as edits of one disc: album fields, catalog numbers, tracks matched by title or by
// position in every area, the credit bookkeeping, and the performer trimming.
#include "online/release_edits.h"

#include <gtest/gtest.h>

#include <memory>

#include "i18n/i18n.h"
#include "tests/online/model_print.h"

namespace {

using namespace online;
using model::PerformerCredit;
using model::ReleaseInfo;
using model::ReleaseTrack;
using sacd::MasterField;
using sacd::TrackField;
using sacd::describe::AreaDescription;
using sacd::describe::DiscDescription;
using sacd::edit::MetadataEdit;
namespace edits = sacd::edit::edits;

// Builds a release track from a title, a performer text and a credit list; the other track fields
// stay empty and give no edit.
ReleaseTrack track(std::string title, std::string performer = "", std::vector<PerformerCredit> credits = {}) {
    ReleaseTrack t;
    t.title = std::move(title);
    t.performer = std::move(performer);
    t.performer_credits = std::move(credits);
    return t;
}

// A release with only discs, each a track list and its disc number; all album fields stay empty.
ReleaseInfo release_with(std::vector<model::ReleaseDisc> discs) {
    ReleaseInfo r;
    r.discs = std::move(discs);
    return r;
}

// One area per list of titles ("" for a track without a title), numbered from 0 unless given.
DiscDescription described(std::vector<std::vector<std::string>> areas, std::vector<std::uint64_t> indices = {}) {
    DiscDescription d;
    for (std::size_t a = 0; a < areas.size(); ++a) {
        AreaDescription area;
        // Indices {0, 2} make the second area area 2, so its edits read "2.1=…", not "1.1=…".
        area.index = a < indices.size() ? indices[a] : a;
        for (std::size_t t = 0; t < areas[a].size(); ++t) {
            sacd::describe::TrackDescription desc;
            // Tracks count from 1; an empty string leaves the title unset, so the matcher sees an
            // untitled track.
            desc.index = t + 1;
            if (!areas[a][t].empty()) desc.title = areas[a][t];
            area.tracks.push_back(desc);
        }
        d.areas.push_back(area);
    }
    return d;
}

// "area.track=title" for every title edit, in plan order.
std::vector<std::string> titles_set(const std::vector<MetadataEdit>& plan) {
    std::vector<std::string> out;
    // Only track-title edits are kept, so album fields and performer edits never show in these
    // lists.
    for (const MetadataEdit& e : plan)
        if (auto* t = e.as<edits::SetTrackField>(); t && t->field == TrackField::Title)
            out.push_back(std::to_string(t->area) + "." + std::to_string(t->track) + "=" + t->value);
    return out;
}

TEST(ReleaseEdits, AlbumFieldsInOrderAndCatalogNumbersOnlyInAscii) {
    ReleaseInfo r;
    r.artist = "Velmora";
    r.title = "Harbour Lights";
    r.year = 2004;
    r.album_catalog = "0724355123456";
    r.disc_catalog = "VLM-0001";
    // An empty disc description has no areas, so all five edits are album-level, in the order
    // artist, title, date, album catalog, disc catalog.
    const ReleaseEdits mapped = map_release(r, 1, DiscDescription{});
    ASSERT_EQ(mapped.edits.size(), 5u);
    EXPECT_EQ(mapped.edits[0].as<edits::SetMasterTextField>()->value, "Velmora");
    EXPECT_EQ(mapped.edits[0].as<edits::SetMasterTextField>()->field, MasterField::AlbumArtist);
    EXPECT_EQ(mapped.edits[1].as<edits::SetMasterTextField>()->field, MasterField::AlbumTitle);
    EXPECT_EQ(mapped.edits[1].as<edits::SetMasterTextField>()->locale, 0);
    const auto* date = mapped.edits[2].as<edits::SetDiscDate>();
    ASSERT_TRUE(date);
    // Only a year is known, so month and day are 0.
    EXPECT_EQ(std::tuple(date->year, date->month, date->day), std::tuple(2004, 0, 0));
    EXPECT_EQ(mapped.edits[3].as<edits::SetAlbumCatalogNumber>()->value, "0724355123456");
    EXPECT_EQ(mapped.edits[4].as<edits::SetDiscCatalogNumber>()->value, "VLM-0001");
    EXPECT_TRUE(mapped.notices.empty());

    // Nothing given, nothing set: no year, no texts, no catalog numbers.
    EXPECT_TRUE(map_release(ReleaseInfo{}, 1, DiscDescription{}).edits.empty());

    // An accented label number is kept off the disc, and the notice names it.
    r.disc_catalog = "VLM-Ä1";
    r.album_catalog.clear();
    const ReleaseEdits kept = map_release(r, 1, DiscDescription{});
    // Artist, title and date remain: the cleared album catalog adds nothing and the non-ASCII disc
    // catalog gives a notice instead of an edit.
    ASSERT_EQ(kept.edits.size(), 3u);
    for (const MetadataEdit& e : kept.edits) EXPECT_FALSE(e.as<edits::SetDiscCatalogNumber>());
    EXPECT_EQ(kept.notices, std::vector<std::string>{"Kept the disc's catalog number. The release value VLM-Ä1 contains "
                                                     "characters not allowed in a SACD catalog number (ASCII only)."});
    // i18n::LANG is a global switch to Russian; it is reset at once so later tests stay in
    // English.
    i18n::LANG = true;
    const ReleaseEdits kept_ru = map_release(r, 1, DiscDescription{});
    i18n::LANG = false;
    EXPECT_EQ(kept_ru.notices.at(0).rfind("Номер по каталогу на диске оставлен прежним. Значение релиза VLM-Ä1", 0), 0u);
}

TEST(ReleaseEdits, TracksMatchByTitleOrByPosition) {
    // "12" is a title of digits only, and "Coda – Finale" uses an en dash, unlike the "-" in the
    // disc title.
    const ReleaseInfo r = release_with({{{track("Allegro"), track("Intro"), track("Coda – Finale"), track("12")}, 1}});
    struct Case {
        const char* what;
        std::vector<std::string> area;
        std::vector<std::string> expected;
    };
    // Edits carry the release spelling, so "01 Intro" on the disc is set to "Intro". Once any area
    // track has a title, unmatched tracks are left alone, as in the fifth case where only track 3
    // is set; with no titles at all tracks go by position, and area tracks past the release's four
    // get nothing.
    const Case cases[] = {
        {"leading numbers are no part of the title", {"01 Intro", "02. Allegro"}, {"0.1=Intro", "0.2=Allegro"}},
        {"letter case and blanks do not matter", {"  ALLEGRO ", "intro"}, {"0.1=Allegro", "0.2=Intro"}},
        {"dashes match loosely", {"3) coda - finale"}, {"0.1=Coda – Finale"}},
        {"a title of digits only stays whole", {"12", "Intro"}, {"0.1=12", "0.2=Intro"}},
        {"an untitled or unknown track is left alone", {"", "Scherzo", "Intro"}, {"0.3=Intro"}},
        {"each release track is taken once", {"Intro", "Intro"}, {"0.1=Intro"}},
        {"no titles at all: by position", {"", "", ""}, {"0.1=Allegro", "0.2=Intro", "0.3=Coda – Finale"}},
        {"more area tracks than release tracks", {"", "", "", "", "", ""},
         {"0.1=Allegro", "0.2=Intro", "0.3=Coda – Finale", "0.4=12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(titles_set(map_release(r, 1, described({c.area})).edits), c.expected);
    }
}

TEST(ReleaseEdits, EveryAreaGetsTheChosenDisc) {
    // Disc 1 has one track and disc 2 has two; r.title adds one album edit, which titles_set
    // skips.
    ReleaseInfo r = release_with({{{track("One")}, 1}, {{track("Uno"), track("Dos")}, 2}});
    r.title = "Album";
    // The areas keep their own model index (an area without an Area TOC is not described).
    const DiscDescription two_areas = described({{"", ""}, {"", ""}}, {0, 2});
    // Both untitled areas take disc 2 by position, each under its own index.
    EXPECT_EQ(titles_set(map_release(r, 2, two_areas).edits),
              (std::vector<std::string>{"0.1=Uno", "0.2=Dos", "2.1=Uno", "2.2=Dos"}));
    EXPECT_EQ(titles_set(map_release(r, 1, two_areas).edits), (std::vector<std::string>{"0.1=One", "2.1=One"}));
    // A disc the release does not have: the album fields only.
    const ReleaseEdits none = map_release(r, 3, two_areas);
    ASSERT_EQ(none.edits.size(), 1u);
    EXPECT_TRUE(none.edits[0].as<edits::SetMasterTextField>());
}

TEST(ReleaseEdits, TrackFieldsAndTheirCredits) {
    ReleaseTrack full = track("Intro", "A (piano); B", {{"A", "piano"}, {"B", std::nullopt}});
    full.songwriter = "C";
    full.composer = "D";
    full.arranger = "E";
    ReleaseTrack plain = track("Outro", "F");  // a performer text without a credit list
    ReleaseInfo r = release_with({{{full, plain}, 1}});
    r.artist = "Artist";
    // The disc titles match, so Intro and Outro land on area 0 tracks 1 and 2.
    const ReleaseEdits mapped = map_release(r, 1, described({{"Intro", "Outro"}}));
    std::vector<std::pair<TrackField, std::string>> fields;
    // Edit 0 is the album artist, the only album field set; every later edit must be a track field
    // on locale 0.
    for (std::size_t i = 1; i < mapped.edits.size(); ++i) {
        const auto* e = mapped.edits[i].as<edits::SetTrackField>();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->locale, 0);
        fields.emplace_back(e->field, e->value);
    }
    // Per track: title, performer, songwriter, composer, arranger; plain's empty fields give no
    // edit.
    const std::vector<std::pair<TrackField, std::string>> expected = {
        {TrackField::Title, "Intro"},      {TrackField::Performer, "A (piano); B"}, {TrackField::Songwriter, "C"},
        {TrackField::Composer, "D"},       {TrackField::Arranger, "E"},             {TrackField::Title, "Outro"},
        {TrackField::Performer, "F"},
    };
    EXPECT_EQ(fields, expected);
    // Only the performer edit with a credit list is booked, under its position in the edits.
    ASSERT_EQ(mapped.credits.size(), 1u);
    // Key 2 is Intro's performer (0 artist, 1 Intro title); Outro's performer has no credit list
    // and is not booked.
    EXPECT_EQ(mapped.credits.begin()->first, 2u);
    EXPECT_EQ(mapped.credits.begin()->second, full.performer_credits);

    // Every key grows by 3, so 2 becomes 5, keeping the book in step with a plan that gains three
    // edits in front.
    const CreditBook shifted = shift_credit_indices(mapped.credits, 3);
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted.begin()->first, 5u);
}

TEST(ReleaseEdits, TrimsTheLongestPerformerFirst) {
    auto performer = [](std::uint8_t area, std::uint8_t track, std::string value) -> MetadataEdit {
        return edits::SetTrackField{area, track, 0, TrackField::Performer, std::move(value)};
    };
    // Index 0 is no performer edit, so the performer edits sit at 1 to 5, the keys of the credit
    // book.
    std::vector<MetadataEdit> plan = {
        edits::EnsureTrackText{},
        performer(0, 1, "Ann (violin); Bo (viola)"),            // 24 bytes
        performer(0, 2, "Ann (violin); Bo (cello)"),            // 24 bytes, a later track
        performer(1, 1, "Ann (violin); Bo (viola)"),            // 24 bytes, a later area
        performer(0, 3, "Ann; Bo; Cy; Di; Ed; Flo; Gus; Hal"),  // longest, but nothing to trim
        performer(0, 4, "Ann (violin); Ann (viola)"),           // the longest that can be trimmed
    };
    CreditBook book;
    book[1] = {{"Ann", "violin"}, {"Bo", "viola"}};
    book[2] = {{"Ann", "violin"}, {"Bo", "cello"}};
    book[3] = book[1];
    for (const char* name : {"Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"})
        book[4].push_back({name, std::nullopt});
    book[5] = {{"Ann", "violin"}, {"Ann", "viola"}};
    std::set<std::size_t> trimmed;
    std::vector<TrimmedTrack> order;
    while (auto next = trim_longest_performer(plan, book, trimmed)) order.push_back(*next);
    // Track 0.4 (25 bytes) goes first; the three 24-byte edits follow in area then track order,
    // which here is also plan order.
    EXPECT_EQ(order, (std::vector<TrimmedTrack>{{0, 4}, {0, 1}, {0, 2}, {1, 1}}));
    // Roles are dropped and the repeated name is kept once.
    EXPECT_EQ(plan[5].as<edits::SetTrackField>()->value, "Ann");
    EXPECT_EQ(plan[1].as<edits::SetTrackField>()->value, "Ann; Bo");
    EXPECT_EQ(plan[4].as<edits::SetTrackField>()->value, "Ann; Bo; Cy; Di; Ed; Flo; Gus; Hal");
    EXPECT_EQ(trimmed, (std::set<std::size_t>{1, 2, 3, 5}));
}

TEST(ReleaseEdits, OnlyATrackTextOverflowAsksForTrimming) {
    using namespace sacd::edit_errors;
    // Wraps an error as the failure of plan edit 4, holding the inner error by shared pointer.
    auto wrapped = [](sacd::EditError inner) {
        return sacd::EditError(PlanEditFailed{4, std::make_shared<const sacd::EditError>(std::move(inner))});
    };
    // A too-long TrackText block asks for trimming, wrapped or bare.
    EXPECT_TRUE(track_text_does_not_fit(wrapped(FieldTooLong{"TrackText.block", 70000, 65000})));
    EXPECT_TRUE(track_text_does_not_fit(FieldTooLong{"TrackText.block", 70000, 65000}));
    // An album field overflow or a charset error on a track field does not.
    EXPECT_FALSE(track_text_does_not_fit(wrapped(FieldTooLong{"AlbumTitle", 3000, 2000})));
    EXPECT_FALSE(track_text_does_not_fit(wrapped(CharacterNotInCharset{"TrackText.Title", U'é', 1})));
}

}  // namespace
