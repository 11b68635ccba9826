// Growing Track Text on images that carry an ISO 9660 / UDF bridge: the relaid image is written
// out and put before the independent judges (pycdlib, 7-Zip, isoinfo, xorriso, an ECMA-167
// checker), every file but the master TOC range must hold the bytes it held in the original image
// (the audio, moved), and what the bridge
// rewrite cannot map exactly stops the growth.
#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "sacd/edit/reflow.h"
#include "sacd/fs/output_check.h"
#include "sacd/fs/transform.h"
#include "tests/sacd/edit/layout_bytes.h"
#include "tests/sacd/edit/reflow_fixtures.h"
#include "tests/sacd/fs/bridge_judges.h"

namespace {

using namespace reflowtest;
using bridgetest::our_view;
using testsupport::import_ok;

// The file over the master TOC range, whose records now hold the new addresses: the only file
// whose bytes a relocation changes.
const std::string kMasterFile = "/MASTER.TOC";

// Two areas with Access Lists, the stereo one roomy with `pad2` sectors of TOC-2 padding, and a
// bridge whose tail holds /TAIL.DAT and the closing anchor.
ImageSpec bridge_spec(std::uint32_t pad2, std::uint32_t max_extent) {
    ImageSpec spec = roomy_spec(40, pad2, true);
    for (AreaSpec& a : spec.areas) {
        a.access_list = true;
        a.access_list_entries = 5;
    }
    spec.bridge = image_builder::BridgeSpec{2, max_extent};
    spec.tail_sectors = 3;
    return spec;
}

// The builder's files where a relaid image has them: each area's audio file and the tail file
// moved by their shifts, the master TOC range not at all.
std::vector<image_builder::BridgeFile> moved_files(const image_builder::BuiltImage& built, std::uint32_t stereo,
                                                   std::uint32_t multichannel, std::uint32_t tail) {
    std::vector<image_builder::BridgeFile> out = built.bridge_files;
    for (auto& f : out) {
        if (f.path == "/AUDIO/STEREO.DAT") f.first_lsn += stereo;
        if (f.path == "/AUDIO/MULTICH.DAT") f.first_lsn += multichannel;
        if (f.path == "/TAIL.DAT") f.first_lsn += tail;
    }
    return out;
}

// Writes the relaid disc's layout out next to the source and has it judged: the judges agree
// with our readers, and every file holds exactly what it held in the original image.
void judge_relaid(const Disc& relaid, const std::string& path, const std::vector<image_builder::BridgeFile>& expected,
                  bool multi_extent) {
    auto image = testsupport::layout_bytes(compile_layout(relaid));
    ASSERT_TRUE(image) << image.error();
    ASSERT_TRUE(platform::write_whole_file(path, image->data(), image->size()));
    bridgetest::judge_all(path, expected, multi_extent);
    const bridgetest::OurView before = our_view(file_bytes(relaid.source_path)), after = our_view(*image);
    ASSERT_EQ(bridgetest::sizes_of(after.iso), bridgetest::sizes_of(before.iso));
    for (const auto& [file, bytes] : before.iso) {
        if (file == kMasterFile) continue;
        EXPECT_TRUE(testsupport::same_bytes(after.iso.at(file), bytes)) << "ISO 9660 " << file;
        EXPECT_TRUE(testsupport::same_bytes(after.udf.at(file), before.udf.at(file))) << "UDF " << file;
    }
    const Disc reread = import_ok(path);
    ASSERT_FALSE(reread.is_not_recognised()) << reread.not_recognised_reason();
    expect_positions_agree(reread);
}

TEST(ReflowBridge, RelocatedImagesKeepEveryFileOnItsSectors) {
    for (std::uint32_t max_extent : {0u, 64u * 1024}) {
        SCOPED_TRACE(max_extent);
        auto b = testsupport::build_disc(bridge_spec(10, max_extent));
        const Disc source = import_ok(b->path);
        ASSERT_TRUE(source.tail);
        // 5 + 32 (Access List) + 2 + 4 + 9 = 52 declared sectors: the Track Text grows by 27.
        auto once = make_track_text_room(source, 0);
        ASSERT_TRUE(once) << once.error().message();
        ASSERT_TRUE(once->regions[0].as<regions::OwnedBytes>());
        ASSERT_TRUE(once->tail->as<regions::StreamedTail>());
        expect_positions_agree(*once);
        judge_relaid(*once, b->dir.file("once.iso"), moved_files(b->image, 27, 54, 54), max_extent != 0);

        // Then the second area, from the relaid model: the bridge is rewritten from the source
        // image again, for both growths.
        const std::uint32_t d = 32 - track_text_sectors(source.areas[1].toc1);
        auto twice = make_track_text_room(*once, 1);
        ASSERT_TRUE(twice) << twice.error().message();
        expect_positions_agree(*twice);
        judge_relaid(*twice, b->dir.file("twice.iso"), moved_files(b->image, 27, 54 + d, 54 + 2 * d), max_extent != 0);
    }
}

TEST(ReflowBridge, GapConsumptionLeavesTheBridgeAsItIs) {
    auto b = testsupport::build_disc(bridge_spec(40, 0));
    auto r = make_track_text_room(import_ok(b->path), 0);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->regions[0].is_untyped(RangeKind::PreMaster));
    EXPECT_TRUE(r->tail->is_untyped(RangeKind::Tail));
}

TEST(ReflowBridge, ANewTrackTextBlockRewritesTheBridgeToo) {
    ImageSpec spec = bridge_spec(0, 0);
    spec.areas[0] = testsupport::short_spec(2).areas[0];
    spec.areas[0].audio_period_frames = 1;
    spec.areas[0].track_text = false;
    auto b = testsupport::build_disc(spec);
    Disc d = import_ok(b->path);
    // A 3-sector block where the new text channel's Track Text goes, in both copies.
    for (auto* list : {&d.areas[0].toc1, &d.areas[0].toc2}) {
        auto text = TrackText::make_empty({CharSet::Value::Iso646}, 2, 3 * S);
        ASSERT_TRUE(text);
        list->push_back(Region::of<regions::TrackTextRecord>(*text));
        first<regions::AreaTocRecord>(*list)->track_text_ptr = 5;
    }
    auto r = relocate_then_relayout(d);
    ASSERT_TRUE(r) << r.error().message();
    auto image = testsupport::layout_bytes(compile_layout(*r));
    ASSERT_TRUE(image) << image.error();
    sacd::ByteSource out = sacd::ByteSource::memory(*image);
    auto check = sacd::fs::verify_transformed_output(out);
    EXPECT_TRUE(check) << check.error().display();
    const bridgetest::OurView before = our_view(file_bytes(b->path)), after = our_view(*image);
    for (const auto& [file, bytes] : before.udf) {
        if (file == kMasterFile) continue;
        EXPECT_TRUE(testsupport::same_bytes(after.udf.at(file), bytes)) << file;
    }
}

// ---- What the rewrite cannot map ------------------------------------------------------------------

const std::string kFailed =
    "transforming the disc's ISO9660/UDF bridge file system for the relocated audio failed: unrecognised file-system "
    "layout (refusing to guess): ";

// Byte offsets of the ISO 9660 root directory's records (the builder puts it at LSN 25).
std::vector<std::uint64_t> root_records(const Bytes& image) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t at = 25 * S; image[at] != 0; at += image[at]) out.push_back(at);
    return out;
}

std::uint64_t record_named(const Bytes& image, const std::string& id) {
    for (std::uint64_t at : root_records(image))
        if (std::string(image.begin() + static_cast<std::ptrdiff_t>(at + 33),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 33 + image[at + 32])) == id)
            return at;
    ADD_FAILURE() << "no record " << id;
    return 0;
}

void put_file(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(platform::write_whole_file(path, bytes.data(), bytes.size())); }

TEST(ReflowBridge, ADirectoryRecordIntoAGrownBlockIsRefused) {
    auto b = testsupport::build_disc(bridge_spec(10, 0));
    Bytes image = file_bytes(b->path);
    // /TAIL.DAT now names the first sector of the stereo TOC-1 Track Text, which grows.
    const std::uint32_t track_text = b->image.areas[0].toc1 + b->image.areas[0].track_text_ptr;
    const std::uint64_t rec = record_named(image, "TAIL.DAT;1");
    platform::write_u32_le(image.data() + rec + 2, track_text);
    platform::write_u32_be(image.data() + rec + 6, track_text);
    put_file(b->path, image);
    auto r = make_track_text_room(import_ok(b->path), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kFailed + "3c remap: old LSN " + std::to_string(track_text) +
                                       " falls inside a resized region (start " + std::to_string(track_text) +
                                       ", 2 sectors) - unexpected FS reference");
    EXPECT_EQ(file_bytes(b->path), image);
}

TEST(ReflowBridge, APartitionStartThatWouldMoveIsRefused) {
    // The UDF partition moved into the tail, which moves with the relocation: the file system's
    // blocks (FSD, directories, File Entries) copied there, the partition descriptors pointed at them.
    ImageSpec spec = bridge_spec(0, 0);
    spec.areas.pop_back();
    spec.areas[0].padding_after_block = 0;
    spec.tail_sectors = 14;
    auto b = testsupport::build_disc(spec);
    Bytes image = file_bytes(b->path);
    const std::uint64_t tail = b->image.size / S - spec.tail_sectors;
    const std::uint64_t moved = tail + 2;  // after /TAIL.DAT
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(bridgetest::kP * S), 9 * S,
                image.begin() + static_cast<std::ptrdiff_t>(moved * S));
    for (std::uint32_t seq : {bridgetest::kMainVds, bridgetest::kReserveVds}) {
        const std::uint64_t pd = (seq + bridgetest::kPd) * S;
        platform::write_u32_le(image.data() + pd + 188, static_cast<std::uint32_t>(moved));
        bridgetest::reseal(image, pd);
    }
    put_file(b->path, image);
    const Disc source = import_ok(b->path);
    const std::uint32_t delta = 79 - first<regions::AreaTocRecord>(source.areas[0].toc1)->toc_length;
    auto r = make_track_text_room(source, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kFailed + "3c: UDF partition start moved under relayout (" + std::to_string(moved) +
                                       " -> " + std::to_string(moved + 2 * delta) +
                                       "); partition-relative remap would use a stale base - refusing");
}

TEST(ReflowBridge, AnythingThatLooksLikeABridgeIsRewrittenOrRefused) {
    // "CD001" at sector 16 but no Primary Volume Descriptor, and no tail: a new Track Text block
    // must not move the audio under such a file system unnoticed.
    ImageSpec spec = testsupport::short_spec(2);
    spec.areas[0].audio_period_frames = 1;
    spec.areas[0].track_text = false;
    auto b = testsupport::build_disc(spec);
    testsupport::patch(b->path, 16 * S + 1, {'C', 'D', '0', '0', '1'});
    Disc d = import_ok(b->path);
    ASSERT_FALSE(d.tail);
    for (auto* list : {&d.areas[0].toc1, &d.areas[0].toc2}) {
        list->push_back(Region::of<regions::TrackTextRecord>(*TrackText::make_empty({CharSet::Value::Iso646}, 2, 3 * S)));
        first<regions::AreaTocRecord>(*list)->track_text_ptr = 5;
    }
    auto r = relocate_then_relayout(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kFailed + "logical sector 16 is not an ISO9660 Primary Volume Descriptor (type 1 / CD001)");
}

}  // namespace
