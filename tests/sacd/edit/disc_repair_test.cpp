// The disc model's operations for the edit engine: its Master Text cells to change, the two
// de-aliasing repairs with their report, and the search for a non-standard area.
#include "sacd/disc.h"

#include <gtest/gtest.h>

#include "tests/sacd/edit/edit_fixtures.h"

using namespace sacd;
using namespace edittest;

namespace {

TEST(DiscModel, MasterTextCellsToChange) {
    Fixture f = fixture(rich_spec());
    Disc& d = f.disc;
    auto primary = d.master_text_mut(1);
    ASSERT_TRUE(primary.ok());
    // The mutable primary for channel 1 is the same record as copy 0 of slot 1.
    EXPECT_EQ(*primary, d.master_text_copy_mut(1, 0));
    EXPECT_EQ(d.master_text_mut(2).error().message(), "locale 2 out of range - disc has 2 text channel(s)");
    // Undeclared slots and mirrors are there to copy onto; a slot or copy out of range is not.
    EXPECT_NE(d.master_text_copy_mut(7, 2), nullptr);
    EXPECT_EQ(d.master_text_copy_mut(8, 0), nullptr);
    EXPECT_EQ(d.master_text_copy_mut(0, 3), nullptr);

    // One byte written at the start of sector 512 leaves the reimported model without the
    // channel-1 primary, as the checks below show.
    testsupport::patch(f.built->path, 512 * kSectorSize, {'X'});
    Disc damaged = testsupport::import_ok(f.built->path);
    EXPECT_EQ(damaged.master_text_mut(1).error().message(),
              "required MasterText primary for locale region is missing from the disc model");
    EXPECT_EQ(damaged.master_text_copy_mut(1, 0), nullptr);
    RepairReport report;
    const CharSet sets[] = {CharSet::Value::Iso646, CharSet::Value::RisShiftJis};
    // Repairing every channel fails when a primary is missing; it does not skip that channel.
    EXPECT_EQ(damaged.repair_master_text_all(sets, report).error().message(),
              "required MasterText Primary cell for repair region is missing from the disc model");
}

// Channel 1 gets three Master Text aliases and area 1 gets one Track Text alias, so the report
// should count 3 + 1 = 4 de-aliased slots.
TEST(DiscModel, RepairsReportWhatTheyDeAliased) {
    ImageSpec spec = rich_spec();
    spec.master_texts[1][MasterField::DiscTitle] = "x";
    spec.master_text_aliases = {image_builder::MasterTextAlias{1, MasterField::DiscArtist, MasterField::AlbumArtist},
                                image_builder::MasterTextAlias{1, MasterField::DiscTitle, MasterField::AlbumTitle},
                                image_builder::MasterTextAlias{1, MasterField::DiscTitlePhonetic, MasterField::AlbumTitle}};
    spec.areas[1].track_text_aliases = {image_builder::TrackTextAlias{1, 1, 0}};
    Fixture f = fixture(spec);
    Disc d = f.disc;
    RepairReport report;
    const CharSet sets[] = {CharSet::Value::Iso646, CharSet::Value::RisShiftJis};
    ASSERT_TRUE(d.repair_master_text_all(sets, report).ok());
    ASSERT_TRUE(d.repair_track_text_area(0, report).ok());
    ASSERT_TRUE(d.repair_track_text_area(1, report).ok());
    // One entry for channel 1 with a count of three, one for each alias set on that channel.
    EXPECT_EQ(report.master_text, (std::vector<RepairReport::MasterTextRepair>{{1, 3}}));
    EXPECT_EQ(report.track_text, (std::vector<RepairReport::TrackTextRepair>{{1, 1, 1}}));
    EXPECT_EQ(report.total_slots_de_aliased(), 4u);
    // After repair, channel 1 has no aliased positions and area 1's track 1 has no aliased slots.
    EXPECT_TRUE(d.master_text(1)->aliased_positions().empty());
    EXPECT_EQ(d.areas[1].track_text()->aliased_slot_count(1), 0u);
    // DiscTitlePhonetic was aliased to AlbumTitle, and after getting its own copy it still reads
    // the same text.
    EXPECT_EQ(master_field(d, 1, MasterField::DiscTitlePhonetic), "港の灯り");
    EXPECT_EQ(d.repair_track_text_area(2, report).error().message(), "area index 2 out of range - disc has 2 area(s)");
}

// Repairs are all or nothing: when one part does not fit, the model and the report are left
// exactly as they were.
TEST(DiscModel, RepairsThatDoNotFitChangeNothing) {
    // Channel 0 repairs; channel 1's copies do not fit its sector: neither channel changes.
    ImageSpec spec = rich_spec();
    spec.master_texts[0].erase(MasterField::DiscTitle);
    // A 900-byte AlbumTitle aliased by two other fields would need three copies once de-aliased,
    // which overflows channel 1's text sector.
    spec.master_texts[1][MasterField::AlbumTitle] = std::string(900, 'x');
    spec.master_text_aliases = {image_builder::MasterTextAlias{0, MasterField::DiscTitle, MasterField::AlbumTitle},
                                image_builder::MasterTextAlias{1, MasterField::DiscTitle, MasterField::AlbumTitle},
                                image_builder::MasterTextAlias{1, MasterField::DiscCopyright, MasterField::AlbumTitle}};
    // A long title that a second track shares: two copies do not fit one sector.
    spec.areas[0].tracks[0].texts[0][TrackField::Message] = std::string(1200, 'm');
    spec.areas[0].track_text_aliases = {image_builder::TrackTextAlias{0, 1, 0}};
    Fixture f = fixture(spec);
    Disc d = f.disc;
    RepairReport report;
    const CharSet sets[] = {CharSet::Value::Iso646, CharSet::Value::RisShiftJis};
    EXPECT_NE(d.repair_master_text_all(sets, report).error().as<edit_errors::RepairExceedsHeapBudget>(), nullptr);
    const auto tt = d.repair_track_text_area(0, report);
    ASSERT_FALSE(tt.ok());
    ASSERT_NE(tt.error().as<edit_errors::RepairExceedsHeapBudget>(), nullptr) << tt.error().message();
    // The budget a repaired Track Text must fit into is one sector less 64 bytes.
    EXPECT_EQ(tt.error().as<edit_errors::RepairExceedsHeapBudget>()->budget, 2048u - 64u);
    // contents covers every region of the compiled layout, so any partial write from a failed
    // repair would show up here.
    EXPECT_TRUE(contents(d) == contents(f.disc));
    EXPECT_TRUE(report.master_text.empty());
    EXPECT_TRUE(report.track_text.empty());
}

// Both areas of the rich spec carry Track Text, so none counts as non-standard; removing it from
// area 1 makes index 1 the first non-standard area and calls for text normalization.
TEST(DiscModel, FirstNonStandardArea) {
    ImageSpec spec = rich_spec();
    EXPECT_EQ(first_non_standard_area(fixture(spec).disc.areas), std::nullopt);
    spec.areas[1].track_text = false;
    const Disc d = fixture(spec).disc;
    EXPECT_EQ(first_non_standard_area(d.areas), std::optional<std::size_t>(1));
    EXPECT_TRUE(needs_text_normalization(d.areas));
}

}  // namespace
