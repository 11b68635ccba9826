// Where the engine finds the typed records it changes, and the errors it gives when one is not
// there. Internal to sacd/edit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sacd/disc.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

inline EditError missing_region(std::string what) {
    return EditError(edit_errors::RequiredRegionMissing{std::move(what)});
}
inline EditError sacd_error(std::string text) { return EditError(edit_errors::Sacd{std::move(text)}); }

// A Master TOC copy (0 the primary at LSN 510, 1 and 2 at LSN 520 and 530), when typed.
inline MasterToc* master_toc_mut(Disc& disc, std::uint8_t copy = 0) {
    auto i = region_at_lsn(disc.regions, master_toc_lsn(copy));
    auto* r = i ? disc.regions[*i].as<regions::MasterTocRecord>() : nullptr;
    return r ? &r->record : nullptr;
}

// The first typed record of a kind in a TOC block (an area's toc1 or toc2 list).
template <class Wrapper>
auto* record_in(std::vector<Region>& block) {
    auto* r = first_of<Wrapper>(std::span<Region>(block));
    return r ? &r->record : nullptr;
}

inline AreaToc* area_toc_mut(DiscArea& area) { return record_in<regions::AreaTocRecord>(area.toc1); }
inline TrackText* track_text_mut(DiscArea& area) { return record_in<regions::TrackTextRecord>(area.toc1); }
inline IsrcGenreList* igl_mut(DiscArea& area) { return record_in<regions::IglRecord>(area.toc1); }

}  // namespace sacd::edit
