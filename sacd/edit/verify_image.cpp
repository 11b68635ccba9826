/*
 * Checks an image against the disc's compiled layout without reading audio. compare_mirrors reads
 * all master copies in one read and compares each sector of every later copy with the same sector
 * of the first. It then walks each area's TOC-1 and TOC-2 region runs pair by pair, reporting at
 * most one shape mismatch per area and a byte mismatch for each differing list. check_bridge
 * verifies the bridge file system only after classify finds one. verify_structure runs layout
 * validation, the mirror comparison and the bridge check in that order, and fails only when a
 * mirror read fails.
 */
#include "sacd/edit/verify_image.h"

#include <algorithm>
#include <string_view>

#include "sacd/edit/layout.h"
#include "sacd/fs/output_check.h"
#include "sacd/fs/transform.h"

namespace sacd::edit {

namespace {

// A region's name without the "(typed)" that tells parsed records apart.
std::string structure_name(const Region& region) {
    // Strips the suffix so typed and untyped forms of a structure report under one name, e.g.
    // "area TOC (typed)" becomes "area TOC"; a label without the suffix is returned unchanged.
    std::string_view label = region.kind_label();
    constexpr std::string_view kTyped = " (typed)";
    if (label.ends_with(kTyped)) label.remove_suffix(kTyped.size());
    return std::string(label);
}

// TOC blocks hold lists and padding; only the lists are copies of one another by definition.
bool is_padding(const Region& region) { return region.range_kind() == RangeKind::AreaTocPadding; }

}  // namespace

platform::Result<MirrorReport, FsError> compare_mirrors(const Disc& disc, ByteSource& image) {
    MirrorReport report;
    // The three master groups of ten sectors each, read at once.
    constexpr std::uint32_t kGroupSectors = master_toc_lsn(1) - master_toc_lsn(0);
    // One read spans every copy group starting at the master LSN, so the sector offsets used below
    // are relative to kMasterTocLsn, not absolute.
    auto master = image.read_at(lsn_offset(kMasterTocLsn), lsn_offset(kMasterCopies * kGroupSectors));
    if (!master) return platform::err(master.error());
    for (std::uint32_t i = 0; i < kGroupSectors; ++i) {
        // Relative sector 0 of a group is the TOC and the last sector (9) is the manufacturer
        // sector; everything between is Master Text.
        const std::string name = i == 0   ? "Master TOC"
                                 : i == 9 ? std::string(range_kind_label(RangeKind::Manufacturer))
                                          : "Master Text";
        // Copy 0 is the primary that every other copy is measured against.
        const auto primary = master->begin() + lsn_offset(i);
        for (std::uint8_t copy = 1; copy < kMasterCopies; ++copy) {
            ++report.compared;
            // Sector i of copy c lies c whole groups further on; with ten-sector groups, sector 3
            // of copy 2 is relative sector 23.
            const auto mirror = master->begin() + lsn_offset(copy * kGroupSectors + i);
            if (!std::equal(primary, primary + kSectorSize, mirror))
                report.differences.push_back(MirrorDifference{MirrorDifference::Kind::Bytes, name, 0,
                                                              kMasterTocLsn + i, kMasterTocLsn + copy * kGroupSectors + i});
        }
    }

    const Layout layout = compile_layout(disc);
    // lsns is indexed like layout.regions, so at.toc1 + k and at.toc2 + k address both the region
    // and its start sector.
    const std::vector<std::uint64_t> lsns = region_lsns(layout.regions);
    for (std::size_t a = 0; a < layout.areas.size(); ++a) {
        const AreaIndices& at = layout.areas[a];
        // TOC-1 regions run from toc1 up to the audio index and TOC-2 regions from toc2 to the
        // area's end, so each count is just the index difference.
        const std::size_t toc1_count = at.audio - at.toc1, toc2_count = at.end - at.toc2;
        // Records a Shape difference under the TOC-2 region's name, with the LSNs of position k in
        // both blocks.
        auto shape_differs = [&](const Region& copy, std::size_t k) {
            report.differences.push_back(MirrorDifference{MirrorDifference::Kind::Shape, structure_name(copy), a + 1,
                                                          lsns[at.toc1 + k], lsns[at.toc2 + k]});
        };
        // Set once a shape mismatch is recorded, so the count check at the end does not report the
        // same area a second time.
        bool shape_said = false;
        for (std::size_t k = 0; k < std::min(toc1_count, toc2_count); ++k) {
            const Region& first = layout.regions[at.toc1 + k];
            const Region& second = layout.regions[at.toc2 + k];
            // A size, range kind or variant alternative mismatch means later pairs no longer line
            // up, so comparison of this area stops at the first one.
            if (first.size() != second.size() || first.range_kind() != second.range_kind() ||
                first.value.index() != second.value.index()) {
                shape_differs(second, k);
                shape_said = true;
                break;
            }
            // Padding is skipped before the counter, so compared counts only lists that were
            // actually read.
            if (is_padding(first)) continue;
            ++report.compared;
            // Each list is read separately at its own LSN and size; any read failure aborts the
            // whole comparison.
            auto one = image.read_at(lsn_offset(lsns[at.toc1 + k]), first.size());
            if (!one) return platform::err(one.error());
            auto two = image.read_at(lsn_offset(lsns[at.toc2 + k]), second.size());
            if (!two) return platform::err(two.error());
            if (*one != *two)
                report.differences.push_back(MirrorDifference{MirrorDifference::Kind::Bytes, structure_name(second), a + 1,
                                                              lsns[at.toc1 + k], lsns[at.toc2 + k]});
        }
        // Reached only when all common pairs matched in shape but the blocks hold different
        // numbers of regions; the difference is pinned to the first TOC-2 region.
        if (toc1_count != toc2_count && !shape_said) shape_differs(layout.regions[at.toc2], 0);
    }
    return report;
}

BridgeCheck check_bridge(ByteSource& image) {
    BridgeCheck check;
    // Verification runs only when a bridge was found; an image without one yields present false
    // and no fault.
    check.present = fs::classify(image);
    if (!check.present) return check;
    if (auto verified = fs::verify_transformed_output(image); !verified) check.fault = verified.error();
    return check;
}

platform::Result<StructureReport, FsError> verify_structure(const Disc& disc, ByteSource& image) {
    StructureReport report;
    // Layout issues come from the disc's own compiled regions, not from the image bytes.
    report.layout_issues = validate_layout(compile_layout(disc).regions);
    auto mirrors = compare_mirrors(disc, image);
    if (!mirrors) return platform::err(mirrors.error());
    report.mirrors = std::move(mirrors).value();
    // The bridge check cannot fail the report; its problem is carried in bridge.fault instead.
    report.bridge = check_bridge(image);
    return report;
}

}  // namespace sacd::edit
