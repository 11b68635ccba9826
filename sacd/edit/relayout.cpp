// Recomputing every stored position of a disc from its region sizes, and the relocation that
// runs it after a block has grown.
#include <optional>
#include <string>

#include "sacd/edit/layout.h"
#include "sacd/edit/mirrors.h"
#include "sacd/edit/reflow.h"
#include "sacd/edit/reflow_common.h"
#include "sacd/fs/transform.h"

namespace sacd::edit {

namespace {

using platform::err;
using namespace reflow_detail;
using std::to_string;

// Every region length is checked against this before dividing, so sector counts are never
// truncated.
constexpr std::uint64_t kS = kSectorSize;
// Limits of the 32-bit LSN fields and the 16-bit TOC length fields that the computed positions are
// stored into.
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMaxU16 = 0xFFFFu;

template <class T>
using Reflowed = platform::Result<T, ReflowError>;

// True when a + b would pass UINT64_MAX, tested without computing the sum: a = UINT64_MAX - 1 and
// b = 2 gives 2 > 1, so true.
bool add_overflows(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a; }

// Sectors of a list of regions; with `skip_padding` the padding behind a block is left out, which
// gives the block's declared length.
Reflowed<std::uint64_t> block_sectors(std::span<const Region> list, bool skip_padding) {
    // Counted in sectors, not bytes, so the sum can feed LSNs directly.
    std::uint64_t sectors = 0;
    for (const Region& r : list) {
        const std::uint64_t size = r.size();
        if (size % kS != 0)
            return err(malformed("region length " + to_string(size) + " is not a multiple of the sector size " +
                                 to_string(kS)));
        // Example: a TOC block of 8 sectors, 3 of them AreaTocPadding, gives 8 when padding counts
        // and 5 as its declared length.
        if (skip_padding && r.is_untyped(RangeKind::AreaTocPadding)) continue;
        if (add_overflows(sectors, size / kS)) return err(malformed("sector-count accumulation overflow"));
        sectors += size / kS;
    }
    return sectors;
}

// Where one area's parts fall, from the sizes of everything before them.
struct Placement {
    // All values are LSNs or sector counts.
    std::uint64_t toc1_start = 0, track_start = 0, audio_sectors = 0, toc2_start = 0;
    std::uint64_t toc1_length = 0, toc2_length = 0;  // without padding
};

// The first area starts right after all disc-level regions, and each area occupies TOC-1, audio,
// gap and TOC-2 back to back, with `l` carrying on to the next area. Example: 540 disc sectors,
// TOC-1 of 10, audio of 1000, no gap, TOC-2 of 10 give toc1_start 540, track_start 550, toc2_start
// 1550, and the next area at 1560.
Reflowed<std::vector<Placement>> area_layout(const Disc& disc) {
    const auto overflowed = [] { return err(malformed("LSN accumulation overflowed u64")); };
    auto lsn = block_sectors(disc.regions, false);
    if (!lsn) return err(std::move(lsn).error());
    std::uint64_t l = *lsn;
    std::vector<Placement> out;
    for (const DiscArea& a : disc.areas) {
        Placement p;
        p.toc1_start = l;
        auto toc1 = block_sectors(a.toc1, false);
        if (!toc1) return err(std::move(toc1).error());
        if (add_overflows(l, *toc1)) return overflowed();
        p.track_start = l + *toc1;
        // The audio is a single region rather than a list, so block_sectors does not check it.
        if (a.audio.size() % kS != 0)
            return err(malformed("audio region length " + to_string(a.audio.size()) +
                                 " is not a whole number of sectors (" + to_string(kS) + ")"));
        p.audio_sectors = a.audio.size() / kS;
        auto gap = block_sectors(a.gap, false);
        if (!gap) return err(std::move(gap).error());
        auto toc2 = block_sectors(a.toc2, false);
        if (!toc2) return err(std::move(toc2).error());
        // Two checks because toc2_start sums three values, and each partial sum may overflow.
        if (add_overflows(p.track_start, p.audio_sectors) || add_overflows(p.track_start + p.audio_sectors, *gap))
            return overflowed();
        p.toc2_start = p.track_start + p.audio_sectors + *gap;
        if (add_overflows(p.toc2_start, *toc2)) return overflowed();
        l = p.toc2_start + *toc2;
        // These lengths drop padding and go to the TOC length fields, while the start positions
        // above include padding.
        auto toc1_length = block_sectors(a.toc1, true);
        if (!toc1_length) return err(std::move(toc1_length).error());
        auto toc2_length = block_sectors(a.toc2, true);
        if (!toc2_length) return err(std::move(toc2_length).error());
        p.toc1_length = *toc1_length;
        p.toc2_length = *toc2_length;
        out.push_back(p);
    }
    return out;
}

// Moves the track start addresses of one Track List 1 by `shift` sectors.
Reflowed<void> shift_track_starts(Trl1& list, std::int64_t shift, std::size_t area) {
    // Check every address before changing any.
    for (std::uint32_t start : list.start_lsns) {
        // Computed in signed 64 bits so that a negative shift below zero or a result past u32 is
        // caught before any address changes, leaving the list untouched on failure.
        const std::int64_t moved = std::int64_t{start} + shift;
        if (moved < 0 || moved > static_cast<std::int64_t>(kMaxU32))
            return err(malformed("area " + to_string(area) + ": Trl1 start address " + to_string(start) +
                                 " shifted by " + to_string(shift) + " is out of range"));
    }
    for (std::uint32_t& start : list.start_lsns) start = static_cast<std::uint32_t>(std::int64_t{start} + shift);
    return {};
}

// The addresses of an area whose audio moved by `shift` sectors: its track lists and Access Lists.
Reflowed<void> shift_area_addresses(Disc& disc, std::size_t i, std::int64_t shift) {
    // The index is narrowed to 8 bits for error payloads; relayout rejects more than two areas
    // beforehand.
    DiscArea& a = disc.areas[i];
    const auto area = static_cast<std::uint8_t>(i);
    // TOC-1 and its TOC-2 mirror each carry their own Track List 1, and both must be typed and
    // shifted alike.
    for (std::vector<Region>* list : {&a.toc1, &a.toc2}) {
        Trl1* trl1 = typed_in<regions::Trl1Record>(*list);
        if (!trl1) return err(not_typed(kTrl1, area));
        if (auto r = shift_track_starts(*trl1, shift, i); !r) return r;
    }
    // With no declared Access List and none found in either block, only the track lists needed
    // moving.
    const bool declared = area_declares_access_list(a);
    if (!declared && !block_has_acc(a.toc1) && !block_has_acc(a.toc2)) return {};
    // Addresses moved towards the start would mean the image shrank: never rewrite those.
    if (shift < 0) return err(ReflowError(ReflowError::AccessListPresent{area}));
    std::size_t rewritten = 0;
    for (std::vector<Region>* list : {&a.toc1, &a.toc2}) {
        auto n = shift_block_access_lists(*list, disc.source_path, shift, area);
        if (!n) return err(std::move(n).error());
        rewritten += *n;
    }
    // A declared Access List that no block rewrote would stay pointing at the old audio, so it is
    // an error.
    if (declared && rewritten == 0) return err(ReflowError(ReflowError::AccessListPresent{area}));
    return {};
}

// Steps 3 and 4 of the relayout on the clone: every area's own fields, then the Master TOC's.
Reflowed<void> store_positions(Disc& disc, const std::vector<Placement>& placed) {
    // First pass over the clone: each area's two Area TOCs get their new audio range and lengths,
    // and then its inner addresses are shifted.
    for (std::size_t i = 0; i < disc.areas.size(); ++i) {
        const Placement& p = placed[i];
        const auto area = static_cast<std::uint8_t>(i);
        const std::string prefix = "area " + to_string(i) + ": ";
        // Also keeps `audio_sectors - 1` below from wrapping around.
        if (p.audio_sectors == 0) return err(malformed(prefix + "audio occupies zero sectors"));
        DiscArea& a = disc.areas[i];
        AreaToc* toc1 = typed_in<regions::AreaTocRecord>(a.toc1);
        if (!toc1) return err(not_typed(kAreaTocToc1, area));
        if (add_overflows(p.track_start, p.audio_sectors - 1))
            return err(malformed(prefix + "audio LSN " + to_string(p.track_start) + " + " + to_string(p.audio_sectors) +
                                 " sectors overflows"));
        const std::uint64_t track_end = p.track_start + p.audio_sectors - 1;
        if (p.track_start > kMaxU32) return err(malformed(prefix + "track_start LSN " + to_string(p.track_start) + " exceeds u32"));
        if (track_end > kMaxU32) return err(malformed(prefix + "track_end LSN " + to_string(track_end) + " exceeds u32"));
        if (p.toc1_length > kMaxU16) return err(malformed(prefix + "TOC-1 size " + to_string(p.toc1_length) + " exceeds u16"));
        if (p.toc2_length > kMaxU16) return err(malformed(prefix + "TOC-2 size " + to_string(p.toc2_length) + " exceeds u16"));
        // Read from TOC-1 before the loop below overwrites it. Example: a stored start of 550 and
        // a new track_start of 560 give a shift of 10.
        const std::int64_t shift = static_cast<std::int64_t>(p.track_start) - std::int64_t{toc1->audio_lsn_start};

        AreaToc* toc2 = typed_in<regions::AreaTocRecord>(a.toc2);
        if (!toc2) return err(not_typed(kAreaTocToc2, area));
        // Both copies get the same audio range; each gets the unpadded length of its own block.
        for (auto [toc, length] : {std::pair{toc1, p.toc1_length}, std::pair{toc2, p.toc2_length}}) {
            toc->audio_lsn_start = static_cast<std::uint32_t>(p.track_start);
            toc->audio_lsn_end = static_cast<std::uint32_t>(track_end);
            toc->toc_length = static_cast<std::uint16_t>(length);
        }
        if (shift != 0)
            if (auto r = shift_area_addresses(disc, i, shift); !r) return r;
    }

    // Every area's Master TOC values are range-checked before any Master TOC field is written.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placement& p = placed[i];
        const std::string prefix = "area " + to_string(i) + " ";
        if (p.toc1_start > kMaxU32) return err(malformed(prefix + "toc_1_start LSN " + to_string(p.toc1_start) + " exceeds u32"));
        if (p.toc2_start > kMaxU32) return err(malformed(prefix + "toc_2_start LSN " + to_string(p.toc2_start) + " exceeds u32"));
        if (p.toc1_length > kMaxU16) return err(malformed(prefix + "toc_size " + to_string(p.toc1_length) + " exceeds u16"));
    }
    MasterToc* master = primary_master_toc_mut(disc.regions);
    if (!master) return err(not_typed(kMasterTocPrimary, 0));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placement& p = placed[i];
        const AreaToc* toc1 = typed_in<regions::AreaTocRecord>(disc.areas[i].toc1);
        // The area's TOC-1 flag selects whether the stereo or the multichannel fields of the
        // Master TOC receive its positions.
        const bool multichannel = toc1 && toc1->multichannel;
        (multichannel ? master->multichannel_toc1_lsn : master->stereo_toc1_lsn) = static_cast<std::uint32_t>(p.toc1_start);
        (multichannel ? master->multichannel_toc2_lsn : master->stereo_toc2_lsn) = static_cast<std::uint32_t>(p.toc2_start);
        (multichannel ? master->multichannel_toc_length : master->stereo_toc_length) =
            static_cast<std::uint16_t>(p.toc1_length);
    }
    // Runs after every primary field is set, so the mirrors copy final values.
    if (auto synced = sync_master_toc_mirrors_from_primary(disc); !synced)
        return err(ReflowError(ReflowError::MirrorSyncFailed{synced.error().debug()}));
    return {};
}

}  // namespace

namespace reflow_detail {

// Finds the region starting at kMasterTocLsn; nullptr when no region starts there or it is not a
// typed Master TOC.
const MasterToc* primary_master_toc(std::span<const Region> disc_regions) {
    auto i = region_at_lsn(disc_regions, kMasterTocLsn);
    if (!i) return nullptr;
    auto* t = disc_regions[*i].as<regions::MasterTocRecord>();
    return t ? &t->record : nullptr;
}

MasterToc* primary_master_toc_mut(std::vector<Region>& disc_regions) {
    auto i = region_at_lsn(disc_regions, kMasterTocLsn);
    if (!i) return nullptr;
    auto* t = disc_regions[*i].as<regions::MasterTocRecord>();
    return t ? &t->record : nullptr;
}

// `work` is taken by value, so the caller's disc stays as it was. The guards run before `enlarge`,
// and `enlarge` runs before the relayout so that the grown sizes feed area_layout.
platform::Result<Disc, ReflowError> relocate_with(Disc work,
                                                  const std::function<platform::Result<void, ReflowError>(Disc&)>& enlarge) {
    if (post_audio_area_present(work.regions)) return err(ReflowError(ReflowError::PostAudioAreaPresent{}));
    // Every relocation on a bridge image rewrites the bridge, tail or not: its files would
    // otherwise point at the sectors the audio left.
    auto bridge = fs::source_is_bridge(work.source_path);
    // Failing to tell whether the source is a bridge image stops the relocation, rather than
    // guessing.
    if (!bridge) return err(ReflowError(ReflowError::FsTransform{std::move(bridge).error()}));
    // Only a bridge image may move a non-empty tail, because only there is the moved tail followed
    // by the bridge rewrite.
    if (!*bridge && work.tail && work.tail->size() != 0) return err(ReflowError(ReflowError::NonEmptyTail{}));
    if (auto r = enlarge(work); !r) return err(std::move(r).error());
    auto relaid = relayout(work);
    // An error, or a non-bridge image, returns the relayout as it is.
    if (!relaid || !*bridge) return relaid;
    auto transformed = fs::transform_bridge_into(work.source_path, std::move(relaid).value());
    if (!transformed) return err(ReflowError(ReflowError::FsTransform{std::move(transformed).error()}));
    return std::move(transformed).value();
}

}  // namespace reflow_detail

// Works on a copy, so a failure anywhere leaves the input disc unchanged.
platform::Result<Disc, ReflowError> relayout(const Disc& disc) {
    if (disc.is_not_recognised()) return err(ReflowError(ReflowError::DiscNotTyped{}));
    // Placement and the Master TOC fields handle at most one stereo and one multichannel area.
    if (disc.areas.size() > 2) return err(ReflowError(ReflowError::TooManyAreas{disc.areas.size()}));
    if (const MasterToc* toc = primary_master_toc(disc.regions); toc && toc->has_area_toc_b())
        return err(ReflowError(ReflowError::AreaTocBPresent{}));
    Disc out = disc;
    auto placed = area_layout(out);
    if (!placed) return err(std::move(placed).error());
    if (auto r = store_positions(out, *placed); !r) return err(std::move(r).error());
    // The compiled result is validated again, so a relayout that breaks the layout is returned as
    // an error, not as a disc.
    std::vector<std::string> issues = validate_layout(compile_layout(out).regions);
    if (!issues.empty()) return err(ReflowError(ReflowError::PostconditionFailed{std::move(issues)}));
    return out;
}

// A relocation with nothing grown: only the guards, the relayout and, on a bridge image, the
// bridge rewrite run.
platform::Result<Disc, ReflowError> relocate_then_relayout(const Disc& disc) {
    return relocate_with(disc, [](Disc&) -> platform::Result<void, ReflowError> { return {}; });
}

}  // namespace sacd::edit
