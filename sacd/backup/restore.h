// Putting back what an edit changed, from the backup folder it wrote first.
//
// Everything about the backup and the image is checked before anything is written: the manifest,
// the structure and hashes of sectors.bin (or the size and recognition of original.iso), the
// image's size and the fingerprint that ties the backup to its disc. A restore is itself
// undoable: it first backs up what it will replace, in the image's folder, as an edit would.
//
// A sector backup is written back range by range, flushed, read back and compared, and the image
// is imported again. A full-file backup is copied to a side file next to the image, flushed and
// renamed over it; the image it replaces is kept in a new full-file backup folder, as a second
// name of the same file (no copy) or, where the file system cannot do that, as a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"
#include "sacd/backup/backup.h"
#include "sacd/backup/manifest.h"

namespace sacd::backup {

// A backup folder whose manifest and payload passed every check.
struct CheckedBackup {
    platform::Path folder;
    Manifest manifest;
    std::vector<std::uint8_t> payload;  // sectors.bin; empty for a full-file backup
};

// Reads and checks a backup folder without touching any image. The failure is the finished,
// localised reason.
platform::Result<CheckedBackup, std::string> read_backup(const platform::Path& folder);

struct RestoreReport {
    BackupKind kind = BackupKind::Sectors;
    platform::Path image;
    std::uint64_t sectors_written = 0;  // 0 for a full-file backup
    // The restore's own backup: of the sectors it overwrote, or of the image it replaced.
    Backup own_backup;
    // Full file: why the replaced image was copied rather than kept under a second name; empty
    // when it was not copied.
    std::string copied_because;
    std::uint64_t final_size = 0;
};

// Restores the backup in `folder` onto `image`, or onto the manifest's iso_path when no image is
// given. Every failure is one finished, localised text that says whether the image was changed
// and, once the restore's own backup exists, where it is.
platform::Result<RestoreReport, std::string> restore_backup(const platform::Path& folder,
                                                            const std::optional<platform::Path>& image);

}  // namespace sacd::backup
