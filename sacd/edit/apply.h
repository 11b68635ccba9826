// Applying one edit to the disc model: preconditions, the field edits, the text-channel kinds
// and the repairs. Nothing here touches a file but the reads of the source image that some
// repairs need (the manufacturer sector).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "sacd/charset.h"
#include "sacd/disc.h"
#include "sacd/edit/metadata_edit.h"
#include "sacd/edit_error.h"

namespace sacd::edit {

// What a RepairAliasedPositions edit de-aliased, for the caller to show on standard error.
struct RepairSummary {
    std::uint64_t slots = 0;          // RepairReport::total_slots_de_aliased
    std::size_t master_records = 0;   // Master Text channels repaired
    std::size_t track_records = 0;    // Track Text channels repaired
    std::size_t areas = 0;            // areas whose TOC-2 mirrors were re-copied

    // "repair: de-aliased {slots} slot(s) ({master} MasterText cell(s), ..."
    std::string line() const;
    friend bool operator==(const RepairSummary&, const RepairSummary&) = default;
};

// What applied edits report beside their changes to the model. The engine prints nothing.
struct ApplyNotes {
    std::vector<RepairSummary> repairs;  // one per RepairAliasedPositions edit, in plan order
};

// Applies one edit. All or nothing: on failure `disc` (and `notes`) are unchanged. Every
// primary record the edit changed has been copied onto its mirrors when it returns.
platform::Result<void, EditError> apply_in_place(Disc& disc, const MetadataEdit& edit, ApplyNotes* notes = nullptr);

// The character set of a Master TOC text channel (codes 1..7 only).
platform::Result<CharSet, EditError> derive_master_charset(const Disc& disc, std::uint8_t locale);
// The character set of an area's text channel, from its TOC-1 Area TOC.
platform::Result<CharSet, EditError> derive_area_charset(std::span<const DiscArea> areas, std::uint8_t area,
                                                         std::uint8_t locale);

}  // namespace sacd::edit
