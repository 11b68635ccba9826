#include "sacd/edit/save.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/file_kind.h"
#include "sacd/backup/backup.h"
#include "sacd/edit/assemble.h"
#include "sacd/edit/layout.h"
#include "sacd/edit/messages.h"
#include "sacd/edit/plan.h"
#include "sacd/edit/region_content.h"
#include "sacd/fs/output_check.h"
#include "sacd/fs/transform.h"

namespace sacd::edit {

namespace {

using Saved = platform::Result<SaveReport, std::string>;
using platform::Path;

// What became of the image, after the reason.
// The reason runs on into " - the image ...": a full stop that ends it would stand mid-sentence.
std::string clause(std::string reason) {
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

std::string unchanged(const std::string& reason) { return i18n::trf(msg::kUnchanged, {{"reason", clause(reason)}}); }
std::string unchanged(const std::string& reason, const Path& backup) {
    return i18n::trf(msg::kUnchangedWithBackup, {{"reason", clause(reason)}, {"backup", backup.string()}});
}
std::string partly_written(const std::string& reason, const Path& backup) {
    return i18n::trf(msg::kPartlyWritten, {{"reason", clause(reason)}, {"backup", backup.string()}});
}
std::string written_unchecked(const std::string& reason, const Path& backup) {
    return i18n::trf(msg::kWrittenUnchecked, {{"reason", clause(reason)}, {"backup", backup.string()}});
}

std::string io_text(const platform::IoError& e) { return render_error(SacdError::io(e)); }

// One run of consecutive sectors of one region whose new bytes differ from the file's.
struct Run {
    std::uint64_t first_lsn = 0;
    std::uint32_t count = 0;
    Bytes old_bytes;  // as the file held them before the backup, zeros past its end
    Bytes new_bytes;
};

struct Differences {
    std::vector<Run> runs;
    platform::FileIdentity file;  // the file that was compared
};

std::uint64_t total_size(std::span<const Region> regions) {
    std::uint64_t sum = 0;
    for (const Region& r : regions) sum += r.size();
    return sum;
}

// Whether the new layout can be written into the old file sector by sector: the same regions
// with the same sizes, and every range still to be copied from the image already in its place
// (the in-place path never moves bytes).
bool writable_in_place(const Layout& old_layout, const Layout& new_layout) {
    if (old_layout.regions.size() != new_layout.regions.size()) return false;
    for (std::size_t i = 0; i < old_layout.regions.size(); ++i)
        if (old_layout.regions[i].size() != new_layout.regions[i].size()) return false;
    const std::vector<std::uint64_t> lsns = region_lsns(new_layout.regions);
    for (std::size_t i = 0; i < new_layout.regions.size(); ++i) {
        const Region& r = new_layout.regions[i];
        if (r.as<regions::Untyped>() && r.source()->offset != lsn_offset(lsns[i])) return false;
    }
    return true;
}

// Compares every region whose bytes the model holds with the file, sector by sector. Runs never
// span two regions, and are cut at the longest range a backup stores.
platform::Result<Differences, std::string> find_differences(const Path& image, const Layout& layout) {
    auto file = platform::File::open_read(image);
    if (!file) return platform::err(unchanged(io_text(file.error())));
    auto identity = file->identity();
    if (!identity) return platform::err(unchanged(io_text(identity.error())));
    Differences diff{{}, *identity};
    const std::vector<std::uint64_t> lsns = region_lsns(layout.regions);
    for (std::size_t i = 0; i < layout.regions.size(); ++i) {
        const Region& region = layout.regions[i];
        if (region.as<regions::StreamedTail>()) return platform::err(unchanged(i18n::tr(msg::kStreamedTailInPlace)));
        auto content = region_content(region);
        if (!content) return platform::err(unchanged(content.error().message()));
        const Bytes& held = content->held;
        if (held.empty()) continue;  // a range of the image: its sectors stay as they are
        if (held.size() % kSectorSize != 0)
            return platform::err(unchanged(
                i18n::trf(msg::kRegionNotSectorMultiple, {{"bytes", held.size()}, {"sector", kSectorSize}})));
        Bytes current(held.size(), 0);
        auto got = file->read_at(lsn_offset(lsns[i]), current.data(), current.size());
        if (!got) return platform::err(unchanged(io_text(got.error())));
        for (std::uint64_t s = 0; s < held.size() / kSectorSize; ++s) {
            const std::uint64_t at = s * kSectorSize;
            // A sector the file does not hold whole counts as different.
            if (at + kSectorSize <= *got && std::memcmp(held.data() + at, current.data() + at, kSectorSize) == 0)
                continue;
            const std::uint64_t lsn = lsns[i] + s;
            if (lsn > std::numeric_limits<std::uint32_t>::max())
                return platform::err(unchanged(i18n::trf(msg::kSectorBeyondBackup, {{"lsn", lsn}})));
            Run* run = diff.runs.empty() ? nullptr : &diff.runs.back();
            const bool extends = run && run->first_lsn >= lsns[i] && run->first_lsn + run->count == lsn &&
                                 run->count < backup::kMaxRangeSectors;
            if (!extends) run = &diff.runs.emplace_back(Run{lsn, 0, {}, {}});
            ++run->count;
            run->old_bytes.insert(run->old_bytes.end(), current.begin() + static_cast<std::ptrdiff_t>(at),
                                  current.begin() + static_cast<std::ptrdiff_t>(at + kSectorSize));
            run->new_bytes.insert(run->new_bytes.end(), held.begin() + static_cast<std::ptrdiff_t>(at),
                                  held.begin() + static_cast<std::ptrdiff_t>(at + kSectorSize));
        }
    }
    return diff;
}

// A backup that cannot be made because the folder (or the nearest part of its path that exists)
// is a file: the system would only say that a file was not found.
std::optional<std::string> backup_folder_problem(const Path& folder) {
    Path p = folder.empty() ? Path(".") : folder;
    while (platform::kind_of(p) == platform::FileKind::None && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    const platform::FileKind kind = platform::kind_of(p);
    if (kind == platform::FileKind::None || kind == platform::FileKind::Folder) return std::nullopt;
    return i18n::trf(msg::kNotAFolder, {{"path", p.string()}});
}

std::string backup_not_created(const Path& folder, const std::string& error) {
    return i18n::trf(msg::kBackupNotCreated, {{"folder", folder.string()}, {"error", error}});
}

platform::Result<backup::Backup, std::string> sector_backup(const Path& image, std::span<const backup::BackupRange> ranges,
                                                            const Path& parent, std::uint32_t anchor) {
    if (auto problem = backup_folder_problem(parent)) return platform::err(backup_not_created(parent, *problem));
    auto made = backup::create_backup(image, ranges, parent, anchor);
    if (!made) return platform::err(backup_not_created(parent, render_error(made.error())));
    return std::move(made).value();
}

platform::Result<backup::Backup, std::string> full_backup(const Path& image, const Path& parent) {
    if (auto problem = backup_folder_problem(parent)) return platform::err(backup_not_created(parent, *problem));
    auto made = backup::create_full_file_backup(image, parent);
    if (!made) return platform::err(backup_not_created(parent, render_error(made.error())));
    return std::move(made).value();
}

// The track-area start of the first typed Area TOC, where the backup takes its fingerprint.
std::uint32_t fingerprint_anchor(const Disc& disc) {
    for (const DiscArea& area : disc.areas)
        if (const AreaToc* toc = area.area_toc()) return toc->audio_lsn_start;
    return 0;
}

// Opens the image for writing and makes sure it is still the file whose sectors were backed up:
// the same file, long enough, and each sector about to be written still as it was read.
platform::Result<platform::File, std::string> open_for_writing(const Path& image, const Differences& diff,
                                                               const Path& backup) {
    auto file = platform::File::open_read_write(image);
    if (!file) return platform::err(unchanged(io_text(file.error()), backup));
    auto identity = file->identity();
    if (!identity) return platform::err(unchanged(io_text(identity.error()), backup));
    if (!(*identity == diff.file))
        return platform::err(i18n::trf(msg::kImageReplaced, {{"backup", backup.string()}}));
    auto size = file->size();
    if (!size) return platform::err(unchanged(io_text(size.error()), backup));
    const Run& last = *std::max_element(diff.runs.begin(), diff.runs.end(), [](const Run& a, const Run& b) {
        return a.first_lsn + a.count < b.first_lsn + b.count;
    });
    const std::uint64_t highest = last.first_lsn + last.count - 1;
    if (*size < lsn_offset(highest + 1))
        return platform::err(
            i18n::trf(msg::kShorterThanExpected, {{"lsn", highest}, {"backup", backup.string()}}));
    Bytes now;
    for (const Run& run : diff.runs) {
        now.assign(run.old_bytes.size(), 0);
        auto got = file->read_at(lsn_offset(run.first_lsn), now.data(), now.size());
        if (!got) return platform::err(unchanged(io_text(got.error()), backup));
        for (std::uint32_t s = 0; s < run.count; ++s) {
            const std::size_t at = std::size_t{s} * kSectorSize;
            if (std::memcmp(now.data() + at, run.old_bytes.data() + at, kSectorSize) != 0)
                return platform::err(i18n::trf(msg::kImageChangedMeanwhile,
                                               {{"lsn", run.first_lsn + s}, {"backup", backup.string()}}));
        }
    }
    return std::move(file).value();
}

Saved write_in_place(const Path& image, const Disc& before, const Layout& layout, const Path& backup_parent) {
    auto diff = find_differences(image, layout);
    if (!diff) return platform::err(std::move(diff).error());

    std::vector<backup::BackupRange> ranges;
    for (const Run& run : diff->runs) ranges.push_back({static_cast<std::uint32_t>(run.first_lsn), run.count});
    auto made = sector_backup(image, ranges, backup_parent, fingerprint_anchor(before));
    if (!made) return platform::err(unchanged(made.error()));
    const Path& folder = made->folder;

    std::uint64_t written = 0;
    // Nothing differs: the image is not even opened for writing.
    if (!diff->runs.empty()) {
        auto file = open_for_writing(image, *diff, folder);
        if (!file) return platform::err(std::move(file).error());
        for (const Run& run : diff->runs) {
            for (std::uint32_t s = 0; s < run.count; ++s) {
                // Every sector written here lies in a range the backup holds.
                if (!made->covers(static_cast<std::uint32_t>(run.first_lsn + s)))
                    return platform::err(partly_written(
                        i18n::trf(msg::kSectorBeyondBackup, {{"lsn", run.first_lsn + s}}), folder));
                const std::uint8_t* bytes = run.new_bytes.data() + std::size_t{s} * kSectorSize;
                auto put = file->write_all_at(lsn_offset(run.first_lsn + s), bytes, kSectorSize);
                if (!put) return platform::err(partly_written(io_text(put.error()), folder));
                ++written;
            }
        }
        if (auto r = file->flush_to_device(); !r) return platform::err(partly_written(io_text(r.error()), folder));
        if (auto r = file->close(); !r) return platform::err(partly_written(io_text(r.error()), folder));
    }

    auto reread = import_iso(image.string());
    if (!reread) return platform::err(written_unchecked(render_error(reread.error()), folder));
    if (reread->is_not_recognised())
        return platform::err(i18n::trf(msg::kSelfCheckAfterWrite, {{"backup", folder.string()}}));
    auto size = platform::size_of_file(image);
    if (!size) return platform::err(written_unchecked(io_text(size.error()), folder));
    return SaveReport{folder, {}, written, *size, true};
}

// The checks of a new image before it may replace anything: it reads as a SACD, has the size
// its layout gives and, with a bridge, a consistent file system. The reason when it fails.
std::optional<std::string> check_new_image(const Path& path, std::uint64_t expected_size) {
    auto image = open_image(path.string());
    if (!image) return i18n::trf(msg::kGrownUnreadable, {{"error", render_error(image.error())}});
    if (image->disc.is_not_recognised()) return i18n::tr(msg::kGrownNotSacd);
    ByteSource& source = image->source;
    if (source.size() != expected_size)
        return i18n::trf(msg::kGrownWrongSize, {{"size", source.size()}, {"expected", expected_size}});
    if (fs::classify(source)) {
        if (auto checked = fs::verify_transformed_output(source); !checked)
            return i18n::trf(msg::kGrownBridge, {{"error", checked.error().display()}});
    }
    return std::nullopt;
}

// Deletes the new image after a failure; the reason grows a warning when that fails too.
std::string discard(const Path& grown, std::string reason) {
    if (platform::entry_kind_of(grown) == platform::FileKind::None) return reason;
    if (auto r = platform::remove_file(grown); !r)
        reason += "; " + i18n::trf(msg::kNewImageLeft, {{"path", grown.string()}, {"error", io_text(r.error())}});
    return reason;
}

Saved write_grown(const Path& named, const Layout& layout, const Path& backup_parent) {
    // The new file replaces the file the name leads to: an image named through a link stays
    // reachable through it, and the new file is made beside the real one.
    auto real = platform::canonical_path(named);
    const Path image = real ? *real : named;
    Path grown = image;
    grown += ".grown";
    Path side = grown;
    side += ".partial";
    // Leftovers of an interrupted run.
    (void)platform::remove_file(side);
    (void)platform::remove_file(grown);

    if (auto r = assemble(layout, grown); !r) {
        (void)platform::remove_file(side);
        return platform::err(
            unchanged(discard(grown, i18n::trf(msg::kAssembleFailed, {{"diagnostic", render_error(r.error())}}))));
    }
    if (auto problem = check_new_image(grown, total_size(layout.regions)))
        return platform::err(unchanged(discard(grown, *problem)));

    auto made = full_backup(image, backup_parent);
    if (!made) return platform::err(unchanged(discard(grown, made.error())));
    // The grown image keeps the mode the user gave the original; failing that only loses the mode.
    (void)platform::copy_permissions(image, grown);
    if (auto r = platform::rename_replace(grown, image); !r)
        return platform::err(unchanged(
            discard(grown, i18n::trf(msg::kCouldNotReplace, {{"error", io_text(r.error())}})), made->folder));
    auto size = platform::size_of_file(image);
    return SaveReport{made->folder, {}, 0, size ? *size : 0, true};
}

}  // namespace

platform::Result<SaveReport, std::string> write_edited(const Path& image, const Disc& before, const Disc& after,
                                                       const Path& backup_parent) {
    const Layout old_layout = compile_layout(before);
    Layout new_layout = compile_layout(after);
    // Ranges still to be copied are read from the image being written.
    new_layout.source_path = image.string();
    const std::vector<std::string> issues = validate_layout(new_layout.regions);
    if (!issues.empty()) {
        std::string joined;
        for (const std::string& issue : issues) joined += (joined.empty() ? "" : "; ") + issue;
        return platform::err(
            unchanged(i18n::trf(msg::kLayoutValidationFailed, {{"count", issues.size()}, {"issues", joined}})));
    }
    if (writable_in_place(old_layout, new_layout)) return write_in_place(image, before, new_layout, backup_parent);
    return write_grown(image, new_layout, backup_parent);
}

platform::Result<SaveReport, std::string> save_edits(const Path& image, std::span<const MetadataEdit> plan,
                                                     const Path& backup_parent) {
    auto disc = import_iso(image.string());
    if (!disc) return platform::err(unchanged(render_error(disc.error())));
    if (disc->is_not_recognised()) return platform::err(unchanged(i18n::tr(msg::kNotRecognised)));
    auto edited = apply_plan_with_grow(*disc, plan);
    if (!edited) return platform::err(unchanged(edited.error().message()));
    return write_edited(image, *disc, *edited, backup_parent);
}

}  // namespace sacd::edit
