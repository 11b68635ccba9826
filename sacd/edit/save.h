// Writing an edit plan back into the image it was read from: in place, sector by sector after a
// sector backup, when the layout keeps its shape; otherwise a new image assembled beside it,
// verified, backed up as a whole file and renamed over it. Either way the result is read back
// before success is reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"
#include "sacd/disc.h"
#include "sacd/edit/metadata_edit.h"

namespace sacd::edit {

struct SaveReport {
    platform::Path backup;                // the backup folder made for this run
    std::vector<std::string> warnings;    // always empty in this version
    std::uint64_t sectors_written = 0;    // 0 on the grow path
    std::uint64_t final_size = 0;         // bytes; 0 when it cannot be read on the grow path
    bool confirmed = false;               // the re-read decoded as an SACD image
};

// Reads the image, applies the plan and writes the result back (write_edited). Every failure is
// one finished, localised text that says whether the image was changed and, once a backup
// exists, where it is.
platform::Result<SaveReport, std::string> save_edits(const platform::Path& image, std::span<const MetadataEdit> plan,
                                                     const platform::Path& backup_parent);

// The write-back alone: `before` is the model as read from `image`, `after` the edited model.
// The new layout must validate. When it keeps the old one's shape (and every range still to be
// copied from the image is already where it belongs), the differing sectors are backed up under
// `backup_parent` and rewritten in place; otherwise a new image is assembled beside the image as
// `image` + ".grown", checked, the whole image backed up, and the new file renamed over it.
platform::Result<SaveReport, std::string> write_edited(const platform::Path& image, const Disc& before,
                                                       const Disc& after, const platform::Path& backup_parent);

}  // namespace sacd::edit
