// The pipeline as a library: what it tells its observer, and a run cancelled in the middle of a track.
#include "sacd/audio/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "i18n/i18n.h"
#include "sacd/disc.h"
#include "tests/support/process.h"
#include "tools/image_builder/image_builder.h"

using namespace sacd::audio;
namespace fs = std::filesystem;

TEST(ExtractArea, CancelledRunRemovesTheTrackItWasWriting) {
    testsupport::TempDir dir;
    image_builder::ImageSpec spec = image_builder::sample_spec(2, 3);
    // With audio_period_frames set to 1, the synthesised audio repeats every frame, which keeps
    // the image cheap to build when the sound itself is not checked.
    spec.areas[0].audio_period_frames = 1;
    const std::string iso = dir.file("disc.iso");
    ASSERT_TRUE(image_builder::build_image(spec, iso).ok());
    auto disc = sacd::import_iso(iso);
    ASSERT_TRUE(disc.ok());
    const ExtractTags tags = ExtractTags::build(sacd::describe::DiscDescription::from_disc(*disc), disc->master_toc());
    auto opened = sacd::ByteSource::open(iso);
    ASSERT_TRUE(opened.ok());
    sacd::ByteSource& source = *opened;

    ExtractOptions options;
    options.output_folder = dir.file("out");
    options.format = OutputFormat::Dsdiff;
    // Computed once and passed to both runs, so the cancelled run and the completed run write into
    // the same album folder.
    const platform::Path album = album_folder(options, tags, iso);
    std::vector<std::tuple<std::size_t, int, std::size_t>> started;
    int frames_asked = 0;
    ExtractObserver observer;
    // Each call is recorded as (position in the selection, track number, tracks selected), so the
    // test can check the order and the count reported.
    observer.track_started = [&](std::size_t position, std::uint8_t number, std::size_t selected) {
        started.emplace_back(position, number, selected);
    };
    // Track 1 has three frames; the run is cancelled before the second frame of track 2.
    observer.cancelled = [&] { return ++frames_asked > 4; };

    // Forces English messages, so the error strings below compare exactly.
    i18n::LANG = false;
    auto r = extract_area(source, *disc, 0, options, tags, album, observer);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "track 2: extract cancelled");
    // Four checks pass (three frames of track 1, the first frame of track 2); the fifth returns
    // true and stops the run.
    EXPECT_EQ(frames_asked, 5);
    EXPECT_EQ(started, (std::vector<std::tuple<std::size_t, int, std::size_t>>{{1, 1, 2}, {2, 2, 2}}));
    const fs::path folder = fs::path(album) / "Stereo [DFF-DSD]";
    std::vector<std::string> names;
    // The order of directory_iterator is unspecified; the check holds because only one entry is
    // expected.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Track 1 stays complete, and the track 2 file that was being written is removed.
    EXPECT_EQ(names, std::vector<std::string>{"01 - Tide Chart.dff"});

    // Without a cancel check the run completes.
    observer.cancelled = nullptr;
    // Track 1's file from the cancelled run is still there, so without overwrite the rerun would
    // stop on it.
    options.overwrite = true;
    auto done = extract_area(source, *disc, 0, options, tags, album, observer);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done->files, 2u);
    EXPECT_EQ(done->area_folder, folder);

    // An area index the disc lacks fails with an error rather than writing anything.
    auto missing = extract_area(source, *disc, 5, options, tags, album, observer);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no area with index 5");
}

TEST(ExtractArea, CancelledCompressionLeavesNothingBehind) {
    testsupport::TempDir dir;
    const std::string iso = dir.file("disc.iso");
    ASSERT_TRUE(image_builder::build_image(image_builder::sample_spec(2, 3), iso).ok());
    auto disc = sacd::import_iso(iso);
    ASSERT_TRUE(disc.ok());
    // Default tags are enough here, because only the cancellation behaviour is checked.
    const ExtractTags tags;
    auto opened = sacd::ByteSource::open(iso);
    ASSERT_TRUE(opened.ok());
    sacd::ByteSource& source = *opened;
    struct Case {
        OutputFormat format;
        const char* folder;
        const char* message;
    };
    // The DST track file names its track in the error; the edit master is one file for the whole
    // area, so its message has no track prefix.
    const Case cases[] = {
        {OutputFormat::DsdiffDst, "Stereo [DFF-DST]", "track 1: extract cancelled"},
        {OutputFormat::EditMasterDst, "Stereo [Edit Master DST]",
         "extract cancelled"},
    };
    i18n::LANG = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ExtractOptions options;
        options.output_folder = dir.file("out");
        options.format = c.format;
        options.compression = Compression::Turbo;
        const platform::Path album = album_folder(options, tags, iso);
        // The area's sectors are scanned in one batch; the stop comes before the first frame is read.
        int asked = 0;
        ExtractObserver observer;
        // The first check comes after the batch scan and passes; the second check cancels.
        observer.cancelled = [&] { return ++asked > 1; };
        auto r = extract_area(source, *disc, 0, options, tags, album, observer);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(asked, 2);
        // The folder exists but is empty, so no side file or partial output is left behind.
        EXPECT_TRUE(fs::is_empty(fs::path(album) / c.folder));
    }
}
