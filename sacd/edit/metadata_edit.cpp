/*
 * Gives each plan edit a printable kind name. It looks up the variant's active index in a table
 * laid out in the same order as the variant's alternatives.
 */
#include "sacd/edit/metadata_edit.h"

namespace sacd::edit {

namespace {

// Entry order must match the alternatives of MetadataEdit::Value. Reordering either side silently
// mislabels edits.
constexpr std::array<std::string_view, std::variant_size_v<MetadataEdit::Value>> kKindNames{
    "SetMasterTextField", "SetMasterTextPhonetic", "SetAlbumSet",     "SetAlbumCatalogNumber",
    "SetDiscCatalogNumber", "SetAlbumGenre",       "SetDiscGenre",    "SetDiscDate",
    "SetTrackField",      "SetTrackPhonetic",      "SetTrackIsrc",    "SetTrackGenre",
    "AddLocale",          "RemoveLocale",          "RepairAliasedPositions", "RepairStandard",
    "EnsureTrackText",    "NormalizeToStandard",
};

}  // namespace

std::string_view MetadataEdit::kind_name() const { return kKindNames[value.index()]; }

}  // namespace sacd::edit
