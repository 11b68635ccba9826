#include "sacd/edit/apply.h"

namespace sacd::edit {

namespace {

EditError not_yet() { return EditError(edit_errors::Sacd{"applying edits is not available in this build yet"}); }

}  // namespace

platform::Result<void, EditError> apply_in_place(Disc&, const MetadataEdit&) { return platform::err(not_yet()); }

platform::Result<CharSet, EditError> derive_master_charset(const Disc&, std::uint8_t) { return platform::err(not_yet()); }

platform::Result<CharSet, EditError> derive_area_charset(std::span<const DiscArea>, std::uint8_t, std::uint8_t) {
    return platform::err(not_yet());
}

}  // namespace sacd::edit
