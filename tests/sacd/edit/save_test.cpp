// Writing edited models back into their image. In place: exactly the sectors that differ are
// written, after a sector backup of exactly those. Grown: a new image is assembled beside the
// image, checked, the image backed up whole, and the new file renamed over it. Every refusal
// and failure leaves the image untouched or restorable from the backup it names.
#include "sacd/edit/save.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "i18n/i18n.h"
#include "sacd/edit/layout.h"
#include "tests/sacd/edit/hand_edits.h"
#include "tests/sacd/edit/writeback_scene.h"
#include "tests/support/same_bytes.h"
#include "tests/support/small_tmpfs.h"

using namespace sacd;
using testsupport::Bytes;
using testsupport::WritebackScene;

namespace {

// Three tail sectors give the grow test something to check at the end of the file: the grown image
// keeps them as its last three sectors.
image_builder::ImageSpec stereo_spec() {
    image_builder::ImageSpec spec = testsupport::short_spec(3);
    spec.tail_sectors = 3;
    return spec;
}

// Only Track Text records yield bytes, so every other region gives an empty buffer and adds no
// sectors in the caller's loop.
Bytes emitted(const Region& r) {
    if (auto* tt = r.as<regions::TrackTextRecord>()) return *tt->record.emit();
    return {};
}

// The sectors where the TOC-1 Track Text of area 0 emits differently in two models, in both
// copies of the block.
std::vector<std::uint64_t> track_text_sectors_changed(const Disc& before, const Disc& after) {
    // Regions are paired by index and placed with the LSNs of the first layout. For example, if
    // region i starts at LSN L and its second 2048-byte block differs, L + 1 is added.
    const edit::Layout a = edit::compile_layout(before), b = edit::compile_layout(after);
    const auto lsns = region_lsns(a.regions);
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < a.regions.size(); ++i) {
        const Bytes x = emitted(a.regions[i]), y = emitted(b.regions[i]);
        for (std::size_t at = 0; at < x.size(); at += 2048)
            if (!std::equal(x.begin() + at, x.begin() + at + 2048, y.begin() + at)) out.push_back(lsns[i] + at / 2048);
    }
    // The result is ordered by region index, then by offset inside the region.
    return out;
}

// The suffix that the refusals in this file end with when they stop before writing.
const std::string kNotChanged = " - the image was not changed";

bool ends_with(const std::string& text, const std::string& suffix) {
    // The length check comes first so the start position passed to compare cannot wrap below zero.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A read-only bind mount of a folder onto itself, for as long as the object lives.
class ReadOnlyFolder {
public:
    // The folder is first bind-mounted onto itself, then remounted read-only, because Linux
    // ignores MS_RDONLY on the first bind call.
    explicit ReadOnlyFolder(const std::string& path) : path_(path) {
        // If this first mount fails, mounted_ stays false, so the destructor skips the unmount and
        // ok() reports the reason.
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            reason_ = std::string("cannot bind-mount here (") + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
        // A failed remount still leaves a mount in place. mounted_ is already true, so the
        // destructor removes it, while ok() is false.
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            reason_ = std::string("cannot remount read-only (") + std::strerror(errno) + ")";
    }
    ~ReadOnlyFolder() {
        // MNT_DETACH takes the mount away lazily, so the unmount goes through even if files below
        // it are still open.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    // Callers skip the test unless both steps succeeded.
    bool ok() const { return mounted_ && reason_.empty(); }
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace

TEST(WriteBack, InPlaceWritesAndBacksUpExactlyTheChangedSectors) {
    struct Case {
        const char* name;
        std::function<std::string(Disc&)> edit;
        std::vector<std::uint64_t> sectors;  // empty: computed from the Track Text
        std::function<void(const Disc&)> check;
    };
    // The expected LSNs are given in ascending order: catalog numbers at 510/520/530 and the album
    // title at 511/521/531.
    const Case cases[] = {
        {"album title: the primary and its two mirrors",
         [](Disc& d) { return handedit::set_album_title(d, "Harbour Lights (Remastered)"); },
         {511, 521, 531},
         [](const Disc& d) { EXPECT_EQ(testsupport::album_title(d), "Harbour Lights (Remastered)"); }},
        {"catalog numbers: the Master TOC and its copies",
         [](Disc& d) { return handedit::set_catalog_numbers(d, "VLM-0002", "VLM-0003"); },
         {510, 520, 530},
         [](const Disc& d) {
             EXPECT_EQ(d.master_toc()->album_catalog_number, *write_fixed_16_ascii("VLM-0002", "album"));
             EXPECT_EQ(d.master_toc()->disc_catalog_number, *write_fixed_16_ascii("VLM-0003", "disc"));
         }},
        {"title and catalog numbers: runs never span two regions",
         [](Disc& d) {
             auto e = handedit::set_album_title(d, "Harbour");
             // The first error stops the chain. The catalog edit runs only if the title edit
             // returned no message.
             return e.empty() ? handedit::set_catalog_numbers(d, "A", "B") : e;
         },
         {510, 511, 520, 521, 530, 531},
         [](const Disc& d) { EXPECT_EQ(testsupport::album_title(d), "Harbour"); }},
        {"track title in both copies of the Track Text",
         [](Disc& d) { return handedit::set_track_title(d, 0, 1, "Lantern Row (Live)"); },
         {},
         [](const Disc& d) { EXPECT_EQ(testsupport::track_title(d, 0, 1), "Lantern Row (Live)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh image, so no case sees the writes of another.
        WritebackScene s(stereo_spec());
        // The edit goes to a copy, so s.before still describes the bytes on disk that write_edited
        // diffs against.
        Disc after = s.before;
        ASSERT_EQ(c.edit(after), "");
        const std::vector<std::uint64_t> expected =
            c.sectors.empty() ? track_text_sectors_changed(s.before, after) : c.sectors;
        // This guards against an edit that changes nothing, which would make every later check
        // pass trivially.
        ASSERT_FALSE(expected.empty());

        auto saved = edit::write_edited(s.image, s.before, after, s.parent);
        ASSERT_TRUE(saved.ok()) << saved.error();
        const Bytes now = s.now();
        EXPECT_EQ(testsupport::differing_sectors(s.original, now), expected);
        EXPECT_EQ(saved->sectors_written, expected.size());
        // Writing in place never changes the file length.
        EXPECT_EQ(saved->final_size, s.original.size());
        EXPECT_TRUE(saved->confirmed);
        EXPECT_TRUE(saved->warnings.empty());

        // One backup range per differing sector here (no two of them are neighbours in a region).
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        // Each expected sector becomes its own range of length 1.
        for (auto lsn : expected) ranges.emplace_back(lsn, 1);
        EXPECT_EQ(testsupport::manifest_ranges(saved->backup.string()), ranges);
        EXPECT_EQ(testsupport::check_backup_against(saved->backup.string(), s.original), "");
        // The backup is restored onto a copy, so the image itself keeps the edit for the import
        // check below.
        const std::string copy = s.image + ".restored";
        std::filesystem::copy_file(s.image, copy);
        testsupport::restore_backup(saved->backup.string(), copy);
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(copy), s.original));
        std::filesystem::remove(copy);

        // Re-importing the written image proves the new value is read back from disk, not just
        // held in the model.
        c.check(testsupport::import_ok(s.image));
        // No temporary or stray files are left beside the image.
        EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
    }
}

TEST(WriteBack, AnUnchangedModelMakesAnEmptyBackupAndWritesNothing) {
    WritebackScene s(stereo_spec());
    // Passing the same model twice gives a diff with no changed sectors, but a backup folder is
    // still made.
    auto saved = edit::write_edited(s.image, s.before, s.before, s.parent);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->sectors_written, 0u);
    EXPECT_TRUE(saved->confirmed);
    EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
    // With no ranges, the backup's sector data file holds exactly four zero bytes.
    EXPECT_EQ(testsupport::read_file(saved->backup / "sectors.bin"), Bytes(4, 0));
    EXPECT_TRUE(testsupport::manifest_ranges(saved->backup.string()).empty());
    // The backup must still check as complete and consistent with itself.
    EXPECT_EQ(testsupport::check_backup(saved->backup.string()), "");
}

TEST(WriteBack, LongRunsAreCutAtTheLongestBackupRange) {
    // The 510 sectors before the Master TOC, held as changed bytes: one run of 510 sectors,
    // backed up as 128 + 128 + 128 + 126.
    WritebackScene s(stereo_spec());
    Disc after = s.before;
    // This is one byte buffer covering LSNs 0 through 509, which is 510 sectors of 2048 bytes.
    Bytes head(510 * 2048);
    // The pattern wraps modulo 256. The test expects it to differ from the original in each of the
    // 510 sectors, as the written count below shows.
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // Region 0 is swapped for raw owned bytes of the same kind, so the layout keeps its shape
    // while the contents change.
    after.regions[0] = Region{regions::OwnedBytes{head, RangeKind::PreMaster}};
    auto saved = edit::write_edited(s.image, s.before, after, s.parent);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->sectors_written, 510u);
    EXPECT_EQ(testsupport::manifest_ranges(saved->backup.string()),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 128}, {128, 128}, {256, 128}, {384, 126}}));
    EXPECT_EQ(testsupport::check_backup_against(saved->backup.string(), s.original), "");
    // The first 510 sectors on disk now equal the buffer exactly.
    EXPECT_EQ(testsupport::sectors(s.now(), 0, 510), head);
}

TEST(WriteBack, AGrownLayoutReplacesTheImageAfterAFullBackup) {
    WritebackScene s(stereo_spec());
    Disc after = s.before;
    // The longer title no longer fits the area's Track Text, so the layout grows and the grow path
    // is taken.
    ASSERT_EQ(handedit::grow_one_area(after, "Tide Chart - the long version, recorded live at the harbour"), "");

    auto saved = edit::write_edited(s.image, s.before, after, s.parent);
    ASSERT_TRUE(saved.ok()) << saved.error();
    const Bytes now = s.now();
    // The grown image is two sectors longer than the original.
    EXPECT_EQ(now.size(), s.original.size() + 2 * 2048);
    EXPECT_EQ(saved->final_size, now.size());
    // The grow path writes a whole new file, so it reports no in-place sector count.
    EXPECT_EQ(saved->sectors_written, 0u);
    EXPECT_TRUE(saved->confirmed);

    // The backup is the whole original image.
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(saved->backup / "original.iso"), s.original));
    EXPECT_EQ(testsupport::check_backup_against(saved->backup.string(), s.original), "");
    // The assembled temporary file was renamed away, so nothing is left beside the image.
    EXPECT_EQ(s.leftovers(), std::vector<std::string>{});

    // The audio and everything after TOC-1 moved by one sector, the tail by two; the rest as before.
    const auto& area = s.built->image.areas[0];
    // audio_end is inclusive, hence the + 1 in the length.
    const std::uint64_t audio = area.audio_start, audio_len = area.audio_end - area.audio_start + 1;
    EXPECT_EQ(testsupport::sectors(now, audio + 1, audio_len), testsupport::sectors(s.original, audio, audio_len));
    const std::uint64_t total = s.original.size() / 2048;
    // Now holds total + 2 sectors, so its last three start at total - 1. They must equal the
    // original's last three, which start at total - 3.
    EXPECT_EQ(testsupport::sectors(now, total - 1, 3), testsupport::sectors(s.original, total - 3, 3));
    // Everything before the Master TOC is unmoved.
    EXPECT_EQ(testsupport::sectors(now, 0, 510), testsupport::sectors(s.original, 0, 510));

    const Disc grown = testsupport::import_ok(s.image);
    EXPECT_EQ(testsupport::track_title(grown, 0, 0), "Tide Chart - the long version, recorded live at the harbour");
    EXPECT_EQ(testsupport::track_title(grown, 0, 2), testsupport::track_title(s.before, 0, 2));
    // The area TOC must now point at the shifted audio start.
    EXPECT_EQ(grown.areas[0].area_toc()->audio_lsn_start, area.audio_start + 1);
    // The grown image must import to a model whose layout validates with no findings.
    EXPECT_TRUE(edit::validate_layout(edit::compile_layout(grown).regions).empty());
}

TEST(WriteBack, AGrownImageNamedThroughALinkReplacesTheFileTheLinkNames) {
    WritebackScene s(stereo_spec());
    const std::string link = s.built->dir.file("link.iso");
    // The image is reached only through a symlink in the same folder.
    std::filesystem::create_symlink(s.image, link);
    const Disc before = testsupport::import_ok(link);
    Disc after = before;
    ASSERT_EQ(handedit::grow_one_area(after, "Longer"), "");
    auto saved = edit::write_edited(link, before, after, s.parent);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The link survives as a link, so the rename replaced the file it points to rather than the
    // link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(s.now().size(), s.original.size() + 2 * 2048);
    // The link is the only extra entry in the folder. No assembled file is left beside it.
    EXPECT_EQ(s.leftovers(), std::vector<std::string>{"link.iso"});
    EXPECT_EQ(testsupport::check_backup_against(saved->backup.string(), s.original), "");
}

TEST(WriteBack, AGrownImageThatFailsItsCheckIsDeletedAndNothingIsBackedUp) {
    // Every Master TOC copy replaced by zeros: the layout still validates (no typed Master TOC to
    // check), but the assembled image is no SACD.
    WritebackScene s(stereo_spec());
    Disc after = s.before;
    ASSERT_EQ(handedit::grow_one_area(after, "Longer"), "");
    // All three Master TOC copies are replaced. Each is found by region_at_lsn at its copy's LSN.
    for (std::uint8_t copy = 0; copy < 3; ++copy)
        after.regions[*region_at_lsn(after.regions, master_toc_lsn(copy))] =
            Region{regions::OwnedBytes{Bytes(2048, 0), RangeKind::MasterToc}};
    auto saved = edit::write_edited(s.image, s.before, after, s.parent);
    ASSERT_FALSE(saved.ok());
    // The self-check runs on the assembled file before any backup or rename.
    EXPECT_EQ(saved.error(), "self-check: the grown image is not recognised as a SACD - the image was not changed");
    EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
    EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
    // The backup parent is never created, because the refusal comes before the backup step.
    EXPECT_FALSE(std::filesystem::exists(s.parent));
}

TEST(WriteBack, RefusalsBeforeTheBackupLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(WritebackScene&, Disc&)> setup;
        std::string message;
    };
    const Case cases[] = {
        {"layout does not validate",
         [](WritebackScene&, Disc& d) {
             ASSERT_EQ(handedit::set_album_title(d, "X"), "");
             // A single byte is changed in the primary Area TOC only, so it no longer matches its
             // TOC-2 mirror and validation names both region indices.
             d.areas[0].toc2.front().as<regions::AreaTocRecord>()->record.text_channels[8] = 'x';
         },
         "layout validation failed (1): AreaToc area 0: TOC-1 (region index 32) and TOC-2 mirror (region index 38) "
         "text_channels disagree (spec §2.2.6.1 requires byte-identical Area TOC-1 / Area TOC-2 - locale edits must "
         "run sync_toc_2_area_toc_from_primary) - the image was not changed"},
        {"a streamed tail cannot be written in place",
         [](WritebackScene&, Disc& d) {
             // The tail keeps its source range but becomes a streamed region, a kind the in-place
             // diff refuses.
             const SourceRange tail = *d.tail->source();
             d.tail = Region{regions::StreamedTail{{}, tail}};
         },
         "StreamedTail region is unexpected in the in-place sector-diff round-trip (only the grow/relocate assemble "
         "path produces it) - the image was not changed"},
        {"backup folder is a file",
         [](WritebackScene& s, Disc& d) {
             ASSERT_EQ(handedit::set_album_title(d, "X"), "");
             // A plain file stands where the backup folder should go, so no backup folder can be
             // made.
             testsupport::write_file(s.parent, Bytes{'x'});
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritebackScene s(stereo_spec());
        Disc after = s.before;
        c.setup(s, after);
        auto saved = edit::write_edited(s.image, s.before, after, s.parent);
        ASSERT_FALSE(saved.ok());
        if (!c.message.empty()) {
            EXPECT_EQ(saved.error(), c.message);
        } else {
            // This message embeds the scene's path, so it is built here instead of in the case
            // table.
            EXPECT_EQ(saved.error(), "backup was not created in " + s.parent + ": " + s.parent + " is not a folder" +
                                         kNotChanged);
        }
        EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
        // In the third case the parent is a file, so the folder listing is only checked when the
        // parent is a directory.
        EXPECT_TRUE(!std::filesystem::is_directory(s.parent) || testsupport::backup_folders(s.parent).empty());
    }
}

TEST(WriteBack, AnImageTruncatedAfterItWasReadIsNotWritten) {
    WritebackScene s(stereo_spec());
    Disc after = s.before;
    ASSERT_EQ(handedit::set_album_title(after, "Harbour Lights (Remastered)"), "");
    // The file is cut to 525 sectors after the model was read, so the title mirror at 531 now lies
    // past the end.
    std::filesystem::resize_file(s.image, 525 * 2048);
    const Bytes truncated = s.now();
    auto saved = edit::write_edited(s.image, s.before, after, s.parent);
    ASSERT_FALSE(saved.ok());
    const auto folders = testsupport::backup_folders(s.parent);
    // The backup was made before the short length was found, and the error names it.
    ASSERT_EQ(folders.size(), 1u);
    // Every sector of a typed record past the new end counts as different; the highest is named.
    const edit::Layout layout = edit::compile_layout(after);
    const auto lsns = region_lsns(layout.regions);
    std::uint64_t highest = 0;
    for (std::size_t i = 0; i < layout.regions.size(); ++i)
        if (!layout.regions[i].source()) highest = lsns[i] + layout.regions[i].size() / 2048 - 1;
    EXPECT_EQ(saved.error(), "ISO is shorter than expected (sector " + std::to_string(highest) +
                                 " past end of file) - write cancelled; backup in " + folders[0]);
    // The write was cancelled, so the truncated bytes stay as they were.
    EXPECT_TRUE(testsupport::same_bytes(s.now(), truncated));
    // The backup holds the truncated file's sectors, not the ones the model was read from.
    EXPECT_EQ(testsupport::check_backup_against(folders[0], truncated), "");
}

TEST(WriteBack, AnImageReplacedAfterItWasReadIsRestorableFromTheBackup) {
    // Another disc now stands under the image's name: the differences are found against it, so
    // its backup gives it back exactly.
    WritebackScene s(stereo_spec());
    image_builder::ImageSpec other_spec = stereo_spec();
    // Only the album title differs, so the replacement is a different disc of the same shape.
    other_spec.master_texts[0][MasterField::AlbumTitle] = "Another Album";
    auto other = testsupport::build_disc(other_spec);
    const Bytes replacement = testsupport::read_file(other->path);
    // The image's name now points at the other disc, while s.before still describes the first one.
    std::filesystem::rename(other->path, s.image);
    Disc after = s.before;
    ASSERT_EQ(handedit::set_album_title(after, "Harbour Lights (Remastered)"), "");
    auto saved = edit::write_edited(s.image, s.before, after, s.parent);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // Whatever the write did, the replacement must be unchanged or restorable from a backup under
    // s.parent.
    EXPECT_EQ(testsupport::untouched_or_restorable(s.image, replacement, s.parent), "");
}

TEST(WriteBack, AReadOnlyImageIsNotChanged) {
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "grown" : "in place");
        WritebackScene s(stereo_spec());
        testsupport::TempDir elsewhere;
        // Backups go outside the read-only folder, so only the image's own folder refuses writes.
        const std::string parent = elsewhere.file("backups");
        Disc after = s.before;
        ASSERT_EQ(grow ? handedit::grow_one_area(after, "Longer") : handedit::set_album_title(after, "New"), "");
        ReadOnlyFolder ro(s.built->dir.path());
        // Bind mounts need privileges, so the test is skipped where they are not available.
        if (!ro.ok()) GTEST_SKIP() << ro.reason();
        auto saved = edit::write_edited(s.image, s.before, after, parent);
        ASSERT_FALSE(saved.ok());
        const std::string denied = "Access to the file was denied - it may be open in another program, or read-only";
        const auto folders = testsupport::backup_folders(parent);
        // The grow path fails while assembling the new file beside the image, before any backup.
        // The in-place path backs up first and fails when it opens the image to write.
        if (grow) {
            EXPECT_EQ(saved.error(), "assembling the image failed: " + denied + " - the image was not changed");
            EXPECT_TRUE(folders.empty());
        } else {
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(saved.error(), denied + " - the image was not changed; backup in " + folders[0]);
        }
        EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
        // Neither path leaves a partial file in the read-only folder.
        EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
    }
}

TEST(WriteBack, AFullDiscStopsBeforeTheImageChanges) {
    const std::string full = "Could not access the file: No space left on device";
    // The grown image does not fit beside the image.
    {
        // The image is placed on a 16 MiB tmpfs so that free space can be limited.
        testsupport::SmallTmpfs fs(16 << 20);
        if (!fs.mounted()) GTEST_SKIP() << fs.skip_reason();
        WritebackScene s(stereo_spec());
        const std::string image = fs.path() + "/disc.iso";
        testsupport::write_file(image, s.original);
        const Disc before = testsupport::import_ok(image);
        Disc after = before;
        ASSERT_EQ(handedit::grow_one_area(after, "Longer"), "");
        // Half the image size is left free, too little for a grown image assembled beside it.
        fs.fill_leaving(s.original.size() / 2);
        auto saved = edit::write_edited(image, before, after, s.parent);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), "assembling the image failed: " + full + " - the image was not changed");
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(image), s.original));
        // Neither the assembled file nor its partial form is left after the failure.
        EXPECT_FALSE(std::filesystem::exists(image + ".grown"));
        EXPECT_FALSE(std::filesystem::exists(image + ".grown.partial"));
    }
    // The backups do not fit: the whole-image copy of the grow path, the sectors of the in-place one.
    for (bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grown" : "in place");
        testsupport::SmallTmpfs fs(1 << 20);
        WritebackScene s(stereo_spec());
        Disc after = s.before;
        ASSERT_EQ(grow ? handedit::grow_one_area(after, "Longer") : handedit::set_album_title(after, "New"), "");
        // The grow path needs room for the whole image, so 64 KiB still fails. The in-place path
        // gets no room at all.
        fs.fill_leaving(grow ? 64 * 1024 : 0);
        // Here the image sits outside the small filesystem and only the backups go onto it.
        const std::string parent = fs.path() + "/backups";
        auto saved = edit::write_edited(s.image, s.before, after, parent);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), "backup was not created in " + parent + ": " + full + " - the image was not changed");
        EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
        EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
        // Any backup folder that was begun must not claim to be complete.
        for (const auto& f : testsupport::backup_folders(parent)) EXPECT_FALSE(testsupport::claims_complete(f));
    }
}

TEST(SaveEdits, ReadsAppliesAndWritesBack) {
    // The empty plan goes all the way: a backup without ranges, nothing written.
    WritebackScene s(stereo_spec());
    // An empty plan still reads the image, makes a backup with no ranges and confirms the result.
    auto saved = edit::save_edits(s.image, {}, s.parent);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->sectors_written, 0u);
    EXPECT_EQ(saved->final_size, s.original.size());
    EXPECT_TRUE(saved->confirmed);
    EXPECT_EQ(testsupport::read_file(saved->backup / "sectors.bin"), Bytes(4, 0));
    EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
}

TEST(SaveEdits, FailuresBeforeWritingSaySoInBothLanguages) {
    WritebackScene s(stereo_spec());
    const std::string not_sacd = s.built->dir.file("notes.txt");
    testsupport::write_file(not_sacd, Bytes(3 * 2048, 'n'));
    // An edit no disc can take: channel 5 of a one-channel disc.
    const edit::MetadataEdit impossible = edit::edits::SetMasterTextField{5, MasterField::AlbumTitle, "X"};
    struct Case {
        std::string image;
        std::vector<edit::MetadataEdit> plan;
        bool russian;
        // When a case has no fixed message, only the kNotChanged suffix is checked.
        std::string message;  // empty: only the ending is known
    };
    const Case cases[] = {
        {not_sacd, {}, false, "file not recognised as a SACD image - the image was not changed"},
        {not_sacd, {}, true, "файл не распознан как SACD-образ - образ не изменён"},
        {s.built->dir.file("missing.iso"), {}, false,
         "The file could not be found - it may have been moved or deleted - the image was not changed"},
        {s.image, {impossible}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // LANG is set only around the call and reset right after, before any ASSERT can return
        // early, so the Russian setting cannot leak into other tests.
        i18n::LANG = c.russian;
        auto saved = edit::save_edits(c.image, c.plan, s.parent);
        i18n::LANG = false;
        ASSERT_FALSE(saved.ok());
        if (c.message.empty()) {
            EXPECT_TRUE(ends_with(saved.error(), kNotChanged)) << saved.error();
        } else {
            EXPECT_EQ(saved.error(), c.message);
        }
    }
    EXPECT_TRUE(testsupport::same_bytes(s.now(), s.original));
    // No case got as far as making a backup, so the parent folder was never created.
    EXPECT_FALSE(std::filesystem::exists(s.parent));
}
