// The mirror copies on their own: what each one copies, what it needs and how it names what is
// missing, and that a failed copy leaves the model as it was.
#include "sacd/edit/mirrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "tests/sacd/edit/edit_fixtures.h"

using namespace sacd;
using namespace sacd::edit;
using namespace edittest;

namespace {

regions::MasterTextRecord* text_region(Disc& d, std::uint8_t slot, std::uint8_t copy) {
    auto i = region_at_lsn(d.regions, master_text_lsn(copy, slot));
    return i ? d.regions[*i].as<regions::MasterTextRecord>() : nullptr;
}

// Turns the record at a disc-level LSN into an untyped range (as import leaves a damaged one).
void untype(Disc& d, std::uint64_t lsn) {
    auto i = region_at_lsn(d.regions, lsn);
    ASSERT_TRUE(i.has_value());
    const RangeKind kind = d.regions[*i].as<regions::MasterTocRecord>() ? RangeKind::MasterToc : RangeKind::MasterText;
    d.regions[*i] = Region::untyped(lsn * kSectorSize, kSectorSize, kind);
}

using Sync = std::function<platform::Result<void, EditError>(Disc&)>;

struct Missing {
    const char* name;
    std::uint64_t untyped_lsn;
    Sync sync;
    const char* message;
};

TEST(Mirrors, MissingRecordsAreNamedAndNothingChanges) {
    Fixture f = fixture(rich_spec());
    const Missing cases[] = {
        {"Master TOC copy 2", 520, sync_master_toc_mirrors_from_primary,
         "required MasterToc copy #2 (LSN 520) region is missing from the disc model"},
        {"Master TOC copy 3", 530, sync_master_toc_mirrors_from_primary,
         "required MasterToc copy #3 (LSN 530) region is missing from the disc model"},
        {"Master TOC primary", 510, sync_master_toc_mirrors_from_primary,
         "required MasterToc primary (LSN 510) region is missing from the disc model"},
        {"channel primary", 513, [](Disc& d) { return sync_master_text_channel_from_primary(d, 2); },
         "required MasterText primary for channel 2 (LSN 513) region is missing from the disc model"},
        {"channel copy 3", 533, [](Disc& d) { return sync_master_text_channel_from_primary(d, 2); },
         "required MasterText copy #3 (LSN 533) region is missing from the disc model"},
        {"declared primary", 512, sync_full_master_text_block_from_primary,
         "required MasterText primary for locale region is missing from the disc model"},
        {"declared copy 2", 521, sync_full_master_text_block_from_primary,
         "required MasterText copy #2 (LSN 521) region is missing from the disc model"},
    };
    for (const Missing& c : cases) {
        SCOPED_TRACE(c.name);
        Disc d = f.disc;
        untype(d, c.untyped_lsn);
        // A primary that differs from its mirrors shows whether anything was copied.
        text_region(d, 0, 0)->record.reserved[0] ^= 1;
        if (auto* toc = d.regions[*region_at_lsn(d.regions, 510)].as<regions::MasterTocRecord>())
            toc->record.album_set_size ^= 1;
        const auto before = contents(d);
        auto r = c.sync(d);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_TRUE(contents(d) == before);
    }
    Disc d = f.disc;
    EXPECT_EQ(sync_master_text_channel_from_primary(d, 8).error().message(),
              "sync_master_text_channel_from_primary: channel = 8 exceeds spec §3.1.1 maximum of 8 (channels 0..=7)");
    text_region(d, 5, 1)->slot = 9;
    EXPECT_EQ(sync_full_master_text_block_from_primary(d).error().message(),
              "Region::MasterText carries out-of-range channel = 9 (max 7 per spec §3.1.1)");
}

// Slots beyond the declared channels hold no text: a damaged copy of one never blocks an edit,
// and the copies that are there still follow their primary.
TEST(Mirrors, AnUndeclaredSlotWithADamagedCopyDoesNotBlockTheBlockCopy) {
    Fixture f = fixture(rich_spec());
    Disc d = f.disc;
    untype(d, master_text_lsn(2, 5));
    text_region(d, 5, 0)->record = MasterText{};
    text_region(d, 5, 0)->record.reserved[3] = 7;
    text_region(d, 0, 0)->record.reserved[3] = 7;
    ASSERT_TRUE(sync_full_master_text_block_from_primary(d).ok());
    EXPECT_EQ(text_region(d, 5, 1)->record.reserved[3], 7);
    EXPECT_EQ(text_region(d, 0, 1)->record.reserved[3], 7);
    EXPECT_EQ(text_region(d, 0, 2)->record.reserved[3], 7);
}

TEST(Mirrors, AreaRecordsAreCopiedOntoTheirTocTwoCopies) {
    Fixture f = fixture(rich_spec());
    Disc d = f.disc;
    DiscArea& a = d.areas[1];
    first_of<regions::AreaTocRecord>(std::span<Region>(a.toc1))->record.reserved_12[0] = 1;
    first_of<regions::IglRecord>(std::span<Region>(a.toc1))->record.genres[0] = GenreCode{1, 0, 3};
    ASSERT_TRUE(first_of<regions::TrackTextRecord>(std::span<Region>(a.toc1))
                    ->record.replace_entry(0, 0, std::nullopt).ok());
    ASSERT_TRUE(sync_toc_2_area_toc_from_primary(d, 1).ok());
    ASSERT_TRUE(sync_toc_2_igl_from_primary(d, 1).ok());
    ASSERT_TRUE(sync_toc_2_track_text_from_primary(d, 1).ok());
    expect_mirrors_equal(d);
    EXPECT_EQ(sync_toc_2_igl_from_primary(d, 2).error().message(), "area index 2 out of range - disc has 2 area(s)");

    // A TOC-2 Track Text of another length is not overwritten: its size places what follows.
    ASSERT_TRUE(first_of<regions::TrackTextRecord>(std::span<Region>(a.toc2))->record.grow_to(2 * kSectorSize).ok());
    const auto before = contents(d);
    EXPECT_EQ(sync_toc_2_track_text_from_primary(d, 1).error().message(),
              "TrackText (TOC-2 mirror) of area 1 is 4096 bytes but its TOC-1 primary is 2048 bytes - copying it would "
              "move the structures behind it");
    EXPECT_TRUE(contents(d) == before);

    // Records the TOC-2 block lacks are named.
    Disc gone = f.disc;
    gone.areas[0].toc2.erase(gone.areas[0].toc2.begin() + 3);  // its ISRC and genre list
    EXPECT_EQ(sync_toc_2_igl_from_primary(gone, 0).error().message(),
              "required IsrcGenreList (TOC-2 mirror) region is missing from the disc model");
    gone.areas[0].toc2.erase(gone.areas[0].toc2.begin());  // its Area TOC
    EXPECT_EQ(sync_toc_2_area_toc_from_primary(gone, 0).error().message(),
              "required AreaToc (TOC-2 mirror) region is missing from the disc model");
    gone.areas[0].toc1.erase(gone.areas[0].toc1.begin());
    EXPECT_EQ(sync_toc_2_area_toc_from_primary(gone, 0).error().message(),
              "required AreaToc (TOC-1) region is missing from the disc model");
}

TEST(Mirrors, ManufacturerSectorsAreCopiedFromTheImage) {
    Fixture f = fixture(rich_spec());
    testsupport::patch(f.built->path, 519 * kSectorSize + 40, {'P'});
    Disc d = testsupport::import_ok(f.built->path);
    ASSERT_TRUE(sync_sacd_man_mirrors_from_primary(d).ok());
    int owned = 0;
    for (const Region& r : d.regions)
        if (auto* o = r.as<regions::OwnedBytes>()) {
            ++owned;
            EXPECT_EQ(o->kind, RangeKind::Manufacturer);
            EXPECT_EQ(o->bytes[40], 'P');
        }
    EXPECT_EQ(owned, 2);
    // Once more, with the image gone: the copy cannot be made and nothing changes.
    ASSERT_EQ(::unlink(f.built->path.c_str()), 0);
    const auto before = d.regions.size();
    auto r = sync_sacd_man_mirrors_from_primary(d);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("could not read the source Manuf_Info sector to restore the backup copies: ", 0),
              0u)
        << r.error().message();
    EXPECT_EQ(d.regions.size(), before);
}

}  // namespace
