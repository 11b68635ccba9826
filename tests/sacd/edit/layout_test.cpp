// The layout of imported builder images: written out region by region it is the image again,
// its positions are the builder's, and it validates; models broken by hand in one way each
// report exactly that.
#include "sacd/edit/layout.h"
#include "sacd/edit/region_content.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/file.h"
#include "sacd/image.h"
#include "tests/sacd/built_disc.h"
#include "tests/sacd/edit/layout_bytes.h"
#include "tests/support/same_bytes.h"

using namespace sacd;
using namespace sacd::edit;
using image_builder::AreaSpec;
using image_builder::BuiltImage;
using image_builder::ImageSpec;
using image_builder::TextChannelSpec;
using testsupport::import_ok;
using testsupport::multichannel_of;
using testsupport::short_spec;
using testsupport::two_area_spec;

namespace {

// A named builder spec for the round-trip test; the spec is a function so every use builds a fresh
// ImageSpec that the loop can hand to build_disc.
struct Shape {
    const char* name;
    std::function<ImageSpec()> spec;
};

// The builder shapes the round-trip test walks, one layout feature each. Every shape must import,
// rebuild byte for byte and validate with no issues.
const Shape kShapes[] = {
    {"stereo", [] { return short_spec(); }},
    {"two areas with lists, gaps and a tail", two_area_spec},
    {"five-channel area only", [] {
         // Starts from short_spec(1) and swaps its only area for the five-channel version
         // multichannel_of makes of it.
         ImageSpec s = short_spec(1);
         s.areas[0] = multichannel_of(s.areas[0], 5);
         return s;
     }},
    {"nine declared channels, no Track Text", [] {
         ImageSpec s = short_spec(1);
         // Declares 9 text channels, one more than the eight-channel cap the Master Text slot
         // check names below, and drops the Track Text. The layout must still match the image and
         // validate.
         s.declared_text_channels = 9;
         s.areas[0].track_text = false;
         return s;
     }},
    {"unknown list after TRL2", [] {
         ImageSpec s = short_spec(2);
         s.defects.unknown_list_after_trl2 = true;
         // The unknown-list defect is paired with a 16-byte weblink list of zeros on the first
         // area.
         s.areas[0].weblink_list = image_builder::Bytes(16, 0);
         return s;
     }},
    {"34-sector Track Text left untyped", [] {
         ImageSpec s = short_spec(1);
         // 32 Track Text sectors plus 2 sectors of TOC padding give the 34 sectors the shape's
         // name refers to. The test expects that block to stay an untyped range that still writes
         // back unchanged.
         s.areas[0].track_text_sectors = 32;
         s.areas[0].toc_padding_sectors = 2;
         return s;
     }},
    {"two areas under an ISO 9660 / UDF bridge with files cut into extents", [] {
         ImageSpec s = two_area_spec();
         // The two-area spec placed under a bridge. The name says the bridge's files are cut into
         // extents, and the layout must carry them through unchanged.
         s.bridge = image_builder::BridgeSpec{2, 8192};
         return s;
     }},
    {"DST-coded stereo area", [] {
         ImageSpec s = short_spec(2);
         // Frame format 0 is the setting this shape's name calls DST-coded. Only the first area is
         // changed.
         s.areas[0].frame_format = 0;
         return s;
     }},
};

// The image rebuilt from a layout, each region where region_lsns says.
Bytes write_out(const Layout& layout) {
    // On failure the error text is reported through EXPECT_TRUE and an empty image is returned.
    // The byte comparison then fails for this shape, and the other shapes still run.
    auto bytes = testsupport::layout_bytes(layout);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
    return bytes ? std::move(bytes).value() : Bytes{};
}

// Same pattern as write_out: a read failure is recorded and an empty buffer is returned, so the
// comparison fails instead of the test stopping.
Bytes file_bytes(const std::string& path) {
    auto bytes = platform::read_whole_file(path);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? std::move(bytes).value() : Bytes{};
}

}  // namespace

// For each shape: build, import, compile the layout, write it out and compare with the built file,
// then check that every area's parts sit at the LSNs the builder reports.
TEST(Layout, EveryBuilderShapeRebuildsItsImageAndValidates) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        auto b = testsupport::build_disc(shape.spec());
        // import_ok gives the Disc model of the built file. A refused disc is caught on the next
        // line.
        const Disc disc = import_ok(b->path);
        // ASSERT returns from the whole TEST body, so a shape the import refuses also skips the
        // shapes after it.
        ASSERT_FALSE(disc.is_not_recognised()) << disc.not_recognised_reason();
        // compile_layout turns the model into an ordered list of regions plus per-area region
        // indices. Its source_path must name the imported file, because layout_bytes reads unheld
        // bytes from there.
        const Layout layout = compile_layout(disc);
        EXPECT_EQ(layout.source_path, b->path);
        EXPECT_TRUE(testsupport::same_bytes(write_out(layout), file_bytes(b->path)));
        // An image taken straight from the builder must give no issues at all. Each issue would
        // appear as one string.
        EXPECT_EQ(validate_layout(layout.regions), std::vector<std::string>{});

        // The areas sit where the builder put them, and each part is where its indices say.
        const std::vector<std::uint64_t> lsns = region_lsns(layout.regions);
        // ASSERT, not EXPECT, because the loop below indexes b->image.areas with the layout's area
        // count.
        ASSERT_EQ(layout.areas.size(), b->image.areas.size());
        for (std::size_t a = 0; a < layout.areas.size(); ++a) {
            const AreaIndices& at = layout.areas[a];
            const image_builder::BuiltArea& built = b->image.areas[a];
            // at.toc1, at.audio and the others are indices into layout.regions, and lsns maps each
            // index to the sector where that region starts.
            EXPECT_EQ(lsns[at.toc1], built.toc1);
            EXPECT_EQ(lsns[at.audio], built.audio_start);
            EXPECT_EQ(layout.regions[at.audio].kind_label(), "audio");
            EXPECT_EQ(lsns[at.toc2], built.toc2);
            // The gap region starts one sector after audio_end, so the builder's audio_end is the
            // last audio sector, inclusive.
            EXPECT_EQ(lsns[at.gap], built.audio_end + 1);
            // at.end is one past the last TOC-2 region, so end minus toc2 counts the TOC-2
            // regions. That count must equal the number of regions the disc model holds for that
            // area's TOC-2.
            EXPECT_EQ(at.end - at.toc2, disc.areas[a].toc2.size());
        }
        // An imported range's source is where it lies: source ranges and positions agree.
        for (std::size_t i = 0; i < layout.regions.size(); ++i)
            if (auto source = layout.regions[i].source()) {
                // Nothing was moved, so every byte read from the source lands at the same offset
                // in the output. Example: a region at LSN 20 with a source range must have source
                // offset 20 × kSectorSize.
                EXPECT_EQ(source->offset, lsns[i] * kSectorSize) << i;
            }
    }
}

// The disc import refuses is one whole-file range; its layout is still the image.
TEST(Layout, RefusedMultichannelFirstImageIsOneWholeFileRange) {
    // A stereo area plus a six-channel copy of it, with the builder defect that puts the
    // multichannel area first. The expected reason below shows import refuses that order.
    ImageSpec spec = short_spec(1);
    spec.areas.push_back(multichannel_of(spec.areas[0], 6));
    spec.defects.multichannel_first = true;
    auto b = testsupport::build_disc(spec);
    const Disc disc = import_ok(b->path);
    // The reason quotes LSN 544 as a literal and takes the stereo TOC-2 LSN from the builder, so
    // only the latter follows spec changes.
    ASSERT_TRUE(disc.is_not_recognised());
    EXPECT_EQ(disc.not_recognised_reason(),
              "the multichannel area's TOC-1 (LSN 544) does not lie after the stereo area's TOC-2 (LSN " +
                  std::to_string(b->image.areas[0].toc2) + ")");
    // A refused disc compiles to a single "whole file" region with no area indices. Writing it out
    // is just copying the file, and validate_layout has nothing to cross-check.
    const Layout layout = compile_layout(disc);
    ASSERT_EQ(layout.regions.size(), 1u);
    EXPECT_EQ(layout.regions[0].kind_label(), "whole file");
    EXPECT_TRUE(layout.areas.empty());
    EXPECT_TRUE(testsupport::same_bytes(write_out(layout), file_bytes(b->path)));
    EXPECT_EQ(validate_layout(layout.regions), std::vector<std::string>{});
}

TEST(Layout, RegionContentOfEngineRegions) {
    // Owned bytes are all held, so region_content returns them as held and has no source range to
    // read.
    const Bytes owned(4096, 0x5A);
    auto o = region_content(Region{regions::OwnedBytes{owned, RangeKind::AccessList}});
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->held, owned);
    EXPECT_FALSE(o->from_source);

    // A streamed tail holds 2048 bytes and then reads 8192 bytes from source offset 40960. Its
    // size counts both parts: 2048 + 8192 = 10240.
    auto t = region_content(Region{regions::StreamedTail{Bytes(2048, 1), SourceRange{40960, 8192}}});
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->held, Bytes(2048, 1));
    EXPECT_EQ(t->from_source, (SourceRange{40960, 8192}));
    const Region tail{regions::StreamedTail{Bytes(2048, 1), SourceRange{40960, 8192}}};
    EXPECT_EQ(tail.size(), 2048u + 8192u);

    // A record that cannot be emitted gives its emitter's error.
    Trl1 broken = Trl1::make({1, 2}, {1});
    auto e = region_content(Region{regions::Trl1Record{broken}});
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message(), broken.emit().error().message());
}

// ---- validate_layout on models broken by hand ----

namespace {

// An imported disc's layout, with the builder's placement, kept for the whole suite.
struct Base {
    // Kept next to the layout so the built disc whose path the layout names lives as long as the
    // cached layout does.
    std::unique_ptr<testsupport::BuiltDisc> built;
    Layout layout;
};

// Both bases are function-local statics, built on the first call whichever flag is passed, then
// shared by every broken case. Callers copy the layout before changing it.
const Base& base(bool two_areas) {
    static const auto make = [](ImageSpec spec) {
        Base b;
        b.built = testsupport::build_disc(spec);
        b.layout = compile_layout(import_ok(b.built->path));
        return b;
    };
    // short_spec(2) gives the single stereo area whose track lists hold 2 entries, the track_count
    // the expected messages below quote.
    static const Base stereo = make(short_spec(2));
    static const Base both = make(two_area_spec());
    return two_areas ? both : stereo;
}

// The record of the typed region at index i.
template <class T>
auto& record_at(Layout& l, std::size_t i) {
    // EXPECT rather than ASSERT, since ASSERT cannot return a reference. The failure message names
    // the region's actual kind.
    auto* r = l.regions[i].as<T>();
    EXPECT_NE(r, nullptr) << "region " << i << " is " << l.regions[i].kind_label();
    return r->record;
}

// The n-th region of a typed kind in the layout.
template <class T>
std::size_t nth(const Layout& l, std::size_t n) {
    // n is decremented only on regions of kind T, so the match returns the n-th such region
    // counting from 0. Example: with n = 1, the first match turns n into 0 and the second match
    // returns.
    for (std::size_t i = 0; i < l.regions.size(); ++i)
        if (l.regions[i].as<T>() && n-- == 0) return i;
    // With no match the failure is recorded and index 0 is returned, so the case goes on and fails
    // on its comparison.
    ADD_FAILURE() << "no such region";
    return 0;
}

// Short alias that keeps the expected-message concatenations readable.
std::string s(std::uint64_t v) { return std::to_string(v); }

using Mutate = std::function<void(Layout&)>;
using Expect = std::function<std::vector<std::string>(const Layout& broken, const BuiltImage&)>;

// One hand-made defect. mutate changes a copy of the base layout; expect builds the exact issue
// list, in validate_layout's order, from the broken layout and the builder's recorded positions.
struct BrokenCase {
    const char* name;
    bool two_areas;
    Mutate mutate;
    Expect expect;
};

// The code takes region 1 as the primary Master TOC; record_at reports it if that region has
// another kind.
MasterToc& primary(Layout& l) { return record_at<regions::MasterTocRecord>(l, 1); }
// AreaToc records appear in region order. In the two-area base, 0 and 1 are area 0's TOC-1 and
// TOC-2, and 2 and 3 are area 1's, as the region numbers in the messages below show.
AreaToc& area_toc(Layout& l, std::size_t n) { return record_at<regions::AreaTocRecord>(l, nth<regions::AreaTocRecord>(l, n)); }
std::size_t area_toc_index(const Layout& l, std::size_t n) { return nth<regions::AreaTocRecord>(l, n); }

// Message tails that validate_layout appends. They must match its text character for character,
// since whole strings are compared.
const std::string kTocEqual = " (spec §2.2.6.1: TOC-1 == TOC-2)";
const std::string kTextChannels =
    " text_channels disagree (spec §2.2.6.1 requires byte-identical Area TOC-1 / Area TOC-2 - locale edits must run "
    "sync_toc_2_area_toc_from_primary)";
const std::string kTrackTextBytes =
    " emit bytes disagree (spec §2.2.6.1 requires byte-identical Area TOC-1 / Area TOC-2; §3.2.6 Fig 3-43 "
    "channel-major position table - locale edits must run sync_toc_2_track_text_from_primary)";
const std::string kNoOwner =
    " has no typed owning AreaToc (either it appears before any AreaToc, or the owning AreaToc is opaque / "
    "unparseable) - cannot cross-check N_Tracks";
const std::string kMissingCopy = " is missing - cannot prove spec §3.1.1 byte-identity across the three copies";

// Structural sectors of the stereo builder block: Area TOC, TRL1, TRL2, two ISRC sectors, the
// Track Text.
std::uint64_t structural(const BuiltImage& b) { return 5 + b.areas[0].track_text_sectors; }

// Each case changes one field, or a linked set of fields, and lists every issue that change
// causes.
const BrokenCase kBroken[] = {
    {"Master TOC names the wrong TOC-1 LSN", false,
     [](Layout& l) { primary(l).stereo_toc1_lsn += 1; },
     [](const Layout&, const BuiltImage& b) {
         // TOC-1 is moved by one sector in the Master TOC only. The message calls the stereo entry
         // area_1 and compares it with area TOC region 0.
         return std::vector<std::string>{"master_toc.area_1_toc_1_start = " + s(b.areas[0].toc1 + 1) +
                                         " but area TOC region 0 is at LSN " + s(b.areas[0].toc1)};
     }},
    {"Master TOC declares a multichannel area the image lacks", false,
     [](Layout& l) {
         // A stereo-only disc given multichannel entries. Each start reports a missing area TOC
         // region (2 and 3); the length of 9 gives no issue of its own.
         primary(l).multichannel_toc1_lsn = 5000;
         primary(l).multichannel_toc2_lsn = 6000;
         primary(l).multichannel_toc_length = 9;
     },
     [](const Layout&, const BuiltImage&) {
         return std::vector<std::string>{
             "master_toc.area_2_toc_1_start = 5000 but the image has no area TOC region 2",
             "master_toc.area_2_toc_2_start = 6000 but the image has no area TOC region 3"};
     }},
    {"multichannel entry checked against the second area's regions", true,
     [](Layout& l) { primary(l).multichannel_toc2_lsn -= 1; },
     [](const Layout&, const BuiltImage& b) {
         // In the two-area base the multichannel TOC-2 start is checked against area TOC region 3,
         // the second area's TOC-2.
         return std::vector<std::string>{"master_toc.area_2_toc_2_start = " + s(b.areas[1].toc2 - 1) +
                                         " but area TOC region 3 is at LSN " + s(b.areas[1].toc2)};
     }},
    {"Master TOC length below the block's structures", false,
     [](Layout& l) { primary(l).stereo_toc_length = 3; },
     [](const Layout&, const BuiltImage& b) {
         // A length of 3 is below the 5 + Track Text structural sectors, and it also differs from
         // the Area_TOC_Length that TOC-1 records, so two issues follow.
         return std::vector<std::string>{
             "master_toc.area_1_toc_size = 3 but area TOC block 0 has " + s(structural(b)) +
                 " recognized structural sectors (overflows Area_TOC_Length)",
             "master_toc.area_1_toc_size = 3 but area TOC-1 block 0 records Area_TOC_Length = " +
                 s(b.areas[0].toc_length)};
     }},
    // One changed field trips checks 1, 2 and 3, reported in that order.
    {"TOC-1 length below its structures", false,
     [](Layout& l) { area_toc(l, 0).toc_length = 3; },
     [](const Layout&, const BuiltImage& b) {
         // Only TOC-1 changes, so the Master TOC, the TOC-2 mirror and the structural count each
         // disagree with it.
         const std::string length = s(b.areas[0].toc_length);
         return std::vector<std::string>{
             "master_toc.area_1_toc_size = " + length + " but area TOC-1 block 0 records Area_TOC_Length = 3",
             "area TOC-1 (region 0) records Area_TOC_Length = 3 but its TOC-2 mirror (region 1) records " + length +
                 kTocEqual,
             "area_toc.size (Area_TOC_Length) = 3 but its TOC block has " + s(structural(b)) +
                 " recognized structural sectors (overflows the declared length)"};
     }},
    {"second area's TOC-2 length differs", true,
     [](Layout& l) { area_toc(l, 3).toc_length += 1; },
     [](const Layout&, const BuiltImage& b) {
         // Only the mirror check fires, because the Master TOC length is compared with TOC-1,
         // which is left as built.
         const std::string length = s(b.areas[1].toc_length);
         return std::vector<std::string>{"area TOC-1 (region 2) records Area_TOC_Length = " + length +
                                         " but its TOC-2 mirror (region 3) records " + s(b.areas[1].toc_length + 1) +
                                         kTocEqual};
     }},
    {"declared length longer than the gap to the audio", false,
     [](Layout& l) {
         // All three lengths rise together, so they still agree with each other, and only the gap
         // check fires: length + 1 sectors no longer fit before the audio.
         primary(l).stereo_toc_length += 1;
         area_toc(l, 0).toc_length += 1;
         area_toc(l, 1).toc_length += 1;
     },
     [](const Layout&, const BuiltImage& b) {
         return std::vector<std::string>{"area_toc.size (Area_TOC_Length) = " + s(b.areas[0].toc_length + 1) +
                                         " but only " + s(b.areas[0].toc_length) +
                                         " sectors separate the Area TOC from its audio at LSN " +
                                         s(b.areas[0].audio_start)};
     }},
    {"track_start and track_end off the audio", false,
     [](Layout& l) {
         // Both audio bounds move inward by one; each is reported against the audio region's
         // actual start or inclusive end.
         area_toc(l, 0).audio_lsn_start += 1;
         area_toc(l, 0).audio_lsn_end -= 1;
     },
     [](const Layout&, const BuiltImage& b) {
         return std::vector<std::string>{
             "area_toc.track_start = " + s(b.areas[0].audio_start + 1) + " but the area's audio region is at LSN " +
                 s(b.areas[0].audio_start),
             "area_toc.track_end = " + s(b.areas[0].audio_end - 1) + " but the area's audio region ends at LSN " +
                 s(b.areas[0].audio_end)};
     }},
    {"loudspeaker configuration and channel count disagree", true,
     [](Layout& l) {
         // Only the TOC-1 records change. Region 0 is the stereo area and region 2 is the area the
         // message names FivePointOne.
         area_toc(l, 0).channel_count = 6;
         area_toc(l, 2).channel_count = 5;
     },
     [](const Layout& l, const BuiltImage&) {
         return std::vector<std::string>{
             "area_toc at region index " + s(area_toc_index(l, 0)) +
                 ": Loudspeaker_Config = Stereo requires channel_count = 2 but channel_count is 6",
             "area_toc at region index " + s(area_toc_index(l, 2)) +
                 ": Loudspeaker_Config = FivePointOne requires channel_count = 6 but channel_count is 5"};
     }},
    {"Track List 1 holds one entry too many", false,
     [](Layout& l) {
         // A zero entry added to both arrays of the first Trl1 makes 3 entries against track_count
         // 2 and against Trl2's 2.
         Trl1& t = record_at<regions::Trl1Record>(l, nth<regions::Trl1Record>(l, 0));
         t.start_lsns.push_back(0);
         t.lengths.push_back(0);
     },
     [](const Layout& l, const BuiltImage&) {
         const std::size_t i = nth<regions::Trl1Record>(l, 0), j = nth<regions::Trl2Record>(l, 0);
         return std::vector<std::string>{
             "Trl1 at region index " + s(i) + " holds 3 entries but the owning area TOC's track_count is 2",
             "Trl1 N_Tracks (3) and Trl2 N_Tracks (2) disagree within the same area (Trl1 at region index " + s(i) +
                 ", Trl2 at region index " + s(j) + ")"};
     }},
    {"Track List 2 holds one entry too few", false,
     [](Layout& l) {
         // The second Trl2 of the one-area base is its TOC-2 copy; it drops to 1 entry, so the
         // paired check reports the second Trl1.
         Trl2& t = record_at<regions::Trl2Record>(l, nth<regions::Trl2Record>(l, 1));
         t.starts.pop_back();
         t.durations.pop_back();
     },
     [](const Layout& l, const BuiltImage&) {
         const std::size_t i = nth<regions::Trl1Record>(l, 1), j = nth<regions::Trl2Record>(l, 1);
         return std::vector<std::string>{
             "Trl2 at region index " + s(j) + " holds 1 entries but the owning area TOC's track_count is 2",
             "Trl1 N_Tracks (2) and Trl2 N_Tracks (1) disagree within the same area (Trl1 at region index " + s(i) +
                 ", Trl2 at region index " + s(j) + ")"};
     }},
    {"ISRC and genre list arrays of different lengths", false,
     [](Layout& l) { record_at<regions::IglRecord>(l, nth<regions::IglRecord>(l, 0)).isrcs.emplace_back(); },
     [](const Layout& l, const BuiltImage&) {
         // One extra ISRC gives 3 against track_count 2, and also 3 against the 2 genre codes.
         const std::string at = "Igl at region index " + s(nth<regions::IglRecord>(l, 0));
         return std::vector<std::string>{
             at + " holds 3 ISRC entries but the owning area TOC's track_count is 2",
             at + " has 3 ISRC entries but 2 Genre_Code entries - the two arrays must be the same length"};
     }},
    {"ISRC and genre list short of genre codes", false,
     [](Layout& l) { record_at<regions::IglRecord>(l, nth<regions::IglRecord>(l, 0)).genres.pop_back(); },
     [](const Layout& l, const BuiltImage&) {
         // Removing a genre code leaves 1 genre code against track_count 2 and against the 2
         // ISRCs.
         const std::string at = "Igl at region index " + s(nth<regions::IglRecord>(l, 0));
         return std::vector<std::string>{
             at + " holds 1 Genre_Code entries but the owning area TOC's track_count is 2",
             at + " has 2 ISRC entries but 1 Genre_Code entries - the two arrays must be the same length"};
     }},
    {"Track Text of another track count, which cannot be emitted either", false,
     [](Layout& l) { record_at<regions::TrackTextRecord>(l, nth<regions::TrackTextRecord>(l, 0)).track_count = 3; },
     [](const Layout& l, const BuiltImage&) {
         // The expected emit message is taken from the record's own emitter. "?" is used only if
         // emit unexpectedly succeeds, and then the comparison fails.
         const std::size_t i = nth<regions::TrackTextRecord>(l, 0);
         const auto emitted = l.regions[i].as<regions::TrackTextRecord>()->record.emit();
         return std::vector<std::string>{
             "TrackText at region index " + s(i) + " holds 3 position-table slots but the owning area TOC's "
             "track_count is 2",
             "TrackText area 0 TOC-1 (region index " + s(area_toc_index(l, 0)) +
                 ") emit failed: " + (emitted ? std::string("?") : emitted.error().message())};
     }},
    {"untyped Area TOC in front of typed lists", false,
     [](Layout& l) {
         // Area 0's TOC-1 becomes an untyped sector at the same place, so the four typed lists
         // that follow it have no typed owner to check their track counts against.
         const std::size_t k = area_toc_index(l, 0);
         l.regions[k] = Region::untyped(lsn_offset(region_lsns(l.regions)[k]), kSectorSize, RangeKind::AreaToc);
     },
     [](const Layout& l, const BuiltImage&) {
         const std::size_t first = l.areas[0].toc1;
         // Expects the lists right after TOC-1 in the order Trl1, Trl2, Igl, Track Text.
         return std::vector<std::string>{"Trl1 at region index " + s(first + 1) + kNoOwner,
                                         "Trl2 at region index " + s(first + 2) + kNoOwner,
                                         "Igl at region index " + s(first + 3) + kNoOwner,
                                         "TrackText at region index " + s(first + 4) + kNoOwner};
     }},
    {"TOC-2 keeps the old text channels", false,
     [](Layout& l) { area_toc(l, 1).text_channels[0] = 2; },
     [](const Layout& l, const BuiltImage&) {
         // Only the TOC-2 copy's first text channel entry changes, so TOC-1 and TOC-2 disagree on
         // text_channels.
         return std::vector<std::string>{"AreaToc area 0: TOC-1 (region index " + s(area_toc_index(l, 0)) +
                                         ") and TOC-2 mirror (region index " + s(area_toc_index(l, 1)) + ")" +
                                         kTextChannels};
     }},
    {"TOC-2 Track Text differs from TOC-1", true,
     [](Layout& l) {
         // The fourth TrackText region is area 1's TOC-2 copy. Clearing channel 0 track 0 there
         // makes its emitted bytes differ from TOC-1.
         auto& tt = record_at<regions::TrackTextRecord>(l, nth<regions::TrackTextRecord>(l, 3));
         ASSERT_TRUE(tt.replace_entry(0, 0, std::nullopt).ok());
     },
     [](const Layout& l, const BuiltImage&) {
         return std::vector<std::string>{"TrackText area 1: TOC-1 (region index " + s(area_toc_index(l, 2)) +
                                         ") and TOC-2 mirror (region index " + s(area_toc_index(l, 3)) + ")" +
                                         kTrackTextBytes};
     }},
    {"Master Text typed in the primary only", false,
     [](Layout& l) {
         // The Master Text copies sit 10 regions apart from region 2, so copies 1 and 2 of channel
         // 0 are regions 12 and 22. Each becomes an untyped sector at its own LSN.
         for (std::uint8_t copy : {1, 2}) {
             const std::size_t i = 2 + 10u * copy;
             l.regions[i] = Region::untyped(lsn_offset(master_text_lsn(copy, 0)), kSectorSize, RangeKind::MasterText);
         }
     },
     [](const Layout&, const BuiltImage&) {
         return std::vector<std::string>{
             "MasterText channel 0 has Primary (LSN 511..518) typed but copy Mirror1 (LSN 521..528) (LSN 521)" +
                 kMissingCopy,
             "MasterText channel 0 has Primary (LSN 511..518) typed but copy Mirror2 (LSN 531..538) (LSN 531)" +
                 kMissingCopy};
     }},
    {"Master Text slot out of range", false,
     [](Layout& l) { l.regions[9].as<regions::MasterTextRecord>()->slot = 8; },
     [](const Layout&, const BuiltImage&) {
         return std::vector<std::string>{
             "Region::MasterText carries out-of-range channel = 8 (spec §3.1.1 caps N_Text_Channels at 8)",
             "MasterText channel 7 has Mirror1 (LSN 521..528) typed but copy Primary (LSN 511..518) (LSN 518)" +
                 kMissingCopy};
     }},
    {"stale Master Text mirror, and one that cannot be emitted", true,
     [](Layout& l) {
         // Region 22 is Mirror2 of channel 0. A new album title there leaves it stale against the
         // primary.
         ASSERT_TRUE(record_at<regions::MasterTextRecord>(l, 22)
                         .set_field(MasterField::AlbumTitle, "Low Water", CharSet::Value::Iso646)
                         .ok());
         // Region 13 is copy 1 of channel 1. Resizing its data to 1999 bytes makes it impossible
         // to emit.
         record_at<regions::MasterTextRecord>(l, 13).data.resize(1999);
     },
     [](const Layout& l, const BuiltImage&) {
         // The emit error is taken from the record itself, as in the Track Text case.
         const auto emitted = l.regions[13].as<regions::MasterTextRecord>()->record.emit();
         return std::vector<std::string>{
             "MasterText channel 0: Primary (LSN 511) and Mirror2 (LSN 531) disagree (spec §3.1.1 requires "
             "byte-identical copies) - sync_full_master_text_block_from_primary did not run or left a stale mirror",
             "MasterText channel 1 copy 1 failed to emit: " + (emitted ? std::string("?") : emitted.error().message())};
     }},
};

}  // namespace

// Vector equality checks both the exact set of issues and their order. A case that adds, drops or
// reorders an issue fails.
TEST(ValidateLayout, EachBrokenModelReportsExactlyItsIssues) {
    for (const BrokenCase& c : kBroken) {
        SCOPED_TRACE(c.name);
        const Base& b = base(c.two_areas);
        // A copy, so the cached base stays intact for the cases that follow.
        Layout broken = b.layout;
        c.mutate(broken);
        EXPECT_EQ(validate_layout(broken.regions), c.expect(broken, b.built->image));
    }
}
