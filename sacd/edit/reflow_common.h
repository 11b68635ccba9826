// What the growth step, the relayout and the Access List rewrite share: the labels of the
// structures they need typed, and small lookups over region lists.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/edit_error.h"

namespace sacd::edit::reflow_detail {

inline constexpr const char* kAreaOutOfRange = "area index out of range";
inline constexpr const char* kAreaTocToc1 = "AreaToc (TOC-1)";
inline constexpr const char* kAreaTocToc2 = "AreaToc (TOC-2 mirror)";
inline constexpr const char* kTrackTextToc1 = "TrackText (TOC-1)";
inline constexpr const char* kTrackTextToc2 = "TrackText (TOC-2 mirror)";
inline constexpr const char* kTrl1 = "Trl1";
inline constexpr const char* kMasterTocPrimary = "MasterToc primary (LSN 510)";

inline ReflowError not_typed(std::string what, std::uint32_t area) {
    return ReflowError(ReflowError::StructureNotTyped{std::move(what), area});
}
inline ReflowError malformed(std::string text) { return ReflowError(ReflowError::MalformedLayout{std::move(text)}); }

// The record of the first region of a list holding one of variant T, or nullptr.
template <class T>
auto* typed_in(std::vector<Region>& list) {
    T* t = first_of<T>(std::span<Region>(list));
    return t ? &t->record : nullptr;
}
template <class T>
const auto* typed_in(const std::vector<Region>& list) {
    const T* t = first_of<T>(std::span<const Region>(list));
    return t ? &t->record : nullptr;
}

// The typed Master TOC that starts at LSN 510 of the disc-level regions, or nullptr.
const MasterToc* primary_master_toc(std::span<const Region> disc_regions);
MasterToc* primary_master_toc_mut(std::vector<Region>& disc_regions);

// A relocation on the caller's copy: the guards (no post-audio structure; on an image without a
// bridge file system, no tail that would move), then `enlarge`, the relayout and, on a bridge
// image, the rewrite of the bridge's addresses.
platform::Result<Disc, ReflowError> relocate_with(Disc work,
                                                  const std::function<platform::Result<void, ReflowError>(Disc&)>& enlarge);

}  // namespace sacd::edit::reflow_detail
