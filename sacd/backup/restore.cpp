/*
 * Reads a backup folder back, checks it against its manifest, and writes it over an image.
 * read_backup parses manifest.json and, for a sector backup, checks the layout of sectors.bin, its
 * hash, the integrity hash and range overlap. restore_backup then picks the target image and hands
 * it to restore_sectors or restore_full_file. Each restore first makes a backup of what it is
 * about to replace, then writes, then runs import_iso on the result as a self-check. Failures
 * before the image changes go through refuse and say nothing was written; later failures name the
 * restore's own backup folder.
 */
#include "sacd/backup/restore.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/bytes.h"
#include "platform/file_kind.h"
#include "sacd/backup/fnv1a.h"
#include "sacd/backup/restore_messages.h"
#include "sacd/disc.h"

namespace sacd::backup {

using i18n::tr;
using i18n::trf;
using platform::err;
namespace m = restore_msg;

namespace {

// The fingerprint sample lies this far past its anchor LSN.
constexpr std::uint64_t kFingerprintSkip = 128 * 1024;
// A fingerprint longer than this is not one a backup takes: it is not read.
constexpr std::uint64_t kMaxFingerprintBytes = 1 << 20;
// The stale side file is removed at the start of the next full-file restore, which relies on this
// exact suffix.
constexpr const char* kSideSuffix = ".restore.partial";

// Wraps a reason in the "nothing was written" message. It is used only for failures that happen
// before any byte of the image changes.
std::string nothing_written(const std::string& reason) { return trf(m::kNothingWritten, {{"reason", reason}}); }
platform::Err<std::string> refuse(const std::string& reason) { return err(nothing_written(reason)); }

std::string io_text(const platform::IoError& e) { return render_error(SacdError::io(e)); }

// Rounds up: 2049 bytes is 2 sectors, and 0 bytes is 0 sectors.
std::uint64_t sectors_of(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// Reads exactly `out.size()` bytes at `offset`; a file that ends first is an error.
platform::IoResult<void> read_exact(const platform::File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
    // read_at may return fewer bytes than asked for, so the loop continues from where the last
    // read stopped. A return of 0 means end of file, and the error gives the byte offset where the
    // file ended.
    std::size_t done = 0;
    while (done < out.size()) {
        auto got = file.read_at(offset + done, out.data() + done, out.size() - done);
        if (!got) return err(got.error());
        if (*got == 0) return err(platform::IoError::custom("the file ends at byte " + std::to_string(offset + done)));
        done += *got;
    }
    return {};
}

// A range of sectors.bin: where its sectors start in the payload.
struct SavedRange {
    BackupRange range;
    std::size_t offset = 0;
};

// sectors.bin taken apart by its layout and held against the manifest's ranges; the reason
// (without the file name) when it does not fit.
platform::Result<std::vector<SavedRange>, std::string> parse_payload(std::span<const std::uint8_t> payload,
                                                                     std::span<const BackupRange> listed) {
    // Layout: a little-endian u32 range count, then for each range a u32 start, a u32 count and
    // count×2048 bytes. One range of 2 sectors gives 4+8+4096 = 4108 bytes.
    if (payload.size() < 4) return err(tr(m::kPayloadNoCount));
    const std::uint32_t n = platform::read_u32_le(payload.data());
    if (n != listed.size()) return err(trf(m::kPayloadRangeCount, {{"found", n}, {"listed", listed.size()}}));
    std::vector<SavedRange> saved;
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < n; ++i) {
        // at never passes payload.size(), so the subtraction cannot wrap. The test is written as a
        // subtraction so that at+8 cannot overflow.
        if (payload.size() - at < 8) return err(trf(m::kPayloadEndsInRange, {{"n", i + 1}}));
        const BackupRange range{platform::read_u32_le(payload.data() + at), platform::read_u32_le(payload.data() + at + 4)};
        // Each header must equal the manifest's entry in the same position, not just some listed
        // range.
        if (range != listed[i])
            return err(trf(m::kPayloadRangeDiffers, {{"n", i + 1},
                                                     {"start", range.start_lsn},
                                                     {"count", range.count},
                                                     {"listed_start", listed[i].start_lsn},
                                                     {"listed_count", listed[i].count}}));
        // The length is checked before the size test, so a huge count is reported as too long
        // rather than as a truncated file.
        if (range.count > kMaxRangeSectors) return err(trf(m::kPayloadRangeTooLong, {{"n", i + 1}, {"count", range.count}}));
        at += 8;
        const std::size_t bytes = std::size_t{range.count} * kSectorSize;
        if (payload.size() - at < bytes) return err(trf(m::kPayloadEndsInRange, {{"n", i + 1}}));
        saved.push_back(SavedRange{range, at});
        at += bytes;
    }
    // Bytes left over after the last range are rejected, so the file must match the ranges
    // exactly.
    if (at != payload.size()) return err(trf(m::kPayloadTrailing, {{"bytes", payload.size() - at}}));
    return saved;
}

// The first LSN that two ranges both claim, if any: an edit never saves a sector twice, and
// restoring such a backup would write one sector with two contents.
std::optional<std::uint64_t> overlap(std::span<const BackupRange> ranges) {
    // After sorting by start it is enough to compare neighbours. With {10,5} and {12,3}, 10+5=15 >
    // 12, so 12 is returned. The sum is taken in 64 bits so that it cannot wrap.
    std::vector<BackupRange> sorted(ranges.begin(), ranges.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const BackupRange& a, const BackupRange& b) { return a.start_lsn < b.start_lsn; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (std::uint64_t{sorted[i - 1].start_lsn} + sorted[i - 1].count > sorted[i].start_lsn) return sorted[i].start_lsn;
    return std::nullopt;
}

// The anchor LSN the fingerprint was taken at, so that the restore's own backup takes its sample
// at the same place; 0 (no sample) when there is none.
std::uint32_t anchor_of(const std::optional<Fingerprint>& fp) {
    // Reverses offset = skip + lsn×2048. An offset of 131072 + 16×2048 = 163840 gives LSN 16. An
    // offset below the skip, off the sector grid, or too large for 32 bits gives 0, and then no
    // sample is taken.
    if (!fp || fp->offset < kFingerprintSkip || (fp->offset - kFingerprintSkip) % kSectorSize != 0) return 0;
    const std::uint64_t lsn = (fp->offset - kFingerprintSkip) / kSectorSize;
    return lsn > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(lsn);
}

platform::Path folder_of(const platform::Path& file) {
    // A bare file name has an empty parent, which is turned into the current folder so that
    // backups land beside the image.
    return file.parent_path().empty() ? platform::Path(".") : file.parent_path();
}

// The image must be a regular file; the reason when it is not (or cannot be found).
std::optional<std::string> image_problem(const platform::Path& image) {
    // When kind_of finds nothing, size_of_file is asked for the actual error. If that call
    // succeeds anyway, ENOENT is reported instead.
    const platform::FileKind kind = platform::kind_of(image);
    if (kind == platform::FileKind::Regular) return std::nullopt;
    if (kind != platform::FileKind::None) return trf(m::kNotRegular, {{"path", image.string()}});
    auto size = platform::size_of_file(image);
    const platform::IoError why = size ? platform::IoError::from_errno(ENOENT) : size.error();
    return trf(m::kImageUnreadable, {{"path", image.string()}, {"error", io_text(why)}});
}

bool recognised(const platform::Path& path) {
    // Recognised means import_iso succeeds and does not report the image as not recognised. Both
    // restores use this before and after writing.
    auto disc = import_iso(path.string());
    return disc && !disc->is_not_recognised();
}

platform::Result<RestoreReport, std::string> restore_sectors(const CheckedBackup& backup, const platform::Path& image) {
    const Manifest& manifest = backup.manifest;
    const std::string shown = image.string();
    auto size = platform::size_of_file(image);
    // The image must have exactly the size recorded before the edit; a grown or shrunk image is
    // refused before anything is read.
    if (!size) return refuse(trf(m::kImageUnreadable, {{"path", shown}, {"error", io_text(size.error())}}));
    if (*size != manifest.iso_size_before)
        return refuse(trf(m::kImageWrongSize, {{"path", shown}, {"size", *size}, {"expected", manifest.iso_size_before}}));

    if (const auto& fp = manifest.fingerprint) {
        // Bounds are checked before allocating, so a manifest claiming a huge or out-of-file
        // sample fails as a mismatch instead of reading past the end. len > size - offset avoids
        // overflowing offset+len.
        auto mismatch = [&] { return refuse(trf(m::kFingerprintMismatch, {{"len", fp->len}, {"offset", fp->offset}})); };
        if (fp->len > kMaxFingerprintBytes || fp->offset > *size || fp->len > *size - fp->offset) return mismatch();
        auto file = platform::File::open_read(image);
        if (!file) return refuse(trf(m::kImageUnreadable, {{"path", shown}, {"error", io_text(file.error())}}));
        std::vector<std::uint8_t> sample(static_cast<std::size_t>(fp->len));
        if (auto r = read_exact(*file, fp->offset, sample); !r)
            return refuse(trf(m::kImageUnreadable, {{"path", shown}, {"error", io_text(r.error())}}));
        if (fnv1a64(sample) != fp->hash) return mismatch();
    }

    // What goes back: every saved range up to the end of the image (a backup saves the part of a
    // range past the end as zeros, which were never image bytes).
    struct Write {
        BackupRange range;  // the sectors it touches
        std::span<const std::uint8_t> bytes;
    };
    // The payload already passed parse_payload in read_backup, which is the only source of
    // CheckedBackup here, so the result is used without testing.
    auto saved = parse_payload(backup.payload, manifest.ranges);  // checked by read_backup
    std::vector<Write> writes;
    std::vector<BackupRange> replaced;
    for (const SavedRange& s : *saved) {
        const std::uint64_t start = lsn_offset(s.range.start_lsn);
        // Ranges that start at or past the end are skipped. A range that starts 1000 bytes before
        // the end is cut to 1000 bytes and touches sectors_of(1000) = 1 sector.
        if (start >= *size) continue;
        const std::uint64_t len = std::min<std::uint64_t>(std::uint64_t{s.range.count} * kSectorSize, *size - start);
        const BackupRange touched{s.range.start_lsn, static_cast<std::uint32_t>(sectors_of(len))};
        writes.push_back(Write{touched, std::span(backup.payload).subspan(s.offset, static_cast<std::size_t>(len))});
        replaced.push_back(touched);
    }

    // The current contents of exactly the sectors about to be written are saved first, in the
    // image's folder, with the fingerprint taken at the same anchor. This makes the restore itself
    // undoable. A failure here still counts as nothing written.
    auto own = create_backup(image, replaced, folder_of(image), anchor_of(manifest.fingerprint));
    if (!own) return refuse(trf(m::kOwnBackupFailed, {{"error", render_error(own.error())}}));
    const std::string own_folder = own->folder.string();

    auto file = platform::File::open_read_write(image);
    if (!file) return refuse(trf(m::kOpenForWriting, {{"error", io_text(file.error())}}));
    // From here on the image may have changed, so errors go through err rather than refuse and
    // point to the own backup.
    auto write_failed = [&](const platform::IoError& e) {
        return err(trf(m::kWriteFailed, {{"error", io_text(e)}, {"backup", own_folder}}));
    };
    RestoreReport report;
    report.kind = BackupKind::Sectors;
    report.image = image;
    for (const Write& w : writes) {
        if (auto r = file->write_all_at(lsn_offset(w.range.start_lsn), w.bytes.data(), w.bytes.size()); !r)
            return write_failed(r.error());
        // The count is of sectors touched, so a partial last sector counts as one.
        report.sectors_written += w.range.count;
    }
    // The data is flushed to the device before reading it back, so the comparison is made against
    // what is stored.
    if (auto r = file->flush_to_device(); !r) return write_failed(r.error());

    std::vector<std::uint8_t> back;
    for (const Write& w : writes) {
        back.resize(w.bytes.size());
        if (auto r = read_exact(*file, lsn_offset(w.range.start_lsn), back); !r)
            return err(trf(m::kReadBackFailed, {{"error", io_text(r.error())}, {"backup", own_folder}}));
        const auto differs = std::mismatch(back.begin(), back.end(), w.bytes.begin());
        if (differs.first != back.end()) {
            // The differing byte's position inside the write picks the LSN: a difference at byte
            // 5000 of a write starting at LSN 100 reports 100 + 5000/2048 = 102.
            const auto lsn = w.range.start_lsn + static_cast<std::uint64_t>(differs.first - back.begin()) / kSectorSize;
            return err(trf(m::kReadBackDiffers, {{"lsn", lsn}, {"backup", own_folder}}));
        }
    }
    if (auto r = file->close(); !r) return write_failed(r.error());

    // The file is closed first, then opened again through import_iso as a whole-disc check; a
    // failure here still leaves the own backup to go back to.
    auto disc = import_iso(image.string());
    if (!disc) return err(trf(m::kSelfCheckFailed, {{"error", render_error(disc.error())}, {"backup", own_folder}}));
    if (disc->is_not_recognised()) return err(trf(m::kSelfCheckFailed, {{"error", tr(m::kNotSacd)}, {"backup", own_folder}}));
    report.own_backup = std::move(own).value();
    // A sector restore never changes the size, so the size checked at the start is reported.
    report.final_size = *size;
    return report;
}

platform::Result<RestoreReport, std::string> restore_full_file(const CheckedBackup& backup, const platform::Path& image) {
    const Manifest& manifest = backup.manifest;
    const platform::Path copy = backup.folder / kCopyFileName;
    const std::string copy_shown = copy.string();
    // The copy must be a regular file of the recorded size that import_iso recognises. All of this
    // is checked before anything is created.
    if (auto problem = image_problem(copy)) return refuse(*problem);
    auto copy_size = platform::size_of_file(copy);
    if (!copy_size) return refuse(trf(m::kImageUnreadable, {{"path", copy_shown}, {"error", io_text(copy_size.error())}}));
    if (*copy_size != manifest.iso_size_before)
        return refuse(trf(m::kCopyWrongSize, {{"path", copy_shown}, {"size", *copy_size}, {"expected", manifest.iso_size_before}}));
    if (!recognised(copy)) return refuse(trf(m::kCopyNotSacd, {{"path", copy_shown}}));

    // The file itself, not a link to it: the replaced image is kept under a second name in its
    // own folder, and the restored one is renamed into its place.
    auto real = platform::canonical_path(image);
    if (!real) return refuse(trf(m::kImageUnreadable, {{"path", image.string()}, {"error", io_text(real.error())}}));
    // If the image and original.iso resolve to the same file, the restore is refused, since
    // replacing the image would also replace the backup's only copy.
    if (auto real_copy = platform::canonical_path(copy); real_copy && *real_copy == *real)
        return refuse(trf(m::kImageIsCopy, {{"path", image.string()}}));

    // The side file sits beside the real file, so the final rename stays on one file system.
    platform::Path side = *real;
    side += kSideSuffix;
    const std::string side_shown = side.string();
    // A side file left by an interrupted restore is never the image: it goes.
    if (auto r = platform::remove_file(side); !r && r.error().kind != platform::IoError::Kind::NotFound)
        return refuse(trf(m::kSideCopyFailed, {{"path", side_shown}, {"error", io_text(r.error())}}));
    // A partial side copy is removed before refusing, so no stray file is left.
    if (auto r = platform::copy_whole_file(copy, side); !r) {
        (void)platform::remove_file(side);
        return refuse(trf(m::kSideCopyFailed, {{"path", side_shown}, {"error", io_text(r.error())}}));
    }
    auto side_size = platform::size_of_file(side);
    // The copy is checked again after copying; the image is still untouched if this fails.
    if (!side_size || *side_size != manifest.iso_size_before || !recognised(side)) {
        (void)platform::remove_file(side);
        return refuse(trf(m::kSideCopyWrong, {{"path", side_shown}}));
    }

    RestoreReport report;
    report.kind = BackupKind::FullFile;
    report.image = image;
    // The current image is kept under a second name first. If that fails, a full copy is made
    // instead, and copied_because records why. The fallback is tried only after the linked backup
    // has failed.
    auto kept = create_linked_full_file_backup(*real, folder_of(*real));
    if (!kept) {
        report.copied_because = render_error(kept.error());
        kept = create_full_file_backup(*real, folder_of(*real));
        if (!kept) {
            (void)platform::remove_file(side);
            return refuse(trf(m::kKeepFailed, {{"error", render_error(kept.error())}}));
        }
    }
    const std::string own_folder = kept->folder.string();
    (void)platform::copy_permissions(*real, side);
    // rename_replace swaps in the restored contents in one step. The kept backup still holds the
    // previous image, so even a failure here points the user to it.
    if (auto r = platform::rename_replace(side, *real); !r) {
        (void)platform::remove_file(side);
        return err(trf(m::kReplaceFailed, {{"error", io_text(r.error())}, {"backup", own_folder}}));
    }

    auto size = platform::size_of_file(*real);
    if (!size) return err(trf(m::kSelfCheckFailed, {{"error", io_text(size.error())}, {"backup", own_folder}}));
    // The result must again have the recorded size and be recognised; otherwise the error names
    // the kept backup.
    if (*size != manifest.iso_size_before || !recognised(*real))
        return err(trf(m::kSelfCheckFailed, {{"error", tr(m::kNotSacd)}, {"backup", own_folder}}));
    report.own_backup = std::move(kept).value();
    report.final_size = *size;
    return report;
}

}  // namespace

// Checks run in a fixed order: folder, manifest, then for a sector backup the payload layout, the
// payload hash, the integrity hash and range overlap. A missing manifest gets its own message,
// since such a folder is an interrupted backup.
platform::Result<CheckedBackup, std::string> read_backup(const platform::Path& folder) {
    const std::string shown = folder.string();
    const platform::FileKind kind = platform::kind_of(folder);
    if (kind == platform::FileKind::None) return err(trf(m::kNoSuchFolder, {{"path", shown}}));
    if (kind != platform::FileKind::Folder) return err(trf(m::kNotAFolder, {{"path", shown}}));

    CheckedBackup backup;
    backup.folder = folder;
    const platform::Path manifest_path = folder / kManifestFileName;
    const std::string manifest_shown = manifest_path.string();
    auto json = platform::read_whole_file(manifest_path);
    if (!json) {
        if (json.error().kind == platform::IoError::Kind::NotFound) return err(trf(m::kNoManifest, {{"path", shown}}));
        return err(trf(m::kUnreadable, {{"path", manifest_shown}, {"error", io_text(json.error())}}));
    }
    auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!manifest) {
        const ManifestProblem& p = manifest.error();
        switch (p.kind) {
            case ManifestProblem::Kind::NotJson:
                return err(trf(m::kManifestNotJson, {{"path", manifest_shown}, {"detail", p.detail}}));
            case ManifestProblem::Kind::BadField:
                return err(trf(m::kManifestBadField, {{"path", manifest_shown}, {"key", p.detail}}));
            case ManifestProblem::Kind::UnknownKind:
                return err(trf(m::kUnknownKind, {{"path", manifest_shown}, {"kind", p.detail}}));
        }
    }
    backup.manifest = std::move(manifest).value();
    // A full-file backup has no sectors.bin. original.iso is checked later, by restore_full_file.
    if (backup.manifest.kind == BackupKind::FullFile) return backup;

    const platform::Path payload_path = folder / kPayloadFileName;
    const std::string payload_shown = payload_path.string();
    auto payload = platform::read_whole_file(payload_path);
    if (!payload) return err(trf(m::kUnreadable, {{"path", payload_shown}, {"error", io_text(payload.error())}}));
    backup.payload = std::move(payload).value();
    const Manifest& mf = backup.manifest;
    if (auto saved = parse_payload(backup.payload, mf.ranges); !saved)
        return err(trf(m::kPayloadDamaged, {{"path", payload_shown}, {"detail", saved.error()}}));
    // Dereferencing both hashes relies on parse_manifest, which refuses a sector manifest where
    // either one is null.
    if (const std::uint64_t found = fnv1a64(backup.payload); found != *mf.payload_hash)
        return err(trf(m::kPayloadHash, {{"path", payload_shown}, {"found", found}, {"expected", *mf.payload_hash}}));
    if (manifest_integrity(mf.iso_path, mf.iso_size_before, mf.ranges, mf.fingerprint, backup.payload) != *mf.integrity)
        return err(tr(m::kIntegrity));
    if (auto lsn = overlap(mf.ranges)) return err(trf(m::kRangesOverlap, {{"lsn", *lsn}}));
    return backup;
}

platform::Result<RestoreReport, std::string> restore_backup(const platform::Path& folder,
                                                            const std::optional<platform::Path>& image) {
    auto backup = read_backup(folder);
    if (!backup) return refuse(backup.error());
    // Without an explicit image, the path recorded in the manifest is used. That path must still
    // be a regular file.
    const platform::Path target = image ? *image : platform::Path(backup->manifest.iso_path);
    if (auto problem = image_problem(target)) return refuse(*problem);
    if (backup->manifest.kind == BackupKind::FullFile) return restore_full_file(*backup, target);
    return restore_sectors(*backup, target);
}

}  // namespace sacd::backup
