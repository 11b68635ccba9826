// The text-channel kinds and the repairs on builder images: adding and removing channels,
// bringing areas up to the Master TOC's channels, normalising non-standard discs, de-aliasing
// shared texts and re-copying stale mirrors.
#include "sacd/edit/text_channels.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sacd/edit/edit_fixtures.h"

using namespace sacd;
using namespace sacd::edit;
using namespace edittest;
using image_builder::AreaSpec;

namespace {

// Language codes are two raw bytes with no terminator, the same form that channel_of reads out of
// a text-channel block.
const std::array<std::uint8_t, 2> kFr{'f', 'r'}, kEn{'e', 'n'}, kJa{'j', 'a'};

// Reads channel i of a 40-byte text-channel block: the entry starts at byte 8 + 4*i, with two
// language bytes, a char-set code byte and one more byte. For example, i = 2 reads bytes 16..19.
// With eight entries the block ends at 8 + 4*8 = 40.
TextChannel channel_of(const std::array<std::uint8_t, 40>& block, std::size_t i) {
    return TextChannel{{block[8 + 4 * i], block[9 + 4 * i]}, block[10 + 4 * i], block[11 + 4 * i]};
}

// Adds a French channel to the rich fixture, checks each place it must appear, then writes text
// into it and removes it again to get back the starting bytes.
TEST(AddLocale, AppendsAChannelEverywhereAndRemoveLocaleTakesItBack) {
    Fixture f = fixture(rich_spec());
    // The snapshot is taken before any edit, so the final RemoveLocale can be compared against it
    // byte for byte.
    const auto original = contents(f.disc);
    Disc d = f.disc;
    apply_ok(d, edits::AddLocale{kFr, CharSet::Value::Iso8859_1});
    // The Master TOCs and both copies of each Area TOC. The new slot's Master Texts were empty
    // and stay so; a Track Text gains empty cells in the room after its table, so its bytes stay.
    std::vector<std::uint64_t> expected = {510, 520, 530};
    // Each area adds the start LSNs of both its TOC copies. The list is sorted because the vector
    // comparison depends on order.
    for (const auto& a : f.built->image.areas) expected.insert(expected.end(), {a.toc1, a.toc2});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed_lsns(f.disc, d), expected);
    const MasterToc& toc = *d.master_toc();
    EXPECT_EQ(toc.text_channel_count(), 3);
    // The new channel is third (index 2). Iso8859_1 is stored as char-set code 2, and the last
    // byte is 0.
    EXPECT_EQ(channel_of(toc.text_channels, 2), (TextChannel{kFr, 2, 0}));
    // Each Master Text slot has three copies, and the new slot 2 must exist in all of them. An
    // all-zero position table means no field is set.
    for (std::uint8_t copy = 0; copy < 3; ++copy) {
        ASSERT_NE(d.master_text_copy(2, copy), nullptr);
        EXPECT_EQ(d.master_text_copy(2, copy)->positions, (std::array<std::uint16_t, 16>{}));
    }
    // Every area must carry the same count and entry as the Master TOC, and its Track Text must
    // grow a third char-set entry to match.
    for (const DiscArea& area : d.areas) {
        EXPECT_EQ(area.area_toc()->text_channel_count(), 3);
        EXPECT_EQ(channel_of(area.area_toc()->text_channels, 2), (TextChannel{kFr, 2, 0}));
        ASSERT_NE(area.track_text(), nullptr);
        EXPECT_EQ(area.track_text()->n_text_channels, 3);
        EXPECT_EQ(area.track_text()->charsets[2], CharSet(CharSet::Value::Iso8859_1));
    }
    expect_mirrors_equal(d);
    expect_valid(d);

    // The new channel takes text, which a reader finds.
    apply_ok(d, edits::SetMasterTextField{2, MasterField::AlbumTitle, "Lumières du port"});
    // The arguments are area 1, track 2, channel 2, the same order track_field takes below.
    apply_ok(d, edits::SetTrackField{1, 2, 2, TrackField::Title, "Jetée nord"});
    const Disc back = reimport(d);
    EXPECT_EQ(master_field(back, 2, MasterField::AlbumTitle), "Lumières du port");
    EXPECT_EQ(track_field(back, 1, 2, 2, TrackField::Title), "Jetée nord");
    // Channel 1's existing Japanese title still reads after the insert, so adding a channel did
    // not disturb other channels' cells.
    EXPECT_EQ(track_field(back, 1, 2, 1, TrackField::Title), "潮見表");

    // Removing it, text and all, gives back the original image.
    apply_ok(d, edits::RemoveLocale{2});
    // This also removes the two texts just written. Otherwise the image could not match the
    // original.
    EXPECT_TRUE(contents(d) == original);
}

// Where the Track Text's entries start right after its table, the new channel's cells push them
// back: every text still reads, in both areas, and the new channel takes text.
TEST(AddLocale, MovesEntriesThatStartRightAfterTheTable) {
    // Unlike rich_spec, this spec leaves no room between the Track Text table and its first entry,
    // so the new cells must displace the entries.
    Fixture tight = fixture(testsupport::two_area_spec());
    Disc d = tight.disc;
    apply_ok(d, edits::AddLocale{kFr, CharSet::Value::Iso8859_1});
    expect_mirrors_equal(d);
    expect_valid(d);
    // The added channel is always the last one, so its index is the new count minus one.
    const std::uint8_t added = d.areas[0].track_text()->n_text_channels - 1;
    apply_ok(d, edits::SetTrackField{0, 1, added, TrackField::Title, "Jetée nord"});
    const Disc back = reimport(d);
    // Checks channel 0's title for every track in every area against the disc as it was before the
    // edit.
    for (std::size_t a = 0; a < back.areas.size(); ++a)
        for (std::size_t t = 1; t <= back.areas[a].area_toc()->track_count; ++t) {
            SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(t));
            EXPECT_EQ(track_field(back, a, t, 0, TrackField::Title), track_field(tight.disc, a, t, 0, TrackField::Title));
            // Without this guard, two missing titles would compare equal and hide a lost entry.
            EXPECT_NE(track_field(back, a, t, 0, TrackField::Title), "<absent>");
        }
    EXPECT_EQ(track_field(back, 0, 1, added, TrackField::Title), "Jetée nord");
}

// Removing channel 0 must shift "de" and "ja" down to slots 0 and 1 and carry their Master and
// Track texts with them.
TEST(RemoveLocale, LaterChannelsMoveDownWithTheirTexts) {
    ImageSpec spec = testsupport::short_spec(2);
    spec.text_channels = {TextChannelSpec{"en", CharSet::Value::Iso646}, TextChannelSpec{"de", CharSet::Value::Iso8859_1},
                          TextChannelSpec{"ja", CharSet::Value::RisShiftJis}};
    // Resized to three so each channel has its own Master Text field map. Channel 0 keeps whatever
    // short_spec put there.
    spec.master_texts.resize(3);
    spec.master_texts[1][MasterField::AlbumTitle] = "Hafenlichter";
    spec.master_texts[2][MasterField::AlbumTitle] = "港の灯り";
    for (auto& t : spec.areas[0].tracks) {
        t.texts.resize(3);
        t.texts[1][TrackField::Title] = "Gezeiten";
        t.texts[2][TrackField::Title] = "潮見表";
    }
    Fixture f = fixture(spec);
    Disc d = f.disc;
    // Removes the English channel at index 0, the case where every later channel has to move.
    apply_ok(d, edits::RemoveLocale{0});
    expect_mirrors_equal(d);
    expect_valid(d);
    const Disc back = reimport(d);
    EXPECT_EQ(back.master_text_channel_count(), 2);
    EXPECT_EQ(channel_of(back.master_toc()->text_channels, 0).language, (std::array<std::uint8_t, 2>{'d', 'e'}));
    EXPECT_EQ(master_field(back, 0, MasterField::AlbumTitle), "Hafenlichter");
    EXPECT_EQ(master_field(back, 1, MasterField::AlbumTitle), "港の灯り");
    // The old last slot is left empty in every copy.
    for (std::uint8_t copy = 0; copy < 3; ++copy) {
        // An empty Master Text sector is all zeros except the 8-byte "SACDText" signature at its
        // start. copy_n copies 8 chars, leaving out the terminator.
        Bytes empty(kSectorSize, 0);
        std::copy_n("SACDText", 8, empty.begin());
        // emit() gives back a result whose value() is the sector's bytes. Slot 2 had held Japanese
        // before the shift.
        EXPECT_EQ(back.master_text_copy(2, copy)->emit().value(), empty) << "copy " << int(copy);
    }
    EXPECT_EQ(back.areas[0].area_toc()->text_channel_count(), 2);
    EXPECT_EQ(track_field(back, 0, 2, 0, TrackField::Title), "Gezeiten");
    EXPECT_EQ(track_field(back, 0, 2, 1, TrackField::Title), "潮見表");
}

// The channel left over holds no track text: its one-sector block keeps an entry without
// items, or it could not be read back and the area would refuse every later text edit.
TEST(RemoveLocale, ATrackTextLeftWithoutEntriesStaysReadable) {
    // Two channels in all. Every track's texts move to channel 1, so channel 0 ends up holding no
    // track text.
    ImageSpec spec = testsupport::short_spec(2);
    spec.text_channels.push_back(TextChannelSpec{"ja", CharSet::Value::RisShiftJis});
    for (auto& t : spec.areas[0].tracks) {
        t.texts.resize(2);
        // After the move, texts[0] is left valid but unspecified, so the clear() on the next line
        // is what makes it reliably empty.
        t.texts[1] = std::move(t.texts[0]);
        t.texts[0].clear();
        t.texts[1][TrackField::Title] = "潮見表";
    }
    Fixture f = fixture(spec);
    // This precondition pins the case to a Track Text that fits in one sector.
    ASSERT_EQ(f.disc.areas[0].track_text()->block_len, kSectorSize);
    Disc d = f.disc;
    // Removing channel 1 takes all the track text away and leaves a block with no items.
    apply_ok(d, edits::RemoveLocale{1});
    Disc back = reimport(d);
    ASSERT_NE(back.areas[0].track_text(), nullptr);
    // track_field reports a missing field as "<absent>".
    EXPECT_EQ(track_field(back, 0, 1, 0, TrackField::Title), "<absent>");
    // An edit after the reimport shows the area still accepts text edits, which the test's top
    // comment says would otherwise be refused.
    apply_ok(back, edits::SetTrackField{0, 2, 0, TrackField::Title, "Lantern Row"});
    // The second reimport uses its own file name.
    EXPECT_EQ(track_field(reimport(back, "again.iso"), 0, 2, 0, TrackField::Title), "Lantern Row");
}

// Each case pairs a fixture disc with an edit that must be refused, and the test checks the exact
// message.
TEST(TextChannels, RefusalsNameTheProblemAndChangeNothing) {
    Fixture rich = fixture(rich_spec());
    ImageSpec eight = testsupport::short_spec(1);
    eight.text_channels.clear();
    // Eight channels is the maximum named in the "ninth channel" message, so any AddLocale here
    // must fail.
    for (const char* lang : {"en", "de", "fr", "it", "es", "nl", "sv", "da"})
        eight.text_channels.push_back(TextChannelSpec{lang, CharSet::Value::Iso8859_1});
    eight.areas[0].track_text_entries_at = 64;
    Fixture full = fixture(eight);
    ImageSpec nine = testsupport::short_spec(1);
    // Declares nine channels, more than the maximum of 8, so the disc is malformed before any edit
    // is made.
    nine.declared_text_channels = 9;
    Fixture malformed = fixture(nine);
    // A disc with a single text channel, which RemoveLocale must not leave with none.
    Fixture one = fixture(testsupport::short_spec(1));

    // One refusal: a label for SCOPED_TRACE, the disc it is applied to, the edit, and the expected
    // error text.
    struct Case {
        const char* name;
        Disc* disc;
        MetadataEdit edit;
        const char* message;
    };
    const Case cases[] = {
        {"ninth channel", &full.disc, edits::AddLocale{kJa, CharSet::Value::RisShiftJis},
         "cannot add locale - disc already has the format's maximum of 8 text channel(s)"},
        {"reserved code", &rich.disc, edits::AddLocale{kFr, CharSet::from_disc_code(0)},
         "invalid char_set code 0 (must be 1..=7; 0 means 'not used' and 8..=255 are reserved)"},
        {"existing channel", &rich.disc, edits::AddLocale{kJa, CharSet::Value::RisShiftJis},
         "locale (language=\"ja\", char_set_code=3) already exists on this disc"},
        {"last channel", &one.disc, edits::RemoveLocale{0},
         "cannot remove the last locale - disc must keep at least one text channel"},
        {"channel out of range", &rich.disc, edits::RemoveLocale{2}, "locale 2 out of range - disc has 2 text channel(s)"},
        {"malformed count", &malformed.disc, edits::RemoveLocale{0},
         "MasterToc.text_channels[0] = 9 exceeds spec §1.7.2.8.1 (sacd_spec_p2_audio.txt:6276) maximum of 8 - disc "
         "state is malformed; refusing to operate on a possibly-corrupt count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // apply_fails yields the edit error, and only its message is compared.
        EXPECT_EQ(apply_fails(*c.disc, c.edit).message(), c.message);
    }
}

// An area whose Track Text is there (its pointer is set) but did not parse cannot take a
// channel: its position table would not grow with the Area TOC's count.
TEST(TextChannels, AnOpaqueTrackTextBlocksChannelEdits) {
    ImageSpec spec = testsupport::short_spec(2);
    spec.text_channels.push_back(TextChannelSpec{"ja", CharSet::Value::RisShiftJis});
    Fixture f = fixture(spec);
    // Overwrites the first byte of sector 5 of TOC-1, where this layout's Track Text starts, so
    // the block no longer parses and stays opaque.
    testsupport::patch(f.built->path, std::uint64_t{f.built->image.areas[0].toc1 + 5} * kSectorSize, {'X'});
    Disc d = testsupport::import_ok(f.built->path);
    // A null track_text() confirms the patched block was not parsed.
    ASSERT_EQ(d.areas[0].track_text(), nullptr);
    const std::string message =
        "cannot add/remove a locale - area 0 has tracks (AreaToc.track_count > 0) but its TrackText block failed to "
        "parse and stayed opaque; bumping AreaToc.N_Text_Channels without growing/shrinking the TrackText position "
        "table would silently corrupt the disc (spec §3.2.6 Fig 3-43)";
    // Adding and removing both hit the same check and give the same message.
    EXPECT_EQ(apply_fails(d, edits::AddLocale{kFr, CharSet::Value::Iso8859_1}).message(), message);
    EXPECT_EQ(apply_fails(d, edits::RemoveLocale{1}).message(), message);
}

// A disc without text channels gets its first one: the area, which has no Track Text, gets a
// new block, and the disc is laid out anew around it.
TEST(AddLocale, FirstChannelCreatesTheTrackTextAndRelaysTheDisc) {
    ImageSpec spec = testsupport::short_spec(2);
    spec.text_channels.clear();
    Fixture f = fixture(spec);
    ASSERT_EQ(f.disc.areas[0].track_text(), nullptr);
    Disc d = f.disc;
    // apply_in_place returns a result rather than failing the test, so a relayout that is not
    // available can be told apart from other errors.
    auto r = apply_in_place(d, edits::AddLocale{kEn, CharSet::Value::Iso646});
    if (!r) {
        // Laying the disc out anew may not be available in this build; then nothing changed.
        ASSERT_NE(r.error().as<edit_errors::Reflow>(), nullptr) << r.error().message();
        EXPECT_TRUE(contents(d) == contents(f.disc));
        return;
    }
    ASSERT_NE(d.areas[0].track_text(), nullptr);
    // The new block sits at sector offset 5, one of the two offsets (5 or 37) the create refusals
    // below allow.
    EXPECT_EQ(d.areas[0].area_toc()->track_text_ptr, 5);
    expect_mirrors_equal(d);
    expect_valid(d);
}

// Builds an area with no Track Text and four sectors of TOC padding, then checks that the new
// block lands where the padding starts in both TOC copies.
TEST(CreateTrackText, GoesWhereThePaddingStartsInBothBlocks) {
    struct Case {
        const char* name;
        bool access_list;
        std::uint16_t expected;
    };
    // With no Access List the padding starts at sector 5, and with one it starts at 37. These are
    // the two offsets the format allows.
    for (const Case& c : {Case{"after the ISRC and genre list", false, 5}, Case{"after an Access List", true, 37}}) {
        SCOPED_TRACE(c.name);
        ImageSpec spec = testsupport::short_spec(2);
        spec.areas[0].track_text = false;
        spec.areas[0].text_channels = std::vector<TextChannelSpec>{};
        spec.areas[0].access_list = c.access_list;
        spec.areas[0].toc_padding_sectors = 4;
        Fixture f = fixture(spec);
        DiscArea area = f.disc.areas[0];
        // The char set and the track count of 2 passed here come back as the record's charsets and
        // track_count.
        ASSERT_TRUE(create_track_text_from_absent(area, CharSet::Value::RisShiftJis, 2).ok());
        for (const auto* block : {&area.toc1, &area.toc2}) {
            // The offsets run parallel to the region list, so an iterator's distance from begin()
            // indexes into them.
            auto lsns = region_lsns(*block);
            // The pointer is read from each copy's own Area TOC record, so both TOC-1 and TOC-2
            // must have been updated.
            const auto* toc = first_of<regions::AreaTocRecord>(std::span<const Region>(*block));
            EXPECT_EQ(toc->record.track_text_ptr, c.expected);
            auto at = std::find_if(block->begin(), block->end(), [](const Region& r) { return r.as<regions::TrackTextRecord>(); });
            ASSERT_NE(at, block->end());
            EXPECT_EQ(lsns[static_cast<std::size_t>(at - block->begin())], c.expected);
            const TrackText& text = at->as<regions::TrackTextRecord>()->record;
            // Three sectors for one channel and two tracks.
            EXPECT_EQ(text.block_len, 3 * kSectorSize);
            EXPECT_EQ(text.n_text_channels, 1);
            EXPECT_EQ(text.track_count, 2);
            EXPECT_EQ(text.charsets, std::vector<CharSet>{CharSet::Value::RisShiftJis});
            // The remaining padding comes straight after the new record, so the block was taken
            // from the front of the padding.
            EXPECT_TRUE((at + 1)->is_untyped(RangeKind::AreaTocPadding));
        }
        // Calling again on the same area is refused, because the area now has a Track Text.
        EXPECT_EQ(create_track_text_from_absent(area, CharSet::Value::Iso646, 2).error().message(),
                  "create_track_text_from_absent: area already has a Track_Text");
    }
}

// Shortens the padding and puts a list behind it, so creating the Track Text has to move that list
// and update its pointer.
TEST(CreateTrackText, ListsBehindTheInsertionPointKeepTheirPointers) {
    ImageSpec spec = testsupport::short_spec(1);
    spec.areas[0].track_text = false;
    spec.areas[0].text_channels = std::vector<TextChannelSpec>{};
    spec.areas[0].toc_padding_sectors = 4;
    Fixture f = fixture(spec);
    DiscArea area = f.disc.areas[0];
    // Padding at 5..6, then a two-sector list at sector 7.
    for (auto* block : {&area.toc1, &area.toc2}) {
        // Assumes the last region of each block is the padding. It is cut to 2 sectors so a list
        // fits at sector 7, straight after it.
        auto& padding = block->back().as<regions::Untyped>()->source;
        // The list starts at the padding's new end, two sectors past its start.
        const SourceRange list{padding.offset + 2 * kSectorSize, 2 * kSectorSize};
        padding.length = 2 * kSectorSize;
        block->push_back(Region::untyped(list.offset, list.length, RangeKind::AreaTocList));
        // The Area TOC record has to point at the list's new place, or the layout and the record
        // would disagree from the start.
        first_of<regions::AreaTocRecord>(std::span<Region>(*block))->record.track_weblink_list_ptr = 7;
    }
    ASSERT_TRUE(create_track_text_from_absent(area, CharSet::Value::Iso646, 1).ok());
    for (auto* block : {&area.toc1, &area.toc2}) {
        const auto& toc = first_of<regions::AreaTocRecord>(std::span<Region>(*block))->record;
        EXPECT_EQ(toc.track_text_ptr, 5);
        // The list moves three sectors later, from 7 to 10, and the record's pointer follows it.
        EXPECT_EQ(toc.track_weblink_list_ptr, 10);
        // The last region, the list, is now at offset 10, which agrees with the pointer.
        EXPECT_EQ(region_lsns(*block).back(), 10u);
    }
}

// Three bad layouts, each built from the same fixture, and each must give its own refusal.
TEST(CreateTrackText, RefusesPlacesTheFormatDoesNotAllow) {
    ImageSpec spec = testsupport::short_spec(1);
    spec.areas[0].track_text = false;
    spec.areas[0].text_channels = std::vector<TextChannelSpec>{};
    spec.areas[0].toc_padding_sectors = 2;
    Fixture f = fixture(spec);

    DiscArea after_list = f.disc.areas[0];
    for (auto* block : {&after_list.toc1, &after_list.toc2})
        block->insert(block->end() - 1, Region::untyped(0, kSectorSize, RangeKind::AreaTocList));
    EXPECT_EQ(create_track_text_from_absent(after_list, CharSet::Value::Iso646, 1).error().message(),
              "cannot create Track_Text: area layout puts it at sector offset 6, but spec §3.2.1.3.1 allows only 5 or 37");

    DiscArea diverging = f.disc.areas[0];
    // Only TOC-2 gets the extra list, so the two copies disagree on where the Track Text would go.
    diverging.toc2.insert(diverging.toc2.end() - 1, Region::untyped(0, kSectorSize, RangeKind::AreaTocList));
    EXPECT_EQ(create_track_text_from_absent(diverging, CharSet::Value::Iso646, 1).error().message(),
              "cannot create Track_Text: TOC-2 mirror layout (offset 6) diverges from TOC-1 (offset 5)");

    DiscArea ragged = f.disc.areas[0];
    // A 100-byte region means sector offsets can't be counted, so the insertion point itself is
    // refused.
    ragged.toc1.insert(ragged.toc1.begin() + 1, Region::untyped(0, 100, RangeKind::AreaTocList));
    EXPECT_EQ(create_track_text_from_absent(ragged, CharSet::Value::Iso646, 1).error().message(),
              "track_text_insertion_point: region length 100 is not a whole number of sectors");
}

// Master TOC: English and Japanese. The area's own channels and Track Text vary.
ImageSpec ensure_spec(std::vector<TextChannelSpec> area_channels, bool track_text) {
    ImageSpec spec = testsupport::short_spec(2);
    spec.text_channels = {TextChannelSpec{"en", CharSet::Value::Iso646}, TextChannelSpec{"ja", CharSet::Value::RisShiftJis}};
    // Takes the parameter by value, so it can be moved into the spec.
    spec.areas[0].text_channels = std::move(area_channels);
    spec.areas[0].track_text = track_text;
    return spec;
}

// The area declares only English, and the Master TOC lists English and Japanese. The edit appends
// Japanese to the area.
TEST(EnsureTrackText, AppendsTheMasterChannelsAnAreaLacks) {
    Fixture f = fixture(ensure_spec({TextChannelSpec{"en", CharSet::Value::Iso646}}, true));
    Disc d = f.disc;
    apply_ok(d, edits::EnsureTrackText{});
    const auto& a = f.built->image.areas[0];
    // Only area 0's two TOC copies change. The Master TOC and the other area stay as they were.
    EXPECT_EQ(changed_lsns(f.disc, d), (std::vector<std::uint64_t>{a.toc1, a.toc2}));
    const AreaToc& toc = *d.areas[0].area_toc();
    EXPECT_EQ(toc.text_channel_count(), 2);
    // Japanese is appended at index 1 with char-set code 3, matching its place in the Master TOC.
    EXPECT_EQ(channel_of(toc.text_channels, 1), (TextChannel{kJa, 3, 0}));
    EXPECT_EQ(d.areas[0].track_text()->n_text_channels, 2);
    expect_mirrors_equal(d);
    expect_valid(d);
    apply_ok(d, edits::SetTrackField{0, 1, 1, TrackField::Title, "潮見表"});
    EXPECT_EQ(track_field(reimport(d), 0, 1, 1, TrackField::Title), "潮見表");
    // Already in line: nothing more to do.
    Disc again = d;
    apply_ok(again, edits::EnsureTrackText{});
    EXPECT_TRUE(contents(again) == contents(d));
}

TEST(EnsureTrackText, RefusesAreasOutOfLineWithTheMaster) {
    // The area's only channel is Japanese, but the master lists Japanese second. Appending the
    // master's missing channels would give a duplicate, so the edit is refused.
    Fixture duplicate = fixture(ensure_spec({TextChannelSpec{"ja", CharSet::Value::RisShiftJis}}, true));
    EXPECT_EQ(apply_fails(duplicate.disc, edits::EnsureTrackText{}).message(),
              "ensure_area_text_channels: refusing to create a duplicate area text channel (language [106, 97], "
              "char_set code 3) - the area's existing channels are not aligned with the master");

    Fixture opaque = fixture(ensure_spec({TextChannelSpec{"en", CharSet::Value::Iso646}}, true));
    // The same one-byte patch as in the opaque test above makes this area's Track Text
    // unparseable.
    testsupport::patch(opaque.built->path, std::uint64_t{opaque.built->image.areas[0].toc1 + 5} * kSectorSize, {'X'});
    Disc d = testsupport::import_ok(opaque.built->path);
    const EditError e = apply_fails(d, edits::EnsureTrackText{});
    // A typed error is returned, and it names the area it was raised for.
    ASSERT_NE(e.as<edit_errors::OpaqueTrackTextBlocksLocaleEdit>(), nullptr) << e.message();
    EXPECT_EQ(e.as<edit_errors::OpaqueTrackTextBlocksLocaleEdit>()->area, 0u);
}

TEST(EnsureTrackText, AnAreaWithoutChannelsGetsANewTrackText) {
    // The area has neither channels nor a Track Text, so a new block must be created, which may
    // need a relayout.
    Fixture f = fixture(ensure_spec({}, false));
    Disc d = f.disc;
    auto r = apply_in_place(d, edits::EnsureTrackText{});
    if (!r) {
        // Laying the disc out anew may not be available in this build; then nothing changed.
        ASSERT_NE(r.error().as<edit_errors::Reflow>(), nullptr) << r.error().message();
        EXPECT_TRUE(contents(d) == contents(f.disc));
        return;
    }
    const TrackText* text = d.areas[0].track_text();
    ASSERT_NE(text, nullptr);
    // The new block takes one char set per Master TOC channel, in the master's order.
    EXPECT_EQ(text->charsets, (std::vector<CharSet>{CharSet::Value::Iso646, CharSet::Value::RisShiftJis}));
    EXPECT_EQ(d.areas[0].area_toc()->text_channel_count(), 2);
    expect_mirrors_equal(d);
    expect_valid(d);
}

// A disc without any text channel (and with a tail behind its last area) needs no Track Text:
// the edit changes nothing and lays nothing out anew.
TEST(EnsureTrackText, NothingToDoWithoutMasterChannels) {
    ImageSpec spec = testsupport::short_spec(2);
    spec.text_channels.clear();
    spec.tail_sectors = 3;
    Fixture f = fixture(spec);
    Disc d = f.disc;
    apply_ok(d, edits::EnsureTrackText{});
    EXPECT_TRUE(contents(d) == contents(f.disc));
}

// Channels declared, no Track Text, no text: what some home-made discs carry.
ImageSpec non_standard_spec() {
    // Starts from short_spec(2) and removes every Master Text and area 0's Track Text, while the
    // channels declared by the spec stay.
    ImageSpec spec = testsupport::short_spec(2);
    spec.master_texts.clear();
    spec.areas[0].track_text = false;
    return spec;
}

// Every edit except NormalizeToStandard is refused on this disc. After normalizing, the same kinds
// of edit go through.
TEST(NormalizeToStandard, GatesEveryOtherEditUntilTheDiscIsStandard) {
    Fixture f = fixture(non_standard_spec());
    // The list covers text, album and disc fields, locale changes and the other repairs.
    // NormalizeToStandard is the one edit kind left out.
    const MetadataEdit gated[] = {
        edits::SetMasterTextField{0, MasterField::AlbumTitle, "x"},
        edits::SetMasterTextPhonetic{0, MasterField::AlbumTitlePhonetic, "x"},
        edits::SetAlbumSet{1, 1},
        edits::SetAlbumCatalogNumber{"x"},
        edits::SetDiscCatalogNumber{"x"},
        edits::SetAlbumGenre{},
        edits::SetDiscGenre{},
        edits::SetDiscDate{2020, 1, 1},
        edits::SetTrackField{0, 1, 0, TrackField::Title, "x"},
        edits::SetTrackPhonetic{0, 1, 0, TrackField::TitlePhonetic, "x"},
        edits::SetTrackIsrc{0, 1, std::nullopt},
        edits::SetTrackGenre{0, 1, GenreCode{}},
        edits::AddLocale{kFr, CharSet::Value::Iso8859_1},
        edits::RemoveLocale{0},
        edits::RepairAliasedPositions{},
        edits::RepairStandard{},
        edits::EnsureTrackText{},
    };
    for (const MetadataEdit& edit : gated) {
        SCOPED_TRACE(edit.kind_name());
        EXPECT_EQ(apply_fails(f.disc, edit).message(),
                  "this disc is a non-standard home-made SACD-R - area 0 declares text channels but stores no text and "
                  "has no track-title table, so it does not conform to the SACD spec; bring the disc to standard "
                  "first, then edit");
    }

    Disc d = f.disc;
    // Normalizing clears every channel declaration, so the Master TOC's and the Area TOC's blocks
    // become all zeros.
    apply_ok(d, edits::NormalizeToStandard{});
    EXPECT_EQ(d.master_toc()->text_channels, (std::array<std::uint8_t, 40>{}));
    EXPECT_EQ(d.areas[0].area_toc()->text_channels, (std::array<std::uint8_t, 40>{}));
    Bytes empty(kSectorSize, 0);
    std::copy_n("SACDText", 8, empty.begin());
    // All 8 slots, each in 3 copies, are rewritten as empty signature-only sectors.
    for (std::uint8_t slot = 0; slot < 8; ++slot)
        for (std::uint8_t copy = 0; copy < 3; ++copy)
            EXPECT_EQ(d.master_text_copy(slot, copy)->emit().value(), empty);
    expect_mirrors_equal(d);
    expect_valid(d);
    // A sample of edits that were refused before, now applied in turn to the normalized disc.
    for (const MetadataEdit& edit : {MetadataEdit(edits::SetAlbumSet{2, 1}), MetadataEdit(edits::SetDiscDate{2020, 1, 1}),
                                     MetadataEdit(edits::RepairStandard{})}) {
        SCOPED_TRACE(edit.kind_name());
        apply_ok(d, edit);
    }
    // Reading the image again finds nothing left to normalize.
    EXPECT_FALSE(needs_text_normalization(reimport(d).areas));
}

TEST(NormalizeToStandard, RefusesADiscThatCarriesTextAndLeavesAStandardDiscAlone) {
    ImageSpec with_text = non_standard_spec();
    // One disc title makes the disc carry text, so clearing its channels would lose data, and
    // normalizing is refused.
    with_text.master_texts.resize(1);
    with_text.master_texts[0][MasterField::DiscTitle] = "Harbour Lights";
    Fixture texty = fixture(with_text);
    EXPECT_EQ(apply_fails(texty.disc, edits::NormalizeToStandard{}).message(),
              "this disc is non-standard (it declares text channels with no track-title table) and also carries text - "
              "it cannot be brought to standard automatically");

    Fixture standard = fixture(rich_spec());
    Disc d = standard.disc;
    // A disc that is already standard passes through with no change.
    apply_ok(d, edits::NormalizeToStandard{});
    EXPECT_TRUE(contents(d) == contents(standard.disc));
}

// One area stores an (empty) Track Text, the other none: the Track Text drops its channels with
// the Area TOC's, so both still agree when the image is read again.
TEST(NormalizeToStandard, ATrackTextKeepsAgreeingWithItsAreaToc) {
    ImageSpec spec = non_standard_spec();
    // Area 0 holds no track texts. The copy pushed next becomes area 1, and area 0 is then given a
    // Track Text again.
    for (auto& t : spec.areas[0].tracks) t.texts.clear();
    spec.areas.push_back(testsupport::multichannel_of(spec.areas[0], 5));
    spec.areas[0].track_text = true;
    Fixture f = fixture(spec);
    ASSERT_NE(f.disc.areas[0].track_text(), nullptr);
    // Only area 1 lacks a Track Text, so it is the first area found to be non-standard.
    ASSERT_EQ(first_non_standard_area(f.disc.areas), std::optional<std::size_t>(1));
    Disc d = f.disc;
    apply_ok(d, edits::NormalizeToStandard{});
    // The empty Track Text in area 0 drops to zero channels together with the Area TOC's
    // declaration.
    EXPECT_EQ(d.areas[0].track_text()->n_text_channels, 0);
    expect_mirrors_equal(d);
    expect_valid(d);
    const Disc back = reimport(d);
    ASSERT_NE(back.areas[0].track_text(), nullptr);
    EXPECT_EQ(back.areas[0].track_text()->n_text_channels, 0);
    EXPECT_EQ(back.areas[0].area_toc()->text_channel_count(), 0);
}

// Makes the Disc Title share the Album Title's string and makes one Track Text cell share another.
// Edits are refused until the repair gives each slot its own copy.
TEST(RepairAliasedPositions, GivesSharedTextsTheirOwnCopiesAndReportsThem) {
    ImageSpec spec = testsupport::short_spec(2);
    // With its own text erased, the Disc Title reads only through the alias to the Album Title.
    spec.master_texts[0].erase(MasterField::DiscTitle);
    spec.master_text_aliases = {image_builder::MasterTextAlias{0, MasterField::DiscTitle, MasterField::AlbumTitle}};
    spec.areas[0].track_text_aliases = {image_builder::TrackTextAlias{0, 1, 0}};
    Fixture f = fixture(spec);
    // Any Master Text field edit is refused while a heap offset is shared. The message lists the
    // offset.
    EXPECT_EQ(apply_fails(f.disc, edits::SetMasterTextField{0, MasterField::AlbumArtist, "x"}).message(),
              "cannot set field - MasterText has 1 distinct heap byte offset with multiple position-table slots "
              "aliased to them: 64 (cannot safely edit without corrupting the shared string); run a "
              "RepairAliasedPositions edit first to de-alias, then retry the SetField");

    struct Case {
        const char* name;
        edits::RepairAliasedPositions edit;
        const char* line;
    };
    // Each scope reports how many Master Text and Track Text cells it de-aliased. Every case also
    // reports the TOC-2 mirror normalization.
    const Case cases[] = {
        {"Master Text", {RepairScope::MasterTextOnly, 0},
         "repair: de-aliased 1 slot(s) (1 MasterText cell(s), 0 TrackText cell(s)); TOC-2 mirrors normalized across 1 "
         "area(s)"},
        {"Track Text", {RepairScope::TrackTextArea, 0},
         "repair: de-aliased 1 slot(s) (0 MasterText cell(s), 1 TrackText cell(s)); TOC-2 mirrors normalized across 1 "
         "area(s)"},
        {"both", {RepairScope::All, 0},
         "repair: de-aliased 2 slot(s) (1 MasterText cell(s), 1 TrackText cell(s)); TOC-2 mirrors normalized across 1 "
         "area(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disc d = f.disc;
        ApplyNotes notes;
        apply_ok(d, c.edit, &notes);
        ASSERT_EQ(notes.repairs.size(), 1u);
        EXPECT_EQ(notes.repairs[0].line(), c.line);
        expect_mirrors_equal(d);
        expect_valid(d);
        const Disc back = reimport(d);
        // What each slot reads is what it read before; only the sharing is gone.
        EXPECT_EQ(master_field(back, 0, MasterField::DiscTitle), "Harbour Lights");
        EXPECT_EQ(track_field(back, 0, 2, 0, TrackField::Title), "Tide Chart");
        // Master Text aliasing is gone unless the scope was Track Text only.
        const bool master = c.edit.scope != RepairScope::TrackTextArea;
        EXPECT_EQ(back.master_text(0)->aliased_positions().empty(), master);
        // Track Text aliasing survives only when the scope was Master Text only.
        EXPECT_EQ(back.areas[0].track_text()->aliased_slot_count(0), c.edit.scope == RepairScope::MasterTextOnly ? 1u : 0u);
    }

    Disc d = f.disc;
    // Once de-aliased, the Album Title can change without changing the Disc Title that used to
    // share its bytes.
    apply_ok(d, edits::RepairAliasedPositions{RepairScope::MasterTextOnly, 0});
    apply_ok(d, edits::SetMasterTextField{0, MasterField::AlbumTitle, "Harbour Lights (Remastered)"});
    const Disc back = reimport(d);
    EXPECT_EQ(master_field(back, 0, MasterField::AlbumTitle), "Harbour Lights (Remastered)");
    EXPECT_EQ(master_field(back, 0, MasterField::DiscTitle), "Harbour Lights");
}

// With nothing shared, the repair still reports, with zero counts, and leaves the bytes unchanged.
TEST(RepairAliasedPositions, NothingSharedNothingChanged) {
    Fixture f = fixture(rich_spec());
    Disc d = f.disc;
    ApplyNotes notes;
    apply_ok(d, edits::RepairAliasedPositions{RepairScope::All, 0}, &notes);
    EXPECT_TRUE(contents(d) == contents(f.disc));
    ASSERT_EQ(notes.repairs.size(), 1u);
    EXPECT_EQ(notes.repairs[0].line(),
              "repair: de-aliased 0 slot(s) (0 MasterText cell(s), 0 TrackText cell(s)); TOC-2 mirrors normalized "
              "across 2 area(s)");
    // Area-scoped repairs check the index against the area count.
    EXPECT_EQ(apply_fails(d, edits::RepairAliasedPositions{RepairScope::TrackTextArea, 2}).message(),
              "area index 2 out of range - disc has 2 area(s)");
}

TEST(RepairAliasedPositions, CopiesThatDoNotFitAreRefused) {
    ImageSpec spec = testsupport::short_spec(1);
    spec.master_texts[0].erase(MasterField::DiscTitle);
    // The Disc Title aliases this 1000-byte string, so giving it its own copy would double that
    // text in the heap.
    spec.master_texts[0][MasterField::AlbumTitle] = std::string(1000, 'a');
    spec.master_text_aliases = {image_builder::MasterTextAlias{0, MasterField::DiscTitle, MasterField::AlbumTitle}};
    Fixture f = fixture(spec);
    // The check is made before any write, so the refusal gives both the heap size needed and the
    // maximum.
    EXPECT_EQ(apply_fails(f.disc, edits::RepairAliasedPositions{RepairScope::All, 0}).message(),
              "repair would push the heap to 2042 bytes - exceeds the format's maximum of 1984 bytes; cannot de-alias "
              "without losing data");
}

// Stale mirrors on the image (a second Master TOC, a third Master Text, a manufacturer sector,
// the TOC-2 records) are copied again from their primaries.
TEST(RepairStandard, RecopiesEveryMirrorFromItsPrimary) {
    Fixture f = fixture(rich_spec());
    const auto& a0 = f.built->image.areas[0];
    const std::string& path = f.built->path;
    // Turns a sector number and an offset within that sector into a byte offset in the image file.
    auto at = [](std::uint64_t lsn, std::uint64_t offset) { return lsn * kSectorSize + offset; };
    testsupport::patch(path, at(520, 17), {9});                   // album set size of copy 2
    testsupport::patch(path, at(531, 64), {'h'});                 // the title of Master Text copy 3
    testsupport::patch(path, at(529, 100), {0xEE});               // manufacturer sector copy 2
    testsupport::patch(path, at(a0.toc2, 12), {0x77});            // reserved bytes of the TOC-2 Area TOC
    testsupport::patch(path, at(a0.toc2 + 3, 3068), {0x55});      // reserved bytes of the TOC-2 ISRC list
    testsupport::patch(path, at(a0.toc2 + a0.track_text_ptr, 2000), {0x66});  // behind the TOC-2 Track Text heap
    // The image is imported again after the patches, so the disc starts out with stale mirrors.
    Disc d = testsupport::import_ok(path);
    apply_ok(d, edits::RepairStandard{});
    expect_mirrors_equal(d);
    expect_valid(d);
    const Bytes image = image_bytes(d);
    // Returns the kSectorSize bytes of one sector from the emitted image.
    auto sector = [&](std::uint64_t lsn) { return Bytes(image.begin() + static_cast<std::ptrdiff_t>(lsn * kSectorSize),
                                                         image.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * kSectorSize)); };
    // Both copies of the manufacturer sector must match the primary at 519 again.
    EXPECT_EQ(sector(529), sector(519));
    EXPECT_EQ(sector(539), sector(519));
    // The second Master TOC copy and the third Master Text copy are compared with their primaries
    // at 510 and 511.
    EXPECT_EQ(sector(520), sector(510));
    EXPECT_EQ(sector(531), sector(511));
    // Every sector of area 0's TOC-2 must equal the same sector of TOC-1, over the whole TOC
    // length.
    for (std::uint32_t k = 0; k < a0.toc_length; ++k) EXPECT_EQ(sector(a0.toc2 + k), sector(a0.toc1 + k)) << k;
}

}  // namespace
