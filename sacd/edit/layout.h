// The layout of a disc: every region in image order, where each one goes, and the structural
// check that an edited model must pass before anything is written.
//
// Positions come only from region_lsns (sacd/region.h): a region's LSN is the sum of the sizes
// of the regions before it. A region's source range (Region::source) is where its bytes come
// from in the image that was read; the two agree only for a freshly imported, unedited disc.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "sacd/disc.h"
#include "sacd/region.h"

namespace sacd::edit {

using sacd::region_lsns;

// Where one area's parts sit in a layout's region list: indices of the first TOC-1 region, the
// audio range, the first gap region and the first TOC-2 region; `end` is one past its TOC-2
// list. An empty gap has gap == toc2.
struct AreaIndices {
    std::size_t toc1 = 0, audio = 0, gap = 0, toc2 = 0, end = 0;
};

struct Layout {
    std::string source_path;       // the image the untyped ranges are read from
    std::vector<Region> regions;   // deep copies, in image order
    std::vector<AreaIndices> areas;  // one per area of the disc, in model order
};

// The disc-level regions; then per area its TOC-1 list, its audio range, its gap list and its
// TOC-2 list; then the tail when the disc has one. Never fails.
Layout compile_layout(const Disc& disc);

// Every structural inconsistency of a layout, one English text each, in the order the checks
// find them; empty when the layout is consistent. Never fails.
std::vector<std::string> validate_layout(std::span<const Region> regions);

}  // namespace sacd::edit
