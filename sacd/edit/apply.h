// Applying one edit to the disc model: preconditions, the field edits, the text-channel kinds
// and the repairs. Nothing here touches a file but the reads of the source image that some
// repairs need (the manufacturer sector).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"
#include "sacd/charset.h"
#include "sacd/disc.h"
#include "sacd/edit/metadata_edit.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

// Applies one edit. All or nothing: on failure `disc` is unchanged. Every primary record the
// edit changed has been copied onto its mirrors when it returns.
platform::Result<void, EditError> apply_in_place(Disc& disc, const MetadataEdit& edit);

// The character set of a Master TOC text channel (codes 1..7 only).
platform::Result<CharSet, EditError> derive_master_charset(const Disc& disc, std::uint8_t locale);
// The character set of an area's text channel, from its TOC-1 Area TOC.
platform::Result<CharSet, EditError> derive_area_charset(std::span<const DiscArea> areas, std::uint8_t area,
                                                         std::uint8_t locale);

}  // namespace sacd::edit
