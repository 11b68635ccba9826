// The Track Text growth step: room from the padding behind the Area TOC block when both copies
// have enough, otherwise by relocating everything behind the grown block.
#include "sacd/edit/reflow.h"

#include <algorithm>
#include <string>

#include "sacd/edit/reflow_common.h"
#include "sacd/fs/transform.h"

namespace sacd::edit {

namespace {

using platform::err;
using namespace reflow_detail;

// An Area TOC may declare at most 79 sectors, its Track Text at most 32.
constexpr std::uint32_t kMaxAreaTocLength = 79;
constexpr std::uint32_t kMaxTrackTextSectors = TrackText::kMaxBlockLen / kSectorSize;

// The first "area TOC padding" range of a list, if any.
regions::Untyped* first_padding(std::vector<Region>& list) {
    for (Region& r : list)
        if (auto* u = r.as<regions::Untyped>(); u && u->kind == RangeKind::AreaTocPadding) return u;
    return nullptr;
}

std::uint64_t padding_sectors(std::vector<Region>& list) {
    const regions::Untyped* pad = first_padding(list);
    return pad ? pad->source.length / kSectorSize : 0;
}

// Grows both copies of the area's Track Text to `target` sectors.
platform::Result<void, ReflowError> grow_both_track_texts(DiscArea& a, std::uint8_t area, std::uint32_t target) {
    struct Copy {
        std::vector<Region>* list;
        const char* label;
        const char* step;
    };
    for (const Copy& c : {Copy{&a.toc1, kTrackTextToc1, "TOC-1"}, Copy{&a.toc2, kTrackTextToc2, "TOC-2"}}) {
        TrackText* text = typed_in<regions::TrackTextRecord>(*c.list);
        if (!text) return err(not_typed(c.label, area));
        if (auto grown = text->grow_to(target * kSectorSize); !grown)
            return err(malformed("area " + std::to_string(area) + ": grow " + c.step +
                                 " Track_Text: " + grown.error().debug()));
    }
    return {};
}

platform::Result<void, ReflowError> shift_both_list_pointers(DiscArea& a, std::uint8_t area, std::uint32_t delta) {
    for (auto [list, label] : {std::pair{&a.toc1, kAreaTocToc1}, std::pair{&a.toc2, kAreaTocToc2}}) {
        AreaToc* toc = typed_in<regions::AreaTocRecord>(*list);
        if (!toc) return err(not_typed(label, area));
        if (auto r = shift_following_list_pointers(*toc, delta); !r) return r;
    }
    return {};
}

}  // namespace

bool post_audio_area_present(std::span<const Region> disc_regions) {
    const MasterToc* toc = primary_master_toc(disc_regions);
    if (!toc) return false;
    // The EKB 1 pointer does not count: it names nothing behind the audio.
    return toc->extension_area_word != 0 || toc->extension_area_pointer != 0 || toc->extension_word_332 != 0 ||
           toc->ekb2_pointer != 0 || toc->revocation_data_pointer != 0 || toc->extension_word_348 != 0;
}

// The lists stored behind the Track Text move when it grows. An Access List normally lies before
// it; one behind it moves like the others, so its pointer moves too.
bool trailing_list_out_of_bounds(const AreaToc& toc) {
    for (std::uint16_t ptr : {toc.list_ptr_a, toc.list_ptr_b, toc.track_weblink_list_ptr, toc.set_of_playlists_ptr})
        if (ptr > toc.track_text_ptr && ptr >= toc.toc_length) return true;
    return false;
}

platform::Result<void, ReflowError> shift_following_list_pointers(AreaToc& toc, std::uint32_t delta) {
    for (std::uint16_t* ptr : {&toc.list_ptr_a, &toc.list_ptr_b, &toc.track_weblink_list_ptr, &toc.set_of_playlists_ptr}) {
        if (*ptr <= toc.track_text_ptr) continue;
        const std::uint64_t moved = std::uint64_t{*ptr} + delta;
        if (moved > 0xFFFF) return err(malformed("trailing List_Pointer overflows the Area-TOC offset range on grow"));
        *ptr = static_cast<std::uint16_t>(moved);
    }
    return {};
}

platform::Result<void, ReflowError> consume_gap(std::vector<DiscArea>& areas, std::uint8_t area, std::uint32_t target,
                                                std::uint32_t delta) {
    if (area >= areas.size()) return err(not_typed(kAreaOutOfRange, area));
    DiscArea& a = areas[area];
    if (auto r = grow_both_track_texts(a, area, target); !r) return r;
    const std::uint64_t taken = std::uint64_t{delta} * kSectorSize;
    struct Pad {
        std::vector<Region>* list;
        const char* label;
        const char* too_small;
    };
    for (const Pad& p : {Pad{&a.toc1, "AreaTocPad (TOC-1)", "TOC-1 gap too small to consume"},
                         Pad{&a.toc2, "AreaTocPad (TOC-2 mirror)", "TOC-2 mirror gap too small"}}) {
        regions::Untyped* pad = first_padding(*p.list);
        if (!pad) return err(not_typed(p.label, area));
        if (pad->source.length < taken) return err(malformed("area " + std::to_string(area) + ": " + p.too_small));
        // The padding keeps its source offset: its zeros are copied from where they were.
        pad->source.length -= taken;
    }
    return shift_both_list_pointers(a, area, delta);
}

platform::Result<void, ReflowError> relocate(std::vector<DiscArea>& areas, std::uint8_t area, std::uint32_t target) {
    if (area >= areas.size()) return err(not_typed(kAreaOutOfRange, area));
    DiscArea& a = areas[area];
    const TrackText* text = typed_in<regions::TrackTextRecord>(a.toc1);
    if (!text) return err(not_typed(kTrackTextToc1, area));
    const std::uint32_t current = text->block_len / kSectorSize;
    const std::uint32_t delta = target > current ? target - current : 0;
    if (auto r = grow_both_track_texts(a, area, target); !r) return r;
    return shift_both_list_pointers(a, area, delta);
}

platform::Result<Disc, ReflowError> make_track_text_room(const Disc& disc, std::uint8_t area) {
    if (disc.is_not_recognised()) return err(ReflowError(ReflowError::DiscNotTyped{}));
    if (area >= disc.areas.size()) return err(not_typed(kAreaOutOfRange, area));
    if (const MasterToc* toc = primary_master_toc(disc.regions); toc && toc->has_area_toc_b())
        return err(ReflowError(ReflowError::AreaTocBPresent{}));

    const DiscArea& a = disc.areas[area];
    const AreaToc* toc1 = typed_in<regions::AreaTocRecord>(a.toc1);
    if (!toc1) return err(not_typed(kAreaTocToc1, area));
    const AreaToc* toc2 = typed_in<regions::AreaTocRecord>(a.toc2);
    if (!toc2) return err(not_typed(kAreaTocToc2, area));
    for (const AreaToc* toc : {toc1, toc2})
        if (toc->list_ptr_c > toc->track_text_ptr) return err(ReflowError(ReflowError::TrackList3Present{area}));
    for (const AreaToc* toc : {toc1, toc2})
        if (trailing_list_out_of_bounds(*toc)) return err(ReflowError(ReflowError::TrailingListOutOfBounds{area}));
    const TrackText* text = typed_in<regions::TrackTextRecord>(a.toc1);
    if (!text) return err(not_typed(kTrackTextToc1, area));

    // The block always grows straight to the largest size its Area TOC allows, not just by what
    // the failed edit needed: the growth runs once per area and plan.
    const std::uint32_t am = toc1->toc_length;
    const std::uint32_t an = text->block_len / kSectorSize;
    const std::uint32_t room = am < kMaxAreaTocLength ? kMaxAreaTocLength - am : 0;
    const std::uint32_t target = std::min(an + room, kMaxTrackTextSectors);
    if (an >= target) return err(ReflowError(ReflowError::AreaTocTooLarge{area, am}));
    const std::uint32_t delta = target - an;

    Disc work = disc;
    DiscArea& w = work.areas[area];
    const std::uint64_t gap = std::min(padding_sectors(w.toc1), padding_sectors(w.toc2));
    if (gap >= delta) {
        // Nothing moves, so the bridge file system stays as it is.
        if (auto r = consume_gap(work.areas, area, target, delta); !r) return err(std::move(r).error());
        return relayout(work);
    }
    return relocate_with(std::move(work), [&](Disc& d) { return relocate(d.areas, area, target); });
}

}  // namespace sacd::edit
