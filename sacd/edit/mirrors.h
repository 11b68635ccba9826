// The mirror copies of the disc's records: the second and third Master TOC and Master Text
// groups, the manufacturer sectors, and each area's TOC-2 block. Every edit re-copies the
// primaries it changed onto their mirrors before it returns, so that a written image never
// carries a stale copy. Each operation changes the model only (never a file) and, on failure,
// leaves it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

// The typed Master TOC at LSN 510 onto those at LSN 520 and 530.
platform::Result<void, EditError> sync_master_toc_mirrors_from_primary(Disc& disc);
// The Master Text of one channel (LSN 511 + channel) onto LSN 521 + channel and 531 + channel.
platform::Result<void, EditError> sync_master_text_channel_from_primary(Disc& disc, std::uint8_t channel);
// Every typed primary Master Text (LSN 511..518) onto its two copies. Declared channels must have
// a typed primary; an untyped slot beyond them has nothing to copy.
platform::Result<void, EditError> sync_full_master_text_block_from_primary(Disc& disc);
// The manufacturer sector at LSN 519, read from the source image, onto the other manufacturer
// sectors, which become owned bytes. A disc without one is left alone.
platform::Result<void, EditError> sync_sacd_man_mirrors_from_primary(Disc& disc);

// Per area: the TOC-1 record onto the TOC-2 record of the same kind. An area without a TOC-1
// Track Text or ISRC and genre list has nothing to copy for that record.
platform::Result<void, EditError> sync_toc_2_area_toc_from_primary(Disc& disc, std::size_t area);
platform::Result<void, EditError> sync_toc_2_track_text_from_primary(Disc& disc, std::size_t area);
platform::Result<void, EditError> sync_toc_2_igl_from_primary(Disc& disc, std::size_t area);

}  // namespace sacd::edit
