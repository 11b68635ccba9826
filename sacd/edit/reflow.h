// Making room for grown Track Text and laying a disc out anew. Positions are implicit (a
// region's LSN is the sum of the sizes before it), so growing a block moves everything behind
// it; relayout then recomputes every stored address from the region sizes. All of it works on
// copies of the in-memory model and never writes the image; the source image is only read (for
// Access Lists and the bridge file system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sacd/area_toc.h"
#include "sacd/disc.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

// The growth step for one area whose track text overflowed: grows its Track Text (both copies)
// straight to the largest block its Area TOC allows, from padding when both copies have room,
// otherwise by relocating everything behind it. Returns the new disc.
platform::Result<Disc, ReflowError> make_track_text_room(const Disc& disc, std::uint8_t area);

// The two ways of growing, on the caller's copy of the areas.
platform::Result<void, ReflowError> consume_gap(std::vector<DiscArea>& areas, std::uint8_t area, std::uint32_t target,
                                                std::uint32_t delta);
platform::Result<void, ReflowError> relocate(std::vector<DiscArea>& areas, std::uint8_t area, std::uint32_t target);
// Moves the list pointers stored behind the Track Text by `delta` sectors.
platform::Result<void, ReflowError> shift_following_list_pointers(AreaToc& area_toc, std::uint32_t delta);

// The primary Master TOC declares a structure after the audio (extension area, EKB 2,
// revocation data) whose pointers a relocation would leave stale.
bool post_audio_area_present(std::span<const Region> disc_regions);
// Some list behind the Track Text starts at or beyond the Area TOC's declared length.
bool trailing_list_out_of_bounds(const AreaToc& area_toc);

// Recomputes every stored position from the region sizes and validates the result.
platform::Result<Disc, ReflowError> relayout(const Disc& disc);
// The guards of a relocation, then relayout (and the bridge transform on a bridge image), for
// callers that have already enlarged a block.
platform::Result<Disc, ReflowError> relocate_then_relayout(const Disc& disc);

// Rewrites the Access Lists of one TOC block for audio moved by `shift` sectors; returns how many
// were rewritten.
platform::Result<std::size_t, ReflowError> shift_block_access_lists(std::vector<Region>& block,
                                                                    const std::string& source_path,
                                                                    std::int64_t shift, std::uint8_t area);
bool area_declares_access_list(const DiscArea& area);
bool block_has_acc(std::span<const Region> block);

}  // namespace sacd::edit
