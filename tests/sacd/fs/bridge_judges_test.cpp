// The builder's bridges and the transform's output before the judges (tests/sacd/fs/bridge_judges.h).
#include <gtest/gtest.h>

#include "platform/file.h"
#include "sacd/disc.h"
#include "sacd/fs/transform.h"
#include "tests/sacd/fs/bridge_judges.h"

namespace {

using namespace bridgetest;

TEST(BridgeJudges, StereoImage) {
    testsupport::TempDir dir;
    const BridgeImage image = build(dir);
    ASSERT_EQ(image.built.bridge_files.size(), 3u);
    judge_all(image.path, image.built.bridge_files, false);
}

TEST(BridgeJudges, TwoAreasWithMultiExtentFiles) {
    testsupport::TempDir dir;
    Options o;
    o.multichannel = true;
    o.max_extent_bytes = 64 * 1024;  // MASTER.TOC in two extents, the audio in many
    o.tail_file_sectors = 40;
    o.tail_sectors = 41;
    const BridgeImage image = build(dir, o);
    ASSERT_EQ(image.built.bridge_files.size(), 4u);
    judge_all(image.path, image.built.bridge_files, true);
}

TEST(BridgeJudges, TheEcma167CheckerIsNotVacuous) {
    testsupport::TempDir dir;
    BridgeImage image = build(dir);
    image.bytes[at_block(kStereoFe) + 100] ^= 1;  // inside the File Entry's CRC range
    const std::string damaged = dir.file("damaged.iso");
    ASSERT_TRUE(platform::write_whole_file(damaged, image.bytes.data(), image.bytes.size()));
    auto r = run_process(kPython, {kScripts + "ecma167_check.py", damaged});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "File Entry at partition block 8 at byte " + std::to_string(at_block(kStereoFe)) +
                         ": descriptor CRC wrong\n");
}

// The transform's output, spliced into the image a relaid layout describes (sectors inserted
// before the first area, so both areas and the tail move), as the judges see it.
void judge_transformed(std::uint32_t max_extent) {
    testsupport::TempDir dir;
    Options o;
    o.multichannel = true;
    o.gap_before_area = 3;
    o.max_extent_bytes = max_extent;
    const BridgeImage image = build(dir, o);
    auto disc = sacd::import_iso(image.path);
    ASSERT_TRUE(disc);
    const auto before = flatten(*disc);
    auto after = before;
    constexpr std::uint32_t kGrow = 150;
    for (auto& r : after)
        if (auto* u = r.as<sacd::regions::Untyped>(); u && u->kind == sacd::RangeKind::AreaTocPadding && u->source.offset == 544 * S)
            u->source.length += kGrow * S;
    auto map = sacd::fs::build_lsn_map(before, after);
    ASSERT_TRUE(map);
    auto file = platform::File::open_read(image.path);
    ASSERT_TRUE(file);
    ByteSource source = ByteSource::file(std::move(file).value(), image.bytes.size());
    auto t = sacd::fs::transform_bridge(source, *map, *disc);
    ASSERT_TRUE(t) << t.error().display();
    const Bytes relaid = splice(image.bytes, 544 + 3, kGrow, *t, disc->tail->as<sacd::regions::Untyped>()->source.offset);
    const std::string path = dir.file("relaid.iso");
    ASSERT_TRUE(platform::write_whole_file(path, relaid.data(), relaid.size()));

    // The builder's files, at their new places, with the bytes they had before.
    std::vector<image_builder::BridgeFile> moved;
    for (auto f : image.built.bridge_files) {
        if (f.first_lsn >= 544 + 3) f.first_lsn += kGrow;
        moved.push_back(f);
    }
    judge_all(path, moved, max_extent != 0);
    auto original = our_view(image.bytes), relaid_view = our_view(relaid);
    for (const auto& [p, bytes] : original.udf) EXPECT_TRUE(testsupport::same_bytes(relaid_view.udf.at(p), bytes)) << p;
}

TEST(BridgeJudges, TransformedImage) {
    for (std::uint32_t max_extent : {0u, 128u * 1024}) {
        SCOPED_TRACE(max_extent);
        judge_transformed(max_extent);
    }
}

}  // namespace

// The whole path a user takes: `edit` grows the track text of both areas of a bridge image, so
// the areas and the tail move. The judges must then find every file where its bytes went (the
// audio and tail files whole and unchanged, found by content; MASTER.TOC where it was, with the
// new Master TOC in it), `verify` calls the image whole, and `restore` gives the original back.
TEST(BridgeJudges, ImageGrownByTheEditCommand) {
    testsupport::TempDir dir;
    Options o;
    o.multichannel = true;
    o.max_extent_bytes = 64 * 1024;
    const BridgeImage image = build(dir, o);
    std::vector<std::string> args = {"edit", image.path, "--backup", dir.file("backups")};
    for (const char* area : {"stereo", "mch"})
        for (const char* field : {"performer", "composer", "arranger"})
            args.insert(args.end(), {"--set-track", area, "1", field, std::string(1500, field[0])});
    auto edited = testsupport::run_cli(args);
    ASSERT_EQ(edited.status, 0) << edited.err;
    auto grown = platform::read_whole_file(image.path);
    ASSERT_TRUE(grown);
    ASSERT_GT(grown->size(), image.bytes.size());

    std::vector<image_builder::BridgeFile> moved;
    for (auto f : image.built.bridge_files) {
        if (f.path != "/MASTER.TOC") {
            const Bytes content(image.bytes.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{f.first_lsn} * S),
                                image.bytes.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{f.first_lsn} * S + f.bytes));
            std::uint64_t found = 0;
            for (std::uint64_t lsn = 0; (lsn * S + f.bytes) <= grown->size() && !found; ++lsn)
                if (std::equal(content.begin(), content.end(), grown->begin() + static_cast<std::ptrdiff_t>(lsn * S)))
                    found = lsn;
            ASSERT_NE(found, 0u) << f.path << " is nowhere in the grown image";
            f.first_lsn = static_cast<std::uint32_t>(found);
        }
        moved.push_back(f);
    }
    judge_all(image.path, moved, true);

    auto verified = testsupport::run_cli({"verify", image.path});
    EXPECT_EQ(verified.status, 0) << verified.out;
    const std::string backups = dir.file("backups");
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(backups)) folders.push_back(e.path().string());
    ASSERT_EQ(folders.size(), 1u);
    auto restored = testsupport::run_cli({"restore", folders[0]});
    ASSERT_EQ(restored.status, 0) << restored.err;
    auto back = platform::read_whole_file(image.path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(testsupport::same_bytes(*back, image.bytes));
}
