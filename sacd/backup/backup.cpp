/*
 * Saves the parts of a disc image that are about to change, each in a new backup folder. Either
 * chosen sector ranges go into a payload file, or the whole image is placed beside it as a copy or
 * a link. create_backup writes the payload while hashing it, reads the payload back to check that
 * hash, and samples a fingerprint of the image after an anchor sector. Only after all of this does
 * finish_folder write the note and then the manifest. Folder names are a compact UTC timestamp,
 * with a numeric suffix when the name is taken.
 */
#include "sacd/backup/backup.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/bytes.h"
#include "sacd/backup/fnv1a.h"
#include "sacd/charset.h"

namespace sacd::backup {

namespace {

// The fingerprint hashes 256 KiB of the image that starts 128 KiB past the anchor sector's byte
// offset.
constexpr std::uint64_t kFingerprintSkip = 128 * 1024;
constexpr std::uint64_t kFingerprintLen = 256 * 1024;
// Allows the bare name plus name_2 through name_999 for one timestamp.
constexpr int kMaxSuffix = 999;

constexpr const char* kManifestSideName = "manifest.json.partial";

platform::Err<SacdError> io_err(platform::IoError e) { return platform::err(SacdError::io(std::move(e))); }

// A time before 1970 becomes a default UtcTime, so both timestamp formats stay in range.
platform::UtcTime clamped(const platform::UtcTime& t) { return t.year < 1970 ? platform::UtcTime{} : t; }

// Writes a new file and flushes it to the device.
platform::Result<void, SacdError> write_durable(const platform::Path& path, std::string_view text) {
    auto f = platform::File::create_new(path);
    if (!f) return io_err(f.error());
    if (auto r = f->write_all(text.data(), text.size()); !r) return io_err(r.error());
    // The flush comes before close, so the bytes are on the device before any later step depends
    // on them.
    if (auto r = f->flush_to_device(); !r) return io_err(r.error());
    if (auto r = f->close(); !r) return io_err(r.error());
    return {};
}

// The note first, then the manifest through a side name, then the folder: once manifest.json
// exists, everything else in the folder is already on the device.
platform::Result<void, SacdError> finish_folder(const platform::Path& folder, const Manifest& manifest) {
    // The JSON is rendered first, so a manifest that cannot be rendered fails before any file is
    // written.
    auto json = manifest_json(manifest);
    if (!json) return platform::err(json.error());
    if (auto r = write_durable(folder / kReadmeFileName, readme_text(manifest)); !r) return r;
    const platform::Path side = folder / kManifestSideName;
    if (auto r = write_durable(side, *json); !r) return r;
    // The rename happens only after both files are on the device, and flushing the folder makes
    // the new name durable too.
    if (auto r = platform::rename_replace(side, folder / kManifestFileName); !r) return io_err(r.error());
    if (auto r = platform::flush_folder(folder); !r) return io_err(r.error());
    return {};
}

platform::Result<platform::Path, SacdError> new_backup_folder(const platform::Path& parent) {
    return create_unique_dir(parent, "backup_" + timestamp_compact());
}

// Writes sectors.bin and returns the FNV-1a 64 of the bytes handed to the file.
platform::Result<std::uint64_t, SacdError> write_payload(platform::File& image, std::uint64_t image_size,
                                                         std::span<const BackupRange> ranges,
                                                         const platform::Path& path) {
    // Layout: a u32 LE range count, then for each range its u32 start LSN, its u32 count and count
    // sectors of data.
    auto out = platform::File::create_new(path);
    if (!out) return io_err(out.error());
    Fnv1a64 written;
    std::uint8_t head[4];
    platform::write_u32_le(head, static_cast<std::uint32_t>(ranges.size()));
    if (auto r = out->write_all(head, sizeof head); !r) return io_err(r.error());
    // The hash covers exactly the bytes given to write_all, header included, so it can be compared
    // with a hash of the file read back.
    written.update(head);
    for (const auto& range : ranges) {
        // Computed in 64 bits, so that an LSN times the sector size does not wrap at 32 bits.
        const std::uint64_t start = std::uint64_t{range.start_lsn} * kSectorSize;
        const std::uint64_t len = std::uint64_t{range.count} * kSectorSize;
        // Record header and sectors in one buffer, zero-filled so that a tail past the end of
        // the image is saved as zeros.
        std::vector<std::uint8_t> record(8 + len, 0);
        platform::write_u32_le(record.data(), range.start_lsn);
        platform::write_u32_le(record.data() + 4, range.count);
        if (auto r = image.seek(start); !r) return io_err(r.error());
        auto got = read_tolerant(image, std::span(record).subspan(8));
        if (!got) return platform::err(got.error());
        // A short read is an error only when the whole range lay inside the size measured at open,
        // which means the image shrank. A range that runs past the end keeps its zero tail.
        if (*got < len && start + len <= image_size)
            return platform::err(SacdError::localized(LocalizedKind::IsoChangedDuringBackup));
        if (auto r = out->write_all(record.data(), record.size()); !r) return io_err(r.error());
        written.update(record);
    }
    if (auto r = out->flush_to_device(); !r) return io_err(r.error());
    if (auto r = out->close(); !r) return io_err(r.error());
    return written.value();
}

}  // namespace

bool Backup::covers(std::uint32_t lsn) const {
    if (manifest.kind == BackupKind::FullFile) return true;
    return std::any_of(manifest.ranges.begin(), manifest.ranges.end(), [lsn](const BackupRange& r) {
        // The end is summed in 64 bits, so a range ending near 2^32 does not wrap. A range with
        // start 10 and count 5 covers LSNs 10–14.
        return lsn >= r.start_lsn && std::uint64_t{lsn} < std::uint64_t{r.start_lsn} + r.count;
    });
}

platform::Result<Backup, SacdError> create_backup(const platform::Path& image, std::span<const BackupRange> ranges,
                                                  const platform::Path& parent, std::uint32_t anchor_lsn) {
    auto file = platform::File::open_read(image);
    if (!file) return io_err(file.error());
    auto size = file->size();
    if (!size) return io_err(size.error());
    // Ranges are checked before the folder is created, so an oversized range leaves nothing on
    // disk.
    for (const auto& r : ranges)
        if (r.count > kMaxRangeSectors) return platform::err(SacdError::localized(LocalizedKind::BackupRangeTooLarge));

    auto folder = new_backup_folder(parent);
    if (!folder) return platform::err(folder.error());
    const platform::Path payload_path = *folder / kPayloadFileName;
    auto written = write_payload(*file, *size, ranges, payload_path);
    if (!written) return platform::err(written.error());

    // Read from the same open file after the payload. An empty optional is stored as is.
    const auto fingerprint = read_fingerprint(*file, anchor_lsn);

    // The hashes describe the file as the device returns it, not the buffers it was written from.
    auto payload = platform::read_whole_file(payload_path);
    if (!payload) return io_err(payload.error());
    const std::uint64_t payload_hash = fnv1a64(*payload);
    // On a mismatch the folder is kept without manifest.json, because finish_folder is never
    // reached.
    if (payload_hash != *written)
        return io_err(platform::IoError::custom("sectors.bin reads back other bytes than were written to it"));

    Manifest m;
    m.iso_path = path_text(image);
    m.iso_size_before = *size;
    m.kind = BackupKind::Sectors;
    m.ranges.assign(ranges.begin(), ranges.end());
    m.fingerprint = fingerprint;
    m.payload_hash = payload_hash;
    // The integrity value is taken over the path, the size before the change, the ranges, the
    // fingerprint and the payload bytes as they were read back.
    m.integrity = manifest_integrity(m.iso_path, m.iso_size_before, m.ranges, m.fingerprint, *payload);
    m.timestamp = timestamp_iso();
    if (auto r = finish_folder(*folder, m); !r) return platform::err(r.error());
    return Backup{*folder, std::move(m)};
}

namespace {

// A full-file backup whose original.iso is put in place by `place` (a copy or a second name).
platform::Result<Backup, SacdError> full_file_backup(
    const platform::Path& image, const platform::Path& parent,
    platform::IoResult<void> (*place)(const platform::Path& image, const platform::Path& copy)) {
    // The size is read inside its own scope, so the image is closed again before place copies or
    // links it.
    std::uint64_t size = 0;
    {
        auto file = platform::File::open_read(image);
        if (!file) return io_err(file.error());
        auto s = file->size();
        if (!s) return io_err(s.error());
        size = *s;
    }
    auto folder = new_backup_folder(parent);
    if (!folder) return platform::err(folder.error());
    const platform::Path copy = *folder / kCopyFileName;
    // An incomplete copy of a whole image is of no use and may be large: it goes with its folder.
    if (auto r = place(image, copy); !r) {
        (void)platform::remove_tree(*folder);
        return io_err(r.error());
    }
    auto copied = platform::size_of_file(copy);
    if (!copied) {
        (void)platform::remove_tree(*folder);
        return io_err(copied.error());
    }
    // A copy of a different size than the image is taken as incomplete, and its folder is removed.
    if (*copied != size) {
        (void)platform::remove_tree(*folder);
        return platform::err(SacdError::localized(LocalizedKind::BackupCopyIncomplete));
    }

    Manifest m;
    m.iso_path = path_text(image);
    m.iso_size_before = size;
    m.kind = BackupKind::FullFile;
    m.timestamp = timestamp_iso();
    // A full-file manifest carries no ranges, fingerprint or payload hash.
    if (auto r = finish_folder(*folder, m); !r) return platform::err(r.error());
    return Backup{*folder, std::move(m)};
}

}  // namespace

platform::Result<Backup, SacdError> create_full_file_backup(const platform::Path& image, const platform::Path& parent) {
    return full_file_backup(image, parent, platform::copy_whole_file);
}

platform::Result<Backup, SacdError> create_linked_full_file_backup(const platform::Path& image,
                                                                   const platform::Path& parent) {
    return full_file_backup(image, parent, platform::link_file);
}

platform::Result<platform::Path, SacdError> create_unique_dir(const platform::Path& parent, const std::string& name) {
    // An empty parent is the current folder, as for an image given by its bare name.
    const platform::Path base = parent.empty() ? platform::Path(".") : parent;
    if (auto r = platform::make_directories(base); !r) return io_err(r.error());
    for (int i = 1; i <= kMaxSuffix; ++i) {
        // The first try is the bare name, then name_2, name_3 and so on.
        const platform::Path candidate = base / (i == 1 ? name : name + "_" + std::to_string(i));
        auto made = platform::create_folder(candidate);
        if (made) {
            // The new folder's entry in its parent is as durable as the files about to go in it.
            if (auto r = platform::flush_folder(base); !r) return io_err(r.error());
            return candidate;
        }
        // Only a name that already exists moves on to the next suffix; any other error ends the
        // search.
        if (made.error().kind != platform::IoError::Kind::AlreadyExists) return io_err(made.error());
    }
    return platform::err(SacdError::localized(LocalizedKind::TooManyBackupsOneTimestamp));
}

std::string timestamp_compact(const platform::UtcTime& time) {
    const auto t = clamped(time);
    char buf[32];
    // Format YYYYMMDD-HHMMSS, used in folder names.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string timestamp_iso(const platform::UtcTime& time) {
    const auto t = clamped(time);
    char buf[32];
    // ISO 8601 in UTC, with a trailing Z.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

platform::Result<std::size_t, SacdError> read_tolerant(platform::File& file, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto got = file.read(buffer.data() + done, buffer.size() - done);
        if (!got) {
            // A broken pipe is treated as end of data, the same as a zero-byte read, and the count
            // read so far is returned.
            if (got.error().kind == platform::IoError::Kind::BrokenPipe) break;
            return io_err(got.error());
        }
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

std::optional<Fingerprint> read_fingerprint(platform::File& file, std::uint32_t anchor_lsn) {
    // An anchor of 0 means that no fingerprint is wanted.
    if (anchor_lsn == 0) return std::nullopt;
    const std::uint64_t base = std::uint64_t{anchor_lsn} * kSectorSize;
    auto size = file.size();
    // The image must hold the whole sample past the anchor, or no fingerprint is returned.
    if (!size || *size < base + kFingerprintSkip + kFingerprintLen) return std::nullopt;
    std::vector<std::uint8_t> sample(kFingerprintLen);
    if (!file.seek(base + kFingerprintSkip)) return std::nullopt;
    auto got = read_tolerant(file, sample);
    if (!got || *got != sample.size()) return std::nullopt;
    // A sample whose bytes are all the same, such as all zeros, is rejected, since it could match
    // many images.
    if (std::all_of(sample.begin(), sample.end(), [&](std::uint8_t b) { return b == sample[0]; })) return std::nullopt;
    return Fingerprint{base + kFingerprintSkip, kFingerprintLen, fnv1a64(sample)};
}

// The native path is converted to code points and back to UTF-8 before it goes into the manifest.
std::string path_text(const platform::Path& path) { return chars_to_utf8(utf8_to_chars(path.native())); }

}  // namespace sacd::backup
