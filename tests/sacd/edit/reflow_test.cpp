// Growing Track Text and laying the disc out anew, on builder images without a bridge file
// system: where the room comes from, that every stored address follows the regions, that the
// moved image carries the same audio, and every refusal.
#include "sacd/edit/reflow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/bytes.h"
#include "platform/file.h"
#include "sacd/edit/layout.h"
#include "tests/sacd/edit/layout_bytes.h"
#include "tests/sacd/edit/reflow_fixtures.h"
#include "tests/support/same_bytes.h"

namespace {

using namespace reflowtest;
using testsupport::import_ok;
using testsupport::multichannel_of;

// Returns the grown disc; when the growth fails it records a non-fatal failure carrying the error
// message and hands back the input unchanged, so the test's later expectations still run against a
// model.
Disc grown(const Disc& d, std::uint8_t area) {
    auto r = make_track_text_room(d, area);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? std::move(r).value() : d;
}

// Turns a result into one string, "success" or the error message, so an EXPECT_EQ on it prints
// which case happened.
std::string message_of(const platform::Result<Disc, ReflowError>& r) { return r ? "success" : r.error().message(); }

// ---- Growing --------------------------------------------------------------------------------------

TEST(Reflow, GapConsumptionMovesNothing) {
    // 40 padding sectors after both stereo blocks, enough for the 30 the Track Text needs, so the
    // growth can be met from the padding alone; a plain multichannel area follows.
    auto b = testsupport::build_disc(roomy_spec(40, 40, true));
    const Disc before = import_ok(b->path);
    // The eight are the Area TOC, TRL1, TRL2 and IGL (the five fixed sectors start at the Area
    // TOC), the 2-sector Track Text, the web link and playlist lists, and the padding.
    ASSERT_EQ(before.areas[0].toc1.size(), 8u);  // Area TOC, TRL1, TRL2, IGL, Track Text, two lists, padding
    const Disc after = grown(before, 0);

    // The Track Text takes 30 sectors of each padding: 2 + 30 = 32, and Area_TOC_Length 20 + 30.
    for (const auto* list : {&after.areas[0].toc1, &after.areas[0].toc2}) {
        EXPECT_EQ(track_text_sectors(*list), 32u);
        // 40 padding sectors less the 30 taken leaves 10 in each copy.
        EXPECT_EQ(padding_sectors(*list), 10u);
        const AreaToc* toc = first<regions::AreaTocRecord>(*list);
        EXPECT_EQ(toc->toc_length, 50u);
        // The Track Text still starts right after the five fixed sectors; only the pointers behind
        // it move.
        EXPECT_EQ(toc->track_text_ptr, 5u);
        // The web link list sat at 5 + 2 = 7 and the playlists at 7 + 4 = 11; both move by the 30
        // sectors the Track Text gained.
        EXPECT_EQ(toc->track_weblink_list_ptr, 7u + 30);
        EXPECT_EQ(toc->set_of_playlists_ptr, 11u + 30);
    }
    // The Master TOC's stereo length is kept equal to the Area TOC's new length.
    EXPECT_EQ(after.master_toc()->stereo_toc_length, 50u);
    // No LSN changed: same Master TOC addresses, audio and track starts; the image keeps its size.
    const image_builder::BuiltImage& built = b->image;
    EXPECT_EQ(after.master_toc()->stereo_toc1_lsn, built.areas[0].toc1);
    EXPECT_EQ(after.master_toc()->stereo_toc2_lsn, built.areas[0].toc2);
    EXPECT_EQ(after.master_toc()->multichannel_toc1_lsn, built.areas[1].toc1);
    for (std::size_t a = 0; a < 2; ++a) {
        // Audio and track start addresses equal the builder's, so nothing behind the blocks moved.
        EXPECT_EQ(first<regions::AreaTocRecord>(after.areas[a].toc1)->audio_lsn_start, built.areas[a].audio_start);
        EXPECT_EQ(track_starts(after.areas[a]), built.areas[a].track_lsns);
    }
    expect_positions_agree(after);
    const Layout layout = compile_layout(after);
    // The last region's end equals the built image's size: the growth added no sectors to the
    // image.
    EXPECT_EQ(region_lsns(layout.regions).back() * S + layout.regions.back().size(), built.size);
    // The input model is left alone.
    EXPECT_EQ(track_text_sectors(before.areas[0].toc1), 2u);
}

// Here the TOC-2 padding is too short, so the growth has to move everything behind the grown
// blocks instead of taking padding.
TEST(Reflow, RelocationShiftsAudioToc2AndLaterAreasByTheGrownSectors) {
    // Only 10 sectors of TOC-2 padding: the 30 sectors cannot come from the gap.
    auto b = testsupport::build_disc(roomy_spec(40, 10, true));
    const Disc before = import_ok(b->path);
    const Disc after = grown(before, 0);
    const image_builder::BuiltImage& built = b->image;

    for (const auto* list : {&after.areas[0].toc1, &after.areas[0].toc2}) {
        EXPECT_EQ(track_text_sectors(*list), 32u);
        EXPECT_EQ(first<regions::AreaTocRecord>(*list)->toc_length, 50u);
    }
    // Both paddings keep their size: the room comes from moving what follows, not from the gap.
    EXPECT_EQ(padding_sectors(after.areas[0].toc1), 40u);
    EXPECT_EQ(padding_sectors(after.areas[0].toc2), 10u);
    const MasterToc& m = *after.master_toc();
    EXPECT_EQ(m.stereo_toc1_lsn, built.areas[0].toc1);
    // TOC-2 lies behind the grown TOC-1 block and the audio, so it moves 30; the multichannel area
    // lies behind both grown stereo copies and moves 30 + 30 = 60.
    EXPECT_EQ(m.stereo_toc2_lsn, built.areas[0].toc2 + 30);
    EXPECT_EQ(m.multichannel_toc1_lsn, built.areas[1].toc1 + 60);
    EXPECT_EQ(m.multichannel_toc2_lsn, built.areas[1].toc2 + 60);
    // The multichannel area itself did not grow, so its declared length stays the builder's.
    EXPECT_EQ(m.multichannel_toc_length, built.areas[1].toc_length);
    // Per-area shift of audio and track starts: stereo audio sits behind one grown block,
    // multichannel audio behind two.
    const std::uint32_t shift[] = {30, 60};
    for (std::size_t a = 0; a < 2; ++a) {
        SCOPED_TRACE(a);
        const AreaToc* toc = first<regions::AreaTocRecord>(after.areas[a].toc1);
        EXPECT_EQ(toc->audio_lsn_start, built.areas[a].audio_start + shift[a]);
        EXPECT_EQ(toc->audio_lsn_end, built.areas[a].audio_end + shift[a]);
        EXPECT_EQ(track_starts(after.areas[a]), shifted(built.areas[a].track_lsns, shift[a]));
    }
    expect_positions_agree(after);

    // Written out, the image is 60 sectors longer, imports with the same positions, and each area's
    // audio is the original audio at its new place.
    auto image = testsupport::layout_bytes(compile_layout(after));
    ASSERT_TRUE(image) << image.error();
    // Two 30-sector growths make the written image exactly 60 sectors longer.
    ASSERT_EQ(image->size(), built.size + 60 * S);
    const Bytes original = file_bytes(b->path);
    for (std::size_t a = 0; a < 2; ++a) {
        // Byte range of the area's audio in the original image; the same bytes are expected at
        // that range plus the area's shift in the new image.
        const std::uint64_t from = built.areas[a].audio_start * S, to = (built.areas[a].audio_end + 1) * S;
        EXPECT_TRUE(testsupport::same_bytes(
            Bytes(image->begin() + static_cast<std::ptrdiff_t>(from + shift[a] * S),
                  image->begin() + static_cast<std::ptrdiff_t>(to + shift[a] * S)),
            Bytes(original.begin() + static_cast<std::ptrdiff_t>(from), original.begin() + static_cast<std::ptrdiff_t>(to))))
            << "area " << a;
    }
    const std::string path = b->dir.file("relaid.iso");
    ASSERT_TRUE(platform::write_whole_file(path, image->data(), image->size()));
    // Importing the written image checks that the stored addresses match the bytes, not only the
    // model.
    const Disc reread = import_ok(path);
    ASSERT_FALSE(reread.is_not_recognised()) << reread.not_recognised_reason();
    expect_positions_agree(reread);
    EXPECT_EQ(track_text_sectors(reread.areas[0].toc1), 32u);
    EXPECT_EQ(track_starts(reread.areas[1]), shifted(built.areas[1].track_lsns, 60));

    // The second area grows too, from the relaid model: only it and what follows it move.
    const Disc twice = grown(after, 1);
    EXPECT_EQ(twice.master_toc()->stereo_toc2_lsn, built.areas[0].toc2 + 30);
    // How many sectors the multichannel Track Text gains to reach 32; its TOC-2 and tracks move by
    // 60 plus this.
    const std::uint32_t mc_delta = 32 - track_text_sectors(before.areas[1].toc1);
    EXPECT_EQ(twice.master_toc()->multichannel_toc2_lsn, built.areas[1].toc2 + 60 + mc_delta);
    EXPECT_EQ(track_starts(twice.areas[1]), shifted(built.areas[1].track_lsns, 60 + mc_delta));
    expect_positions_agree(twice);
}

// The Access List bytes of a block in the written image, and the addresses its table holds.
struct AccessList {
    // The list's full 32 sectors as they lie in the image.
    Bytes bytes;
    // Main entry addresses in entry order, then the nine addresses of each detailed entry in
    // order.
    std::vector<std::uint32_t> addresses;
};

// Read with the list's own table: N at 8, main entry i at 16 + 5i (flag bit 7 of its first byte,
// a 24-bit address at +2), detailed entry k at 32768 + 27k (nine 24-bit addresses).
AccessList read_access_list(const Bytes& image, std::uint64_t lsn) {
    AccessList out;
    // Takes 32 sectors from the list's first LSN; the image must hold them all or the iterator
    // goes past the end.
    out.bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(lsn * S),
                     image.begin() + static_cast<std::ptrdiff_t>(lsn * S + 32 * S));
    const std::uint8_t* p = out.bytes.data();
    // The main entry count N, big-endian 16 bits at byte 8.
    const std::size_t n = platform::read_u16_be(p + 8);
    std::vector<std::uint32_t> detailed;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out.addresses.push_back(platform::read_u24_be(p + 16 + 5 * i + 2));
        // Only flagged main entries have a detailed entry, and k counts the flagged ones, so
        // detailed entries lie packed in flag order: with seven entries, four flagged, k runs 0 to
        // 3.
        if (p[16 + 5 * i] & 0x80) {
            for (std::size_t j = 0; j < 9; ++j) detailed.push_back(platform::read_u24_be(p + 32768 + 27 * k + 3 * j));
            ++k;
        }
    }
    // Seven main addresses plus 4 × 9 detailed ones give the 43 the builder reports.
    out.addresses.insert(out.addresses.end(), detailed.begin(), detailed.end());
    return out;
}

// The bytes of `a` with every address position of the table zeroed, to compare everything else.
Bytes without_addresses(Bytes a) {
    // Walks the table with the same rules as read_access_list, so both agree on which bytes are
    // addresses.
    const std::size_t n = platform::read_u16_be(a.data() + 8);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::fill_n(a.begin() + static_cast<std::ptrdiff_t>(16 + 5 * i + 2), 3, 0);
        // Clears the whole 27-byte detailed entry, since all nine of its 3-byte fields are
        // addresses.
        if (a[16 + 5 * i] & 0x80) std::fill_n(a.begin() + static_cast<std::ptrdiff_t>(32768 + 27 * k++), 27, 0);
    }
    return a;
}

// Both areas get an Access List; pad2 decides whether growing the stereo Track Text fits the TOC-2
// padding (40) or needs a relocation (10).
ImageSpec access_list_spec(std::uint32_t pad2) {
    ImageSpec spec = roomy_spec(40, pad2, true);
    for (AreaSpec& a : spec.areas) {
        a.access_list = true;
        a.access_list_entries = 7;  // four with a detailed entry
    }
    return spec;
}

TEST(Reflow, AccessListsMoveWithTheAudio) {
    auto b = testsupport::build_disc(access_list_spec(10));
    const Disc after = grown(import_ok(b->path), 0);
    expect_positions_agree(after);
    // The stereo area's Access List lies behind the fixed lists: 5 + 32 + 2 + 4 + 9 = 52 declared,
    // so the Track Text can take 79 - 52 = 27 more sectors.
    const std::uint32_t delta = 27, shift[] = {delta, 2 * delta};
    const Layout layout = compile_layout(after);
    auto image = testsupport::layout_bytes(layout);
    ASSERT_TRUE(image) << image.error();
    const Bytes original = file_bytes(b->path);
    for (std::size_t a = 0; a < 2; ++a) {
        const image_builder::BuiltArea& built = b->image.areas[a];
        ASSERT_EQ(built.access_list_addresses.size(), 7u + 4 * 9);
        // The list starts at the Area TOC plus 5, right behind the five fixed sectors.
        const AccessList source = read_access_list(original, built.toc1 + 5);
        EXPECT_EQ(source.addresses, built.access_list_addresses);
        const std::uint64_t toc1 = region_lsns(layout.regions)[layout.areas[a].toc1];
        const std::uint64_t toc2 = region_lsns(layout.regions)[layout.areas[a].toc2];
        for (std::uint64_t toc : {toc1, toc2}) {
            SCOPED_TRACE("area " + std::to_string(a) + " TOC at " + std::to_string(toc));
            const AccessList moved = read_access_list(*image, toc + 5);
            // Each copy's list must hold the same addresses moved by the area's shift, and apart
            // from the addresses the bytes must be unchanged.
            EXPECT_EQ(moved.addresses, shifted(built.access_list_addresses, shift[a]));
            EXPECT_TRUE(testsupport::same_bytes(without_addresses(moved.bytes), without_addresses(source.bytes)));
        }
    }
    // With room in both paddings nothing moves, and the lists stay as read.
    auto roomy_b = testsupport::build_disc(access_list_spec(40));
    const Disc consumed = grown(import_ok(roomy_b->path), 0);
    // Index 4 is where the Access List lies in this block; staying untyped means it was left as
    // imported and not rewritten.
    EXPECT_TRUE(consumed.areas[0].toc1[4].as<regions::Untyped>());
    expect_positions_agree(consumed);
}

// An owned Access List of the builder's seven entries, to damage byte by byte.
Bytes builder_access_list() {
    // Builds a full image just to take the stereo area's list bytes, the same bytes the builder
    // writes.
    ImageSpec spec = access_list_spec(10);
    auto b = testsupport::build_disc(spec);
    const Bytes image = file_bytes(b->path);
    return read_access_list(image, b->image.areas[0].toc1 + 5).bytes;
}

TEST(Reflow, AccessListsThatCannotBeRewrittenAreRefusedWhole) {
    const Bytes good = builder_access_list();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::int64_t shift;
    };
    const Case cases[] = {
        {"rewritable", [](Bytes&) {}, 30},
        {"an address that would pass 24 bits", [](Bytes& b) { b[18] = 0xFF, b[19] = 0xFF, b[20] = 0xF0; }, 30},
        {"a shifted-down address below 0", [](Bytes&) {}, -1000000},
        {"no signature", [](Bytes& b) { b[0] = 'X'; }, 30},
        {"6551 main entries", [](Bytes& b) { platform::write_u16_be(b.data() + 8, 6551); }, 30},
        {"a 1214th detailed entry", [](Bytes& b) {
             // Flagging all 1214 entries puts the last detailed entry at 32768 + 27 × 1213 =
             // 65519, ending at 65546, beyond the list's 65536 bytes; the shift of 0 shows it is
             // refused even when no address changes.
             platform::write_u16_be(b.data() + 8, 1214);
             for (std::size_t i = 0; i < 1214; ++i) b[16 + 5 * i] |= 0x80;
         }, 0},
        {"31 sectors", [](Bytes& b) { b.resize(31 * S); }, 30},
        {"empty", [](Bytes& b) { b.clear(); }, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes list = good;
        c.damage(list);
        // A block of the list as owned bytes plus padding; kept is a copy to prove a refused
        // rewrite changes nothing.
        std::vector<Region> block{Region{regions::OwnedBytes{list, RangeKind::AccessList}},
                                  Region::untyped(0, 2 * S, RangeKind::AreaTocPadding)};
        const std::vector<Region> kept = block;
        // The source path does not exist; the list is already owned bytes here, and the area index
        // 1 is what the refusal names.
        auto n = shift_block_access_lists(block, "/nonexistent", c.shift, 1);
        if (std::string(c.name) == "rewritable") {
            ASSERT_TRUE(n) << n.error().message();
            // One list in the block was rewritten.
            EXPECT_EQ(*n, 1u);
            continue;
        }
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().debug(), "AccessListPresent { area: 1 }");
        // A refusal leaves the list's bytes untouched, not half rewritten.
        EXPECT_EQ(block[0].as<regions::OwnedBytes>()->bytes, kept[0].as<regions::OwnedBytes>()->bytes);
    }
    // 1213 detailed entries (the last at 32768 + 27 x 1212) still fit.
    Bytes full = good;
    // 1213 detailed entries end at 65519, inside the 65536 bytes, so the list still parses.
    platform::write_u16_be(full.data() + 8, 1213);
    for (std::size_t i = 0; i < 1213; ++i) full[16 + 5 * i] |= 0x80;
    std::vector<Region> block{Region{regions::OwnedBytes{full, RangeKind::AccessList}}};
    EXPECT_TRUE(shift_block_access_lists(block, "", 1, 0));
}

TEST(Reflow, AccessListRefusalsStopTheGrowthBeforeAnythingChanges) {
    // An address 16777200 moved by 27 no longer fits 24 bits.
    auto b = testsupport::build_disc(access_list_spec(10));
    // Damages area 1's list; the stereo growth moves the multichannel audio, so that list's
    // addresses must be rewritten and this one would overflow.
    testsupport::patch(b->path, (b->image.areas[1].toc1 + 5) * S + 18, {0xFF, 0xFF, 0xF0});
    const Disc d = import_ok(b->path);
    auto r = make_track_text_room(d, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), "AccessListPresent { area: 1 }");
    EXPECT_EQ(r.error().message(),
              "growing Track_Text needs to relocate the audio, but area 1 carries an Access_List (DST seek index) this "
              "pass could not safely rewrite (it did not parse, an address would overflow, or it is declared but not "
              "present); refusing rather than leave its absolute audio Sector Numbers stale (editing without growth, "
              "and growth that fits the existing gap, still work)");
    // The same list, when the room comes from the padding, is never touched.
    auto roomy_b = testsupport::build_disc(access_list_spec(40));
    testsupport::patch(roomy_b->path, (roomy_b->image.areas[1].toc1 + 5) * S + 18, {0xFF, 0xFF, 0xF0});
    // With 40 sectors of TOC-2 padding nothing moves, so the damaged list is never parsed and the
    // growth succeeds.
    EXPECT_TRUE(make_track_text_room(import_ok(roomy_b->path), 0));

    // Declared (list_ptr_b) but not there.
    auto c = testsupport::build_disc(roomy_spec(40, 10, true));
    Disc declared = import_ok(c->path);
    // Declares an Access List at sector 3 of an area that has none; a relocation would leave it
    // stale, so growth is refused.
    first<regions::AreaTocRecord>(declared.areas[0].toc1)->list_ptr_b = 3;
    EXPECT_EQ(make_track_text_room(declared, 0).error().debug(), "AccessListPresent { area: 0 }");
}

TEST(Reflow, AccessListReadFailuresNameTheStep) {
    auto b = testsupport::build_disc(access_list_spec(10));
    const Disc d = import_ok(b->path);
    // A relayout that sees the audio 5 sectors further on than the Area TOC says.
    Disc moved = d;
    // Lowering the stored audio start makes relayout find the audio 5 sectors later than stored, a
    // forward move that requires rewriting the Access Lists from the source image.
    for (auto* list : {&moved.areas[0].toc1, &moved.areas[0].toc2}) first<regions::AreaTocRecord>(*list)->audio_lsn_start -= 5;
    moved.source_path = b->dir.file("gone.iso");
    EXPECT_EQ(relayout(moved).error().message(),
              "could not read an area's Access_List bytes from the source ISO to relocate the audio: open " +
                  moved.source_path + ": No such file or directory");
    moved.source_path = b->path;
    // Cuts the image 20 sectors past the Area TOC, so the 32-sector (65536-byte) read starting at
    // sector 5 runs past the end.
    ASSERT_TRUE(platform::File::open_read_write(b->path)->set_size((b->image.areas[0].toc1 + 20) * S));
    EXPECT_EQ(relayout(moved).error().message(),
              "could not read an area's Access_List bytes from the source ISO to relocate the audio: read 65536 bytes at " +
                  std::to_string((b->image.areas[0].toc1 + 5) * S) + ": the image ends at byte " +
                  std::to_string((b->image.areas[0].toc1 + 20) * S));
    // Audio that moved towards the start leaves the Access List alone.
    Disc back = d;
    // Raising the stored start makes the move negative; relayout refuses with AccessListPresent
    // instead of reading the list.
    for (auto* list : {&back.areas[0].toc1, &back.areas[0].toc2}) first<regions::AreaTocRecord>(*list)->audio_lsn_start += 5;
    EXPECT_EQ(relayout(back).error().debug(), "AccessListPresent { area: 0 }");
}

// ---- Refusals -------------------------------------------------------------------------------------

TEST(Reflow, GrowthRefusals) {
    // 10 sectors of TOC-2 padding, so every case needs a relocation and reaches the relocation
    // guards.
    auto b = testsupport::build_disc(roomy_spec(40, 10, true));
    const Disc base = import_ok(b->path);
    // Area 0's Area TOC from TOC-1 when list is 1, else from TOC-2.
    auto toc = [](Disc& d, std::size_t list) -> AreaToc& {
        return *first<regions::AreaTocRecord>(list == 1 ? d.areas[0].toc1 : d.areas[0].toc2);
    };
    struct Case {
        const char* name;
        std::function<void(Disc&)> change;
        std::uint8_t area;
        std::string debug;
    };
    const Case cases[] = {
        {"not recognised", [](Disc& d) { d = Disc{d.source_path, {Region::untyped(0, 10 * S, RangeKind::WholeFile)}, {}, {}}; },
         0, "DiscNotTyped"},
        {"no such area", [](Disc&) {}, 2, "StructureNotTyped { what: \"area index out of range\", area: 2 }"},
        {"Area TOC-B", [](Disc& d) { master_copy(d, 0)->area_toc_b_words[3] = 1; }, 0, "AreaTocBPresent"},
        {"TOC-1 Area TOC untyped", [](Disc& d) { d.areas[0].toc1[0] = Region::untyped(0, S, RangeKind::AreaToc); }, 0,
         "StructureNotTyped { what: \"AreaToc (TOC-1)\", area: 0 }"},
        {"TOC-2 Area TOC untyped", [](Disc& d) { d.areas[0].toc2[0] = Region::untyped(0, S, RangeKind::AreaToc); }, 0,
         "StructureNotTyped { what: \"AreaToc (TOC-2 mirror)\", area: 0 }"},
        {"Track List 3 behind the Track Text", [&](Disc& d) { toc(d, 2).list_ptr_c = 6; }, 0,
         "TrackList3Present { area: 0 }"},
        {"a list at the declared length", [&](Disc& d) { toc(d, 1).set_of_playlists_ptr = 20; }, 0,
         "TrailingListOutOfBounds { area: 0 }"},
        {"no typed Track Text", [](Disc& d) { d.areas[0].toc1[4] = Region::untyped(0, 2 * S, RangeKind::TrackText); }, 0,
         "StructureNotTyped { what: \"TrackText (TOC-1)\", area: 0 }"},
        {"Area TOC of 79 sectors", [&](Disc& d) { toc(d, 1).toc_length = 79; }, 0,
         "AreaTocTooLarge { area: 0, length: 79 }"},
        {"Track Text of 32 sectors", [](Disc& d) {
             // The multichannel Track Text is already 32 sectors, so no growth can bring the block
             // under the limit; the error carries the builder's length.
             EXPECT_TRUE(first<regions::TrackTextRecord>(d.areas[1].toc1)->grow_to(32 * S));
         }, 1, "AreaTocTooLarge { area: 1, length: " + std::to_string(b->image.areas[1].toc_length) + " }"},
        {"EKB 2 behind the audio", [](Disc& d) { master_copy(d, 0)->ekb2_pointer = 1; }, 0, "PostAudioAreaPresent"},
        {"revocation data", [](Disc& d) { master_copy(d, 0)->revocation_data_pointer = 1; }, 0, "PostAudioAreaPresent"},
        {"extension word at 348", [](Disc& d) { master_copy(d, 0)->extension_word_348 = 1; }, 0, "PostAudioAreaPresent"},
        {"a tail behind the last area", [](Disc& d) { d.tail = Region::untyped(0, S, RangeKind::Tail); }, 0,
         "NonEmptyTail"},
        {"the image is gone", [](Disc& d) { d.source_path += ".gone"; }, 0,
         "FsTransform(\"error reading the image file system: No such file or directory\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disc d = base;
        c.change(d);
        auto r = make_track_text_room(d, c.area);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().debug(), c.debug);
    }
    // What does not count: Track List 3 at the Track Text's own sector, EKB 1, a list before the
    // Track Text at the declared length, an empty tail.
    Disc d = base;
    // A Track List 3 pointer equal to the Track Text pointer counts as not behind it.
    toc(d, 1).list_ptr_c = toc(d, 1).track_text_ptr;
    master_copy(d, 0)->ekb1_pointer = 7;
    toc(d, 2).list_ptr_a = 4;
    // A zero-length tail is treated as no tail.
    d.tail = Region::untyped(0, 0, RangeKind::Tail);
    auto r = make_track_text_room(d, 0);
    EXPECT_TRUE(r) << message_of(r);
}

TEST(Reflow, ANonEmptyTailStillGrowsFromThePadding) {
    // Two areas: the last block has no padding, so the tail stays a tail.
    ImageSpec spec = roomy_spec(40, 40, true);
    // Both paddings are 40, so the growth needs no relocation and the 6-sector tail never has to
    // move.
    spec.tail_sectors = 6;
    auto b = testsupport::build_disc(spec);
    const Disc d = import_ok(b->path);
    ASSERT_TRUE(d.tail);
    const Disc after = grown(d, 0);
    expect_positions_agree(after);
    EXPECT_EQ(track_text_sectors(after.areas[0].toc2), 32u);

    // With only 10 sectors of TOC-2 padding the growth must relocate, and the tail, which has no
    // pointer to fix, blocks it.
    spec.areas[0].padding_after_toc2_block = 10;
    auto short_pad = testsupport::build_disc(spec);
    EXPECT_EQ(message_of(make_track_text_room(import_ok(short_pad->path), 0)),
              "growing Track_Text needs to relocate the audio, but the disc carries a non-empty trailing region (e.g. "
              "Extra Data Area) that would be shifted with no pointer to fix; refusing");
}

TEST(Reflow, ListPointersBehindTheTrackTextMove) {
    AreaToc toc;
    toc.track_text_ptr = 5;
    // Pointers equal to the Track Text pointer or below it stay; only those above it move by the
    // growth.
    toc.list_ptr_a = 5;               // at the Track Text: stays
    toc.list_ptr_b = 60;              // an Access List behind the Track Text moves with it
    toc.track_weblink_list_ptr = 7;
    toc.set_of_playlists_ptr = 3;     // before it: stays
    ASSERT_TRUE(shift_following_list_pointers(toc, 30));
    EXPECT_EQ(toc.list_ptr_a, 5u);
    EXPECT_EQ(toc.list_ptr_b, 90u);
    EXPECT_EQ(toc.track_weblink_list_ptr, 37u);
    EXPECT_EQ(toc.set_of_playlists_ptr, 3u);
    toc.set_of_playlists_ptr = 65530;
    // 65530 + 6 = 65536 does not fit the 16-bit pointer, so the shift fails.
    auto r = shift_following_list_pointers(toc, 6);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "region layout is malformed - cannot derive pointers: trailing List_Pointer overflows "
                                   "the Area-TOC offset range on grow");
    // A pointer above the Track Text counts as out of bounds once it is at or past toc_length:
    // 65530 is inside a length of 65531 but not inside 65530.
    toc.toc_length = 65531;
    EXPECT_FALSE(trailing_list_out_of_bounds(toc));
    toc.toc_length = 65530;
    EXPECT_TRUE(trailing_list_out_of_bounds(toc));
    toc.set_of_playlists_ptr = 3;
    // Moved below the Track Text, the same pointer no longer counts; list_ptr_b = 65530 behind it
    // does.
    EXPECT_FALSE(trailing_list_out_of_bounds(toc));
    toc.list_ptr_b = 65530;
    EXPECT_TRUE(trailing_list_out_of_bounds(toc));
}

TEST(Reflow, GrowthErrorsNameTheCopy) {
    auto b = testsupport::build_disc(roomy_spec(40, 40, false));
    Disc d = import_ok(b->path);
    // A TOC-2 Track Text already longer than the target cannot grow to it.
    ASSERT_TRUE(first<regions::TrackTextRecord>(d.areas[0].toc2)->grow_to(33 * S - S));
    auto r = relocate(d.areas, 0, 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "region layout is malformed - cannot derive pointers: area 0: grow TOC-2 Track_Text: Sacd(\"grow_to: 40960 "
              "is smaller than the current block_len 65536 (grow only)\")");
    Disc e = import_ok(b->path);
    // 41 is more than the 40 sectors of TOC-1 padding the area has.
    EXPECT_EQ(consume_gap(e.areas, 0, 30, 41).error().message(),
              "region layout is malformed - cannot derive pointers: area 0: TOC-1 gap too small to consume");
    e = import_ok(b->path);
    // Drops TOC-2's trailing padding region, so the error names the missing TOC-2 padding.
    e.areas[0].toc2.pop_back();
    EXPECT_EQ(consume_gap(e.areas, 0, 30, 28).error().debug(),
              "StructureNotTyped { what: \"AreaTocPad (TOC-2 mirror)\", area: 0 }");
}

// ---- Relayout -------------------------------------------------------------------------------------

TEST(Relayout, AConsistentDiscOnlyGetsItsMasterTocCopiesRecopied) {
    auto b = testsupport::build_disc(testsupport::two_area_spec());
    Disc d = import_ok(b->path);
    // Changes the third Master TOC copy so relayout has exactly one stale region to repair.
    master_copy(d, 2)->remainder[100] ^= 0x55;  // a stale third copy
    auto r = relayout(d);
    ASSERT_TRUE(r) << r.error().message();
    const Layout before = compile_layout(d), after = compile_layout(*r);
    ASSERT_EQ(before.regions.size(), after.regions.size());
    const std::size_t copy3 = *region_at_lsn(d.regions, master_toc_lsn(2));
    for (std::size_t i = 0; i < before.regions.size(); ++i) {
        SCOPED_TRACE(i);
        auto x = region_content(before.regions[i]), y = region_content(after.regions[i]);
        ASSERT_TRUE(x && y);
        if (i == copy3) {
            // After relayout the third copy holds the primary's bytes, and it differed before.
            EXPECT_EQ(y->held, region_content(before.regions[*region_at_lsn(d.regions, kMasterTocLsn)])->held);
            EXPECT_NE(x->held, y->held);
            continue;
        }
        // Every other region keeps both its bytes and where they come from.
        EXPECT_EQ(x->held, y->held);
        EXPECT_EQ(x->from_source, y->from_source);
    }
}

TEST(Relayout, Refusals) {
    auto b = testsupport::build_disc(roomy_spec(40, 40, true));
    const Disc base = import_ok(b->path);
    struct Case {
        const char* name;
        std::function<void(Disc&)> change;
        std::string message;
    };
    const std::string malformed = "region layout is malformed - cannot derive pointers: ";
    const Case cases[] = {
        {"three areas", [](Disc& d) { d.areas.push_back(d.areas[1]); },
         "disc declares 3 areas - the format caps an audio disc at 2 (Stereo + Multichannel)"},
        {"a gap of half a sector", [](Disc& d) { d.areas[0].gap.push_back(Region::untyped(0, 1024, RangeKind::AreaTocPadding)); },
         malformed + "region length 1024 is not a multiple of the sector size 2048"},
        {"audio of half a sector", [](Disc& d) { d.areas[1].audio.source.length = 1024; },
         malformed + "audio region length 1024 is not a whole number of sectors (2048)"},
        {"no audio", [](Disc& d) { d.areas[1].audio.source.length = 0; }, malformed + "area 1: audio occupies zero sectors"},
        {"a track start that would move below 0", [](Disc& d) {
             // Raising the stored audio start makes relayout move the tracks by −100000, below LSN
             // 0; the message depends on the builder's first track start, so it is built after the
             // call.
             for (auto* list : {&d.areas[0].toc1, &d.areas[0].toc2}) first<regions::AreaTocRecord>(*list)->audio_lsn_start += 100000;
         }, ""},
        {"no typed Track List 1", [](Disc& d) {
             d.areas[1].toc2[1] = Region::untyped(0, S, RangeKind::Trl1);
             // Moving the audio start by one forces the track starts to be rewritten, which needs
             // TOC-2's Track List 1 typed.
             for (auto* list : {&d.areas[1].toc1, &d.areas[1].toc2}) first<regions::AreaTocRecord>(*list)->audio_lsn_start -= 1;
         }, "required structure Trl1 in area 1 is not typed - cannot reflow"},
        {"no typed primary Master TOC", [](Disc& d) { d.regions[1] = Region::untyped(510 * S, S, RangeKind::MasterToc); },
         "required structure MasterToc primary (LSN 510) in area 0 is not typed - cannot reflow"},
        {"a third Master TOC copy missing", [](Disc& d) { d.regions[21] = Region::untyped(530 * S, S, RangeKind::MasterToc); },
         "master TOC mirror sync failed: RequiredRegionMissing { what: \"MasterToc copy #3 (LSN 530)\" }"},
        {"TOC-2 Area TOC out of step", [](Disc& d) {
             // Only TOC-2 changes, so the copies disagree and the post-relayout validation reports
             // it.
             first<regions::AreaTocRecord>(d.areas[0].toc2)->text_channels[10] ^= 1;
         }, "relayout post-condition failed - validate_layout still reports 1 issue(s): AreaToc area 0: TOC-1 (region "
            "index 32) and TOC-2 mirror (region index 41) text_channels disagree (spec §2.2.6.1 requires byte-identical "
            "Area TOC-1 / Area TOC-2 - locale edits must run sync_toc_2_area_toc_from_primary)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disc d = base;
        c.change(d);
        auto r = relayout(d);
        ASSERT_FALSE(r);
        // Cases with a fixed message compare it; the empty one is checked below with the builder's
        // first track address.
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message);
            continue;
        }
        const std::uint32_t start = b->image.areas[0].track_lsns[0];
        EXPECT_EQ(r.error().message(), malformed + "area 0: Trl1 start address " + std::to_string(start) +
                                           " shifted by -100000 is out of range");
    }
}

// ---- A Track Text block made from nothing ---------------------------------------------------------

// An area without Track Text, given an empty 3-sector block at the end of both TOC lists, as a
// new text channel would.
Disc with_new_track_text(const Disc& d) {
    // Works on a copy; the input disc is not changed.
    Disc out = d;
    for (auto* list : {&out.areas[0].toc1, &out.areas[0].toc2}) {
        auto text = TrackText::make_empty({CharSet::Value::Iso646}, 2, 3 * S);
        EXPECT_TRUE(text);
        std::size_t at = 0;
        while (at < list->size() && !(*list)[at].is_untyped(RangeKind::AreaTocPadding)) ++at;
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), Region::of<regions::TrackTextRecord>(*text));
        // Sector 5, right after the five fixed sectors.
        first<regions::AreaTocRecord>(*list)->track_text_ptr = 5;
    }
    return out;
}

TEST(RelocateThenRelayout, ANewBlockMovesEverythingBehindIt) {
    ImageSpec spec = quick_spec();
    // Neither area has Track Text, since the multichannel area below is copied from this spec.
    spec.areas[0].track_text = false;
    spec.areas.push_back(multichannel_of(spec.areas[0], 6));
    auto b = testsupport::build_disc(spec);
    const Disc d = with_new_track_text(import_ok(b->path));
    auto r = relocate_then_relayout(d);
    ASSERT_TRUE(r) << r.error().message();
    expect_positions_agree(*r);
    // Five fixed sectors plus the new 3-sector block.
    EXPECT_EQ(first<regions::AreaTocRecord>(r->areas[0].toc1)->toc_length, 8u);
    // Stereo audio lies behind the grown TOC-1 block (3 sectors); the multichannel area lies
    // behind both stereo copies (6).
    EXPECT_EQ(track_starts(r->areas[0]), shifted(b->image.areas[0].track_lsns, 3));
    EXPECT_EQ(track_starts(r->areas[1]), shifted(b->image.areas[1].track_lsns, 6));

    // The same guards as a relocation.
    spec.tail_sectors = 2;
    auto tail = testsupport::build_disc(spec);
    EXPECT_EQ(relocate_then_relayout(with_new_track_text(import_ok(tail->path))).error().debug(), "NonEmptyTail");
    Disc ekb = d;
    master_copy(ekb, 0)->extension_area_pointer = 9;
    EXPECT_EQ(relocate_then_relayout(ekb).error().debug(), "PostAudioAreaPresent");
}

}  // namespace
