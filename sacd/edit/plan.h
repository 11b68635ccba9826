// Running a whole edit plan against the disc model, growing an area's Track Text once when a
// track-text edit no longer fits its block.
#pragma once

#include <span>

#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/edit/apply.h"
#include "sacd/edit/metadata_edit.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

// The edited disc, a new value (the input is not changed). The first failing edit stops the
// plan: PlanEditFailed with its 0-based index, or Reflow when the growth step failed. The notes
// of the plan's edits are added to `notes` only when the whole plan succeeded.
platform::Result<Disc, EditError> apply_plan_with_grow(const Disc& disc, std::span<const MetadataEdit> plan,
                                                       ApplyNotes* notes = nullptr);

}  // namespace sacd::edit
