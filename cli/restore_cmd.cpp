/*
 * Runs the restore command: it takes a backup folder and an optional image path as its only
 * arguments, hands them to sacd::backup::restore_backup and prints what was done, one fact per
 * line. Any flag or a third argument is a usage error, and a failed restore prints the library's
 * message and returns kExitFailed.
 */
#include <optional>

#include "cli/app.h"
#include "cli/messages.h"
#include "cli/restore_messages.h"
#include "i18n/i18n.h"
#include "sacd/backup/restore.h"

namespace cli {

int restore_cmd(const std::vector<std::string>& args) {
    namespace m = restore_msg;
    std::optional<std::string> folder, image;
    for (const std::string& a : args) {
        // Checked for every word, so a folder or image path starting with "-" cannot be given.
        if (!a.empty() && a[0] == '-') {
            fail("restore", i18n::trf(msg::kUnknownFlag, {{"arg", a}}));
            return kExitUsage;
        }
        if (!folder) folder = a;
        else if (!image) image = a;
        else {
            fail("restore", i18n::trf(msg::kExtraArgument, {{"arg", a}}));
            return kExitUsage;
        }
    }
    if (!folder) {
        fail_with_usage("restore", i18n::tr(m::kNoFolder));
        return kExitUsage;
    }

    // Without an image the library gets nullopt and, as the usage text describes, restores onto
    // the path stored in the backup.
    auto restored = sacd::backup::restore_backup(*folder, image ? std::optional<platform::Path>(*image) : std::nullopt);
    if (!restored) {
        fail("restore", restored.error());
        return kExitFailed;
    }
    const bool full = restored->kind == sacd::backup::BackupKind::FullFile;
    std::string report = i18n::trf(m::kDone, {{"folder", *folder}}) + "\n";
    report += i18n::trf(m::kImage, {{"path", restored->image.string()}}) + "\n";
    report += i18n::trf(m::kSectorsWritten, {{"n", restored->sectors_written}}) + "\n";
    report += i18n::trf(full ? m::kBackupOfImage : m::kBackupOfSectors, {{"folder", restored->own_backup.folder.string()}}) + "\n";
    // Printed only when the result carries a reason for copying.
    if (!restored->copied_because.empty())
        report += i18n::trf(m::kImageCopied, {{"error", restored->copied_because}}) + "\n";
    report += i18n::trf(m::kFinalSize, {{"bytes", restored->final_size}}) + "\n";
    print_out(report);
    return 0;
}

}  // namespace cli
