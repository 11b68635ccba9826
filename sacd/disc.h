// The disc model: an ordered, gap-free partition of a whole image into regions, built by
// import_iso. A Disc is a plain value with read accessors and the few record-level changes the
// edit engine (sacd/edit/) asks of it; the engine copies it before each edit and changes the copy. Positions of regions are not stored: they follow
// from the region sizes in layout order (sacd/edit/layout.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "sacd/charset.h"
#include "sacd/edit_error.h"
#include "sacd/error.h"
#include "sacd/image.h"
#include "sacd/region.h"

namespace sacd {

// The fixed master area (LSN 0..543): three groups of a Master TOC, eight Master Text sectors
// and a manufacturer sector, at LSN 510, 520 and 530.
inline constexpr std::uint32_t master_toc_lsn(std::uint8_t copy) { return 510u + 10u * copy; }
inline constexpr std::uint32_t master_text_lsn(std::uint8_t copy, std::uint8_t slot) {
    return master_toc_lsn(copy) + 1u + slot;
}
inline constexpr std::uint32_t kMasterTocLsn = master_toc_lsn(0);
inline constexpr std::uint32_t kMasterTextLsn = master_text_lsn(0, 0);
inline constexpr std::uint32_t kFirstAreaLsn = 544;  // after the master groups and the mirror range
inline constexpr std::uint64_t kMinImageBytes = std::uint64_t{kFirstAreaLsn} * kSectorSize;
inline constexpr std::uint8_t kMasterCopies = 3;
inline constexpr std::uint8_t kMasterTextSlots = 8;

// One range of the fixed master area as import lays it out.
struct MasterRange {
    std::uint32_t first_lsn = 0;
    std::uint32_t sectors = 0;
    RangeKind kind = RangeKind::PreMaster;
    std::uint8_t copy = 0;  // Master TOC and Master Text: 0 primary, 1 and 2 the mirrors
    std::uint8_t slot = 0;  // Master Text: its text channel 0..7
};

// The 32 ranges of LSN 0..543, in image order: the pre-master range, the three groups, the
// mirror range.
inline constexpr std::array<MasterRange, 32> kMasterRanges = [] {
    std::array<MasterRange, 32> t{};
    std::size_t i = 0;
    t[i++] = {0, kMasterTocLsn, RangeKind::PreMaster, 0, 0};
    for (std::uint8_t copy = 0; copy < kMasterCopies; ++copy) {
        t[i++] = {master_toc_lsn(copy), 1, RangeKind::MasterToc, copy, 0};
        for (std::uint8_t slot = 0; slot < kMasterTextSlots; ++slot)
            t[i++] = {master_text_lsn(copy, slot), 1, RangeKind::MasterText, copy, slot};
        t[i++] = {master_toc_lsn(copy) + 9u, 1, RangeKind::Manufacturer, copy, 0};
    }
    t[i++] = {master_toc_lsn(kMasterCopies), kFirstAreaLsn - master_toc_lsn(kMasterCopies), RangeKind::MasterTocMirror,
              0, 0};
    return t;
}();
static_assert(kMasterRanges.back().first_lsn + kMasterRanges.back().sectors == kFirstAreaLsn);

// One audio area in image order: TOC-1 block, audio, gap, TOC-2 block.
struct DiscArea {
    std::vector<Region> toc1;  // starts with the area's Area TOC
    // The area's audio sectors, always a range of the source image.
    regions::Untyped audio{SourceRange{}, RangeKind::Audio, {}};
    std::vector<Region> gap;   // normally one padding range, or none
    std::vector<Region> toc2;  // starts with the TOC-2 Area TOC

    // The first typed record of a kind in the TOC-1 block, if any.
    const AreaToc* area_toc() const;
    const Trl1* trl1() const;
    const Trl2* trl2() const;
    const IsrcGenreList* isrc_genre_list() const;
    const TrackText* track_text() const;
};

// What the repairs of aliased text positions de-aliased: per Master Text channel, and per
// Track Text channel of an area.
struct RepairReport {
    struct MasterTextRepair {
        std::uint8_t channel = 0;
        std::size_t slots = 0;  // fields that had shared an earlier field's text

        friend bool operator==(const MasterTextRepair&, const MasterTextRepair&) = default;
    };
    struct TrackTextRepair {
        std::uint8_t area = 0;
        std::uint8_t channel = 0;
        std::size_t slots = 0;  // tracks that had shared an earlier track's entry

        friend bool operator==(const TrackTextRepair&, const TrackTextRepair&) = default;
    };
    std::vector<MasterTextRepair> master_text;
    std::vector<TrackTextRepair> track_text;

    std::uint64_t total_slots_de_aliased() const;
};

struct Disc {
    std::string source_path;
    std::vector<Region> regions;  // disc level: LSN 0 up to the first area's TOC-1
    std::vector<DiscArea> areas;  // at most two: stereo, then multichannel
    std::optional<Region> tail;   // after the last area

    // The shape commands report as "file not recognised": no areas, no tail, and one untyped
    // "whole file" range.
    bool is_not_recognised() const;
    // Why import did not recognise the image (kept on the "whole file" range); empty for a
    // recognised disc.
    std::string_view not_recognised_reason() const;

    // The primary Master TOC (the disc-level region at LSN 510), when it is typed.
    const MasterToc* master_toc() const;
    // N, byte 0 of the primary Master TOC's text channel block; 0 when it is not typed.
    std::uint8_t master_text_channel_count() const;
    // The primary Master Text of a channel below N, when the region at LSN 511 + channel is
    // typed with that slot and copy 0.
    const MasterText* master_text(std::uint8_t channel) const;
    // The same, to change it: LocaleOutOfRange when channel >= N (N = 0 when the Master TOC is
    // not typed), RequiredRegionMissing "MasterText primary for locale" when the slot is not
    // typed.
    platform::Result<MasterText*, EditError> master_text_mut(std::uint8_t channel);
    // The Master Text at LSN 511 + channel + 10 x copy when it is typed with that slot and copy,
    // declared or not.
    const MasterText* master_text_copy(std::uint8_t channel, std::uint8_t copy) const;
    MasterText* master_text_copy_mut(std::uint8_t channel, std::uint8_t copy);

    // De-aliases the primary Master Text of every declared channel; `charsets` holds the
    // character set of each declared channel, in order. Channels that shared text are added to
    // the report. RequiredRegionMissing "MasterText Primary cell for repair" when a declared
    // channel's primary is not typed; all or nothing.
    platform::Result<void, EditError> repair_master_text_all(std::span<const CharSet> charsets, RepairReport& report);
    // Gives every track of the area's TOC-1 Track Text its own copy of an entry it shared with
    // another track; each channel that shared entries is added to the report. AreaOutOfRange for
    // a bad index, RepairExceedsHeapBudget when the copies do not fit the block; all or nothing.
    // An area without a typed Track Text has nothing to repair.
    platform::Result<void, EditError> repair_track_text_area(std::size_t area, RepairReport& report);

    // True when the disc stores no text anywhere (see the Disc model's rules).
    bool all_text_empty() const;
};

// True when some area has tracks and declares text channels but stores no Track Text.
bool needs_text_normalization(std::span<const DiscArea> areas);
// The index of the first such area (a non-standard area), in model order.
std::optional<std::size_t> first_non_standard_area(std::span<const DiscArea> areas);

// Reads the image into the model, reading only its structure sectors. Only the file system can
// make it fail; every structural problem gives the not-recognised disc, with its reason.
platform::Result<Disc, SacdError> import_iso(const std::string& path);
// The same from an image already open; `path` names it in the model and its messages.
platform::Result<Disc, SacdError> import_image(ByteSource& image, const std::string& path);

// An image opened once, and its model read from that same opening.
struct OpenedImage {
    ByteSource source;
    Disc disc;
};
platform::Result<OpenedImage, SacdError> open_image(const std::string& path);

}  // namespace sacd
