// Whole plans: edits in order on copies of the model, the first failure naming its edit and
// leaving the model as it was, the Track Text growth step for an overflowing track text, and
// the notes of the repairs.
#include "sacd/edit/plan.h"

#include <gtest/gtest.h>

#include "tests/sacd/edit/edit_fixtures.h"

using namespace sacd;
using namespace sacd::edit;
using namespace edittest;

namespace {

TEST(Plan, EditsApplyInOrderAndTheLaterEditWins) {
    Fixture f = fixture(rich_spec());
    const auto before = contents(f.disc);
    const std::vector<MetadataEdit> plan = {
        edits::SetMasterTextField{0, MasterField::AlbumTitle, "From the release"},
        edits::AddLocale{{'f', 'r'}, CharSet::Value::Iso8859_1},
        edits::SetTrackField{0, 1, 2, TrackField::Title, "Marée"},
        edits::SetMasterTextField{0, MasterField::AlbumTitle, "Given on the command line"},
    };
    auto r = apply_plan_with_grow(f.disc, plan);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(contents(f.disc) == before) << "the input model changed";
    Disc stepwise = f.disc;
    for (const MetadataEdit& e : plan) apply_ok(stepwise, e);
    EXPECT_TRUE(contents(*r) == contents(stepwise));
    const Disc back = reimport(*r);
    EXPECT_EQ(master_field(back, 0, MasterField::AlbumTitle), "Given on the command line");
    EXPECT_EQ(track_field(back, 0, 1, 2, TrackField::Title), "Marée");

    auto empty = apply_plan_with_grow(f.disc, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(contents(*empty) == before);
}

TEST(Plan, TheFirstFailingEditStopsThePlanAndIsNamed) {
    Fixture f = fixture(rich_spec());
    const std::vector<MetadataEdit> plan = {
        edits::SetAlbumSet{2, 1},
        edits::SetDiscDate{2023, 4, 31},
        edits::SetAlbumSet{3, 1},
    };
    ApplyNotes notes;
    auto r = apply_plan_with_grow(f.disc, plan, &notes);
    ASSERT_FALSE(r.ok());
    const auto* failed = r.error().as<edit_errors::PlanEditFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->index, 1u);
    EXPECT_EQ(r.error().message(), "edit #2 in plan failed: invalid Disc_Date: year = 2023, month = 4, day = 31");
    EXPECT_NE(r.error().innermost().as<edit_errors::InvalidDate>(), nullptr);

    // A master text that does not fit has no growth step.
    auto heap = apply_plan_with_grow(f.disc, std::vector<MetadataEdit>{
                                                 edits::SetMasterTextField{1, MasterField::AlbumTitle, std::string(3000, 'a')}});
    ASSERT_FALSE(heap.ok());
    EXPECT_EQ(heap.error().as<edit_errors::PlanEditFailed>()->index, 0u);
    EXPECT_EQ(heap.error().innermost().as<edit_errors::FieldTooLong>()->field, "MasterText.heap");

    testsupport::TempDir dir;
    const Bytes zeros(8192, 0);
    ASSERT_TRUE(platform::write_whole_file(dir.file("plain.bin"), zeros.data(), zeros.size()).ok());
    auto not_sacd = apply_plan_with_grow(testsupport::import_ok(dir.file("plain.bin")), {});
    ASSERT_FALSE(not_sacd.ok());
    EXPECT_NE(not_sacd.error().as<edit_errors::DiscNotTyped>(), nullptr);
}

TEST(Plan, RepairNotesReachTheCallerOnlyWhenThePlanSucceeds) {
    Fixture f = fixture(rich_spec());
    ApplyNotes notes;
    const std::vector<MetadataEdit> failing = {edits::RepairAliasedPositions{}, edits::SetAlbumSet{0, 0}};
    ASSERT_FALSE(apply_plan_with_grow(f.disc, failing, &notes).ok());
    EXPECT_TRUE(notes.repairs.empty());
    const std::vector<MetadataEdit> passing = {edits::RepairAliasedPositions{}, edits::SetAlbumSet{1, 1},
                                               edits::RepairAliasedPositions{RepairScope::MasterTextOnly, 0}};
    ASSERT_TRUE(apply_plan_with_grow(f.disc, passing, &notes).ok());
    ASSERT_EQ(notes.repairs.size(), 2u);
    EXPECT_EQ(notes.repairs[1].areas, 2u);
}

// A track text that overflows its block grows the area once; a second overflow in the same
// area means the text cannot fit at all. Where growing is not available in this build the
// plan ends with the growth step's error.
TEST(Plan, AnOverflowingTrackTextGrowsItsAreaOnce) {
    Fixture f = fixture(rich_spec());
    const std::vector<MetadataEdit> plan = {
        edits::SetTrackField{0, 1, 0, TrackField::Message, std::string(3000, 'm')},
        edits::SetTrackField{0, 2, 0, TrackField::Message, std::string(70000, 'n')},
    };
    auto r = apply_plan_with_grow(f.disc, plan);
    ASSERT_FALSE(r.ok());
    if (r.error().as<edit_errors::Reflow>()) {
        EXPECT_EQ(r.error().message().rfind("could not make room to fit the edit: ", 0), 0u);
        return;
    }
    const auto* failed = r.error().as<edit_errors::PlanEditFailed>();
    ASSERT_NE(failed, nullptr) << r.error().message();
    EXPECT_EQ(failed->index, 1u);
    const auto* too_long = r.error().innermost().as<edit_errors::FieldTooLong>();
    ASSERT_NE(too_long, nullptr) << r.error().message();
    EXPECT_EQ(too_long->field, "TrackText.block");
}

}  // namespace
