// Import of builder images of every shape, and of deliberately broken ones.
#include "sacd/disc.h"
#include "tests/sacd/built_disc.h"
#include "tests/support/disc_regions.h"
#include "tests/support/process.h"
#include "tools/image_builder/image_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace sacd;
using testsupport::import_ok;
using testsupport::short_spec;
using testsupport::total_size;
using image_builder::ImageSpec;

namespace {

// Collects each region's kind label so a whole layout can be compared in one expectation.
std::vector<std::string> labels(const std::vector<Region>& regions) {
    std::vector<std::string> out;
    for (const Region& r : regions) out.emplace_back(r.kind_label());
    return out;
}

}  // namespace

TEST(Import, StereoImagePartitionsExactly) {
    auto b = testsupport::build_disc(short_spec());
    Disc d = import_ok(b->path);
    ASSERT_FALSE(d.is_not_recognised());
    EXPECT_EQ(total_size(d), b->image.size);

    // The fixed master area: pre-master, three groups of TOC + 8 texts + manufacturer, mirror.
    ASSERT_EQ(d.regions.size(), 32u);
    EXPECT_EQ(d.regions[0].kind_label(), "pre-master");
    // 510 sectors of pre-master put the Master TOC at LSN 510.
    EXPECT_EQ(d.regions[0].size(), 510u * 2048);
    for (int g = 0; g < 3; ++g) {
        // Group g starts at index 1 + 10g: its TOC, then text slots 0..7 at 2 + 10g..9 + 10g, then
        // the manufacturer record at 10 + 10g.
        EXPECT_EQ(d.regions[1 + 10 * g].kind_label(), "master TOC (typed)");
        auto* t0 = d.regions[2 + 10 * g].as<regions::MasterTextRecord>();
        ASSERT_NE(t0, nullptr);
        EXPECT_EQ(t0->copy, g);
        EXPECT_EQ(t0->slot, 0);
        EXPECT_EQ(d.regions[10 + 10 * g].kind_label(), "SACD_Man");
    }
    EXPECT_EQ(d.regions[31].kind_label(), "master TOC mirror");
    // The mirror is 8192 bytes, four sectors.
    EXPECT_EQ(d.regions[31].size(), 8192u);

    ASSERT_EQ(d.areas.size(), 1u);
    const DiscArea& a = d.areas[0];
    const auto& built = b->image.areas[0];
    const std::vector<std::string> expected = {"area TOC (typed)", "SACDTRL1 (typed)", "SACDTRL2 (typed)",
                                               "SACD_IGL (typed)", "SACDTTxt (typed)"};
    EXPECT_EQ(labels(a.toc1), expected);
    EXPECT_EQ(labels(a.toc2), expected);
    EXPECT_TRUE(a.gap.empty());
    EXPECT_EQ(a.audio.source.offset, std::uint64_t{built.audio_start} * 2048);
    // audio_end is inclusive, hence the + 1 in the sector count.
    EXPECT_EQ(a.audio.size(), std::uint64_t{built.audio_end - built.audio_start + 1} * 2048);
    EXPECT_FALSE(d.tail);

    EXPECT_EQ(d.master_text_channel_count(), 1);
    ASSERT_NE(d.master_text(0), nullptr);
    // Only one text channel is declared, so channel 1 has no record.
    EXPECT_EQ(d.master_text(1), nullptr);
    EXPECT_EQ(*d.master_text(0)->read_field_decoded(MasterField::AlbumTitle, CharSet::Value::Iso646).clean_text(),
              "Harbour Lights");
    ASSERT_NE(a.trl1(), nullptr);
    EXPECT_EQ(a.trl1()->start_lsns, built.track_lsns);
    EXPECT_EQ(a.track_text()->read_entry_field_decoded(0, 1, TrackField::Title, CharSet::Value::Iso646).text,
              "Lantern Row");
    EXPECT_FALSE(d.all_text_empty());
    EXPECT_FALSE(needs_text_normalization(d.areas));
}

TEST(Import, TwoAreasSeveralChannelsListsGapsAndTail) {
    ImageSpec spec = testsupport::two_area_spec();
    auto b = testsupport::build_disc(spec);
    Disc d = import_ok(b->path);
    ASSERT_FALSE(d.is_not_recognised());
    EXPECT_EQ(total_size(d), b->image.size);
    // One region more than the stereo case: the 3-sector padding after the master area.
    ASSERT_EQ(d.regions.size(), 33u);
    EXPECT_EQ(d.regions[32].kind_label(), "area TOC padding");
    EXPECT_EQ(d.regions[32].size(), 3u * 2048);
    EXPECT_EQ(d.master_text_channel_count(), 2);
    EXPECT_EQ(*d.master_text(1)->read_field_decoded(MasterField::AlbumTitle, CharSet::Value::RisShiftJis).clean_text(),
              "港の灯り");

    ASSERT_EQ(d.areas.size(), 2u);
    // The Track Text runs up to the web link list; the list and the padding behind it are split
    // at the list pointer.
    const std::vector<std::string> stereo_toc = {"area TOC (typed)", "SACDTRL1 (typed)", "SACDTRL2 (typed)",
                                                 "SACD_IGL (typed)", "SACD_ACC",          "SACDTTxt (typed)",
                                                 "area TOC list"};
    // SACD_ACC carries no "(typed)" suffix: it is kept as a range, unlike the lists around it.
    EXPECT_EQ(labels(d.areas[0].toc1), stereo_toc);
    EXPECT_EQ(labels(d.areas[0].gap), std::vector<std::string>{"area TOC padding"});
    EXPECT_EQ(d.areas[0].gap[0].size(), 4u * 2048);
    // Plain padding is never typed: it carries no reason.
    EXPECT_EQ(d.areas[0].gap[0].as<regions::Untyped>()->reason, "");
    EXPECT_EQ(d.areas[0].toc1[6].as<regions::Untyped>()->reason, "");
    // SACD_ACC spans 32 sectors.
    EXPECT_EQ(d.areas[0].toc1[4].size(), 32u * 2048);
    EXPECT_EQ(d.areas[0].toc1[6].size(), 6u * 2048);  // four list sectors and two padding sectors
    EXPECT_EQ(d.areas[0].track_text()->read_entry_field_decoded(1, 0, TrackField::Title, CharSet::Value::RisShiftJis).text,
              "潮見表");
    EXPECT_TRUE(d.areas[1].area_toc()->multichannel);
    EXPECT_EQ(d.areas[1].area_toc()->channel_count, 6);
    // Sectors after the last area form the tail, here 7 sectors.
    ASSERT_TRUE(d.tail);
    EXPECT_EQ(d.tail->size(), 7u * 2048);
}

TEST(Import, NineDeclaredChannelsStillImport) {
    ImageSpec spec = short_spec(1);
    // More channels are declared than there are 8 text slots.
    spec.declared_text_channels = 9;
    spec.areas[0].track_text = false;
    auto b = testsupport::build_disc(spec);
    Disc d = import_ok(b->path);
    ASSERT_FALSE(d.is_not_recognised());
    EXPECT_EQ(d.master_text_channel_count(), 9);
    // Every slot 0..7 lies below the declared count, so all are typed and decoded.
    EXPECT_NE(d.master_text(7), nullptr);
}

// Every way an image fails to be partitioned gives the one-region shape, which keeps the reason.
TEST(Import, NotRecognisedShapesKeepTheirReason) {
    using image_builder::BuiltImage;
    using testsupport::patch;
    // Turns numbers into strings for reasons that depend on the built layout.
    auto s = [](std::uint64_t v) { return std::to_string(v); };
    struct Case {
        const char* name;
        std::function<void(ImageSpec&)> change;
        std::function<void(const std::string& path, const BuiltImage&)> damage;
        std::function<std::string(const BuiltImage&)> reason;
    };
    auto none = [](ImageSpec&) {};
    // Byte offset of the Master TOC at LSN 510.
    const std::uint64_t mtoc = 510 * 2048;
    const Case cases[] = {
        {"damaged primary master TOC, copies intact", [](ImageSpec& s) { s.defects.damage_primary_master_toc = true; },
         nullptr, [](const BuiltImage&) { return std::string("the Master TOC (LSN 510): missing SACDMTOC magic"); }},
        {"multichannel area before the stereo one",
         [](ImageSpec& s) {
             s.areas.push_back(testsupport::multichannel_of(s.areas[0], 6));
             s.defects.multichannel_first = true;
         },
         nullptr,
         [&](const BuiltImage& b) {
             return "the multichannel area's TOC-1 (LSN 544) does not lie after the stereo area's TOC-2 (LSN " +
                    s(b.areas[0].toc2) + ")";
         }},
        {"no area declared", none, [&](const std::string& p, const BuiltImage&) { patch(p, mtoc + 64, {0, 0, 0, 0}); },
         [](const BuiltImage&) { return std::string("the Master TOC declares no area"); }},
        {"TOC-1 inside the master area", none,
         [&](const std::string& p, const BuiltImage&) { patch(p, mtoc + 64, {0, 0, 0x02, 0x1C}); },
         [](const BuiltImage&) {
             return std::string("the stereo area's TOC-1 (LSN 540) lies before the end of the structures ahead of it "
                                "(LSN 544)");
         }},
        {"TOC-1 signature damaged", none,
         [&](const std::string& p, const BuiltImage& b) { patch(p, b.areas[0].toc1 * 2048ull, {'X'}); },
         [](const BuiltImage&) {
             return std::string("the stereo area's TOC-1 (LSN 544): missing TWOCHTOC/MULCHTOC magic");
         }},
        {"audio starting at TOC-1", none,
         [&](const std::string& p, const BuiltImage& b) { patch(p, b.areas[0].toc1 * 2048ull + 72, {0, 0, 0x02, 0x20}); },
         [&](const BuiltImage& b) {
             return "the stereo area's audio LSNs 544.." + s(b.areas[0].audio_end) +
                    " do not lie between its TOC-1 (LSN 544) and TOC-2 (LSN " + s(b.areas[0].toc2) + ")";
         }},
        {"multichannel TOC-1 past the end of the image", none,
         [&](const std::string& p, const BuiltImage&) { patch(p, mtoc + 72, {0, 0xFF, 0xFF, 0xFF}); },
         [](const BuiltImage&) { return std::string("the multichannel area's TOC-1 (LSN 16777215) cannot be read"); }},
    };
    // Each case builds a fresh image, so damage never carries over; the reason is built from that
    // image because it names LSNs of its layout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec spec = short_spec(1);
        c.change(spec);
        auto b = testsupport::build_disc(spec);
        if (c.damage) c.damage(b->path, b->image);
        Disc d = import_ok(b->path);
        EXPECT_TRUE(d.is_not_recognised());
        // A not-recognised disc is a single region covering the whole image.
        ASSERT_EQ(d.regions.size(), 1u);
        EXPECT_EQ(d.regions[0].size(), b->image.size);
        EXPECT_EQ(d.not_recognised_reason(), c.reason(b->image));
    }
}

TEST(Import, TruncatedInsideTheAudioIsNotRecognised) {
    auto b = testsupport::build_disc(short_spec(1));
    const auto& area = b->image.areas[0];
    // The cut is the middle of the audio range, rounded down to a sector boundary because the
    // division comes before the * 2048.
    const std::uint64_t cut = (std::uint64_t{area.audio_start} + area.audio_end) / 2 * 2048;
    ASSERT_TRUE(platform::File::open_read_write(b->path)->set_size(cut).ok());
    Disc d = import_ok(b->path);
    EXPECT_TRUE(d.is_not_recognised());
    EXPECT_EQ(d.regions[0].size(), cut);
    // The image ends before TOC-2, which is reported using the sector count of the cut image.
    EXPECT_EQ(d.not_recognised_reason(), "the stereo area's TOC-2 (LSN " + std::to_string(area.toc2) +
                                             ") lies at or beyond the end of the image (" + std::to_string(cut / 2048) +
                                             " sectors)");
}

TEST(Import, SizesAtTheRecognitionLimit) {
    testsupport::TempDir dir;
    // The master area is 544 sectors = 1114112 bytes; 1112064 is 543 sectors.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1112064, "the image (1112064 bytes) is smaller than the master area (1114112 bytes)"},
        {1114111, "the image size 1114111 is not a whole number of sectors"},
        {1116161, "the image size 1116161 is not a whole number of sectors"},
        // The smallest size passes recognition but has no area.
        {1114112, "the Master TOC declares no area"},
    };
    for (const auto& [size, reason] : cases) {
        std::string path = dir.file("f" + std::to_string(size));
        std::vector<std::uint8_t> bytes(size, 0);
        // Only the SACDMTOC magic is written at LSN 510; every other byte stays zero, so no area
        // pointer is set.
        std::copy_n("SACDMTOC", 8, bytes.begin() + 510 * 2048);
        ASSERT_TRUE(platform::write_whole_file(path, bytes.data(), bytes.size()).ok());
        Disc d = import_ok(path);
        EXPECT_TRUE(d.is_not_recognised()) << size;
        EXPECT_EQ(d.regions[0].size(), size);
        EXPECT_EQ(d.not_recognised_reason(), reason);
    }
}

// A record that does not parse stays an untyped range that says why; the disc is still read.
TEST(Import, UntypedRangesKeepTheirReason) {
    using image_builder::BuiltImage;
    using testsupport::patch;
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const BuiltImage&)> damage;
        std::function<const Region&(const Disc&)> region;
        const char* label;
        const char* reason;
    };
    const Case cases[] = {
        {"master TOC copy 2", [](const std::string& p, const BuiltImage&) { patch(p, 520 * 2048, {'X'}); },
         [](const Disc& d) -> const Region& { return d.regions[11]; }, "master TOC", "missing SACDMTOC magic"},
        {"TOC-2 Area TOC", [](const std::string& p, const BuiltImage& b) { patch(p, b.areas[0].toc2 * 2048ull, {'X'}); },
         [](const Disc& d) -> const Region& { return d.areas[0].toc2[0]; }, "area TOC",
         "missing TWOCHTOC/MULCHTOC magic"},
        {"list behind an untyped Area TOC",
         [](const std::string& p, const BuiltImage& b) { patch(p, b.areas[0].toc2 * 2048ull, {'X'}); },
         [](const Disc& d) -> const Region& { return d.areas[0].toc2[1]; }, "SACDTRL1",
         "its block's Area TOC is not typed"},
        {"Track Text entry off its 4-byte grid",
         [](const std::string& p, const BuiltImage& b) {
             // Track Text begins track_text_ptr sectors after TOC-1; writing 0x07FE at byte 8
             // gives a value that is not a multiple of 4.
             patch(p, (b.areas[0].toc1 + b.areas[0].track_text_ptr) * 2048ull + 8, {0x07, 0xFE});
         },
         [](const Disc& d) -> const Region& { return d.areas[0].toc1[4]; }, "SACDTTxt",
         "bad SACDTTxt entry for locale 0 track 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = testsupport::build_disc(short_spec(2));
        c.damage(b->path, b->image);
        Disc d = import_ok(b->path);
        // The reason is printed on failure to show why the whole disc was rejected.
        ASSERT_FALSE(d.is_not_recognised()) << d.not_recognised_reason();
        const Region& r = c.region(d);
        EXPECT_EQ(r.kind_label(), c.label);
        ASSERT_NE(r.as<regions::Untyped>(), nullptr);
        EXPECT_EQ(r.as<regions::Untyped>()->reason, c.reason);
    }
}

TEST(Import, UnknownListSignatureStaysUntypedAndSplitsAtListPointers) {
    ImageSpec spec = short_spec(2);
    spec.defects.unknown_list_after_trl2 = true;
    // A 16-byte web link list gives the area a list pointer to split at.
    spec.areas[0].weblink_list = image_builder::Bytes(16, 0);
    auto b = testsupport::build_disc(spec);
    Disc d = import_ok(b->path);
    ASSERT_FALSE(d.is_not_recognised());
    const auto& built = b->image.areas[0];
    // After TRL2 nothing is recognised: padding up to the list pointer, then the list (kind 12).
    EXPECT_EQ(labels(d.areas[0].toc1),
              (std::vector<std::string>{"area TOC (typed)", "SACDTRL1 (typed)", "SACDTRL2 (typed)", "area TOC padding",
                                        "area TOC list"}));
    // The padding runs from sector 3 of the block (after the Area TOC, TRL1 and TRL2) up to the
    // list, covering the sectors the Track Text would fill.
    EXPECT_EQ(d.areas[0].toc1[3].size(), std::uint64_t{built.track_text_ptr + built.track_text_sectors - 3} * 2048);
    EXPECT_EQ(d.areas[0].toc1[4].size(), 4u * 2048);
    EXPECT_EQ(d.areas[0].toc1[3].as<regions::Untyped>()->reason,
              "sector at LSN " + std::to_string(built.toc1 + 3) + " holds no known list signature");
    EXPECT_EQ(d.areas[0].toc1[4].as<regions::Untyped>()->reason, "");
}

TEST(Import, TrackTextLongerThan32SectorsStaysUntyped) {
    ImageSpec spec = short_spec(1);
    // The sectors behind the last list belong to the Track Text region: 32 + 2 = 34.
    spec.areas[0].track_text_sectors = 32;
    spec.areas[0].toc_padding_sectors = 2;
    auto b = testsupport::build_disc(spec);
    Disc d = import_ok(b->path);
    ASSERT_FALSE(d.is_not_recognised());
    EXPECT_EQ(d.areas[0].toc1.back().kind_label(), "SACDTTxt");
    EXPECT_EQ(d.areas[0].toc1.back().size(), 34u * 2048);
    EXPECT_EQ(d.areas[0].toc1.back().as<regions::Untyped>()->reason, "the range is 34 sectors, the list needs 1 to 32 sectors");

    // Without padding the range is exactly 32 sectors and parses.
    spec.areas[0].toc_padding_sectors = 0;
    auto b32 = testsupport::build_disc(spec);
    EXPECT_EQ(import_ok(b32->path).areas[0].toc1.back().kind_label(), "SACDTTxt (typed)");
}

TEST(Import, MissingFileIsAnIoError) {
    // A missing file yields an Io error with kind NotFound rather than a not-recognised disc.
    auto d = import_iso("/nonexistent/velmora/disc.iso");
    ASSERT_FALSE(d.ok());
    auto* io = std::get_if<SacdError::Io>(&d.error().value);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.kind, platform::IoError::Kind::NotFound);
}
