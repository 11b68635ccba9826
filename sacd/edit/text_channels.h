// The text-channel kinds and the repairs, as apply_in_place dispatches them. Each works on the
// copy of the model that apply_in_place made and may leave it half changed when it fails: the
// caller then drops the copy. Internal to sacd/edit.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/edit/apply.h"
#include "sacd/edit/metadata_edit.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

platform::Result<void, EditError> apply_add_locale(Disc& disc, const edits::AddLocale& edit);
platform::Result<void, EditError> apply_remove_locale(Disc& disc, const edits::RemoveLocale& edit);
platform::Result<void, EditError> apply_ensure_track_text(Disc& disc);
platform::Result<void, EditError> apply_normalize_to_standard(Disc& disc);
platform::Result<void, EditError> apply_repair_aliased_positions(Disc& disc, const edits::RepairAliasedPositions& edit,
                                                                 ApplyNotes& notes);
platform::Result<void, EditError> apply_repair_standard(Disc& disc);

// Gives an area with tracks but without Track Text an empty one-channel block (3 sectors) in
// both TOC blocks, where the padding starts, which must be sector 5 or 37 of the block. The
// area's TOC blocks are then longer: the caller lays the disc out anew.
platform::Result<void, EditError> create_track_text_from_absent(DiscArea& area, CharSet charset, std::uint8_t tracks);

}  // namespace sacd::edit
