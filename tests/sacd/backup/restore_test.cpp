// The restore command through the real binary. Edited images are made the way an edit makes
// them: a backup first (create_backup / create_full_file_backup), then the changed sectors, or a
// grown image renamed over the old one. A restore must give back the original byte for byte,
// refuse every backup it cannot trust without touching the image, and leave the image either as
// it was or restorable from its own backup wherever it is killed.
#include "sacd/backup/backup.h"
#include "sacd/backup/manifest.h"
#include "sacd/disc.h"

#include "tests/support/audio_files.h"
#include "tests/support/backup_check.h"
#include "tests/support/fault_runs.h"
#include "tests/support/process.h"
#include "tests/support/same_bytes.h"
#include "tools/image_builder/image_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using sacd::backup::BackupRange;
using testsupport::Bytes;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kS = 2048;

// A synthetic image of `tracks` tracks, built once per test program and copied from there.
struct Template {
    image_builder::BuiltImage built;
    Bytes bytes;
};
const Template& image_of(std::size_t tracks) {
    static std::map<std::size_t, Template> made;
    auto it = made.find(tracks);
    if (it != made.end()) return it->second;
    testsupport::TempDir dir;
    auto built = image_builder::build_image(image_builder::sample_spec(tracks, 150), dir.file("t.iso"));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    return made[tracks] = Template{built.ok() ? *built : image_builder::BuiltImage{}, testsupport::read_file(dir.file("t.iso"))};
}

// An image in its own folder (where a restore puts its own backups) and the edit's backups in
// another one, as with "edit --backup <dir>".
struct Scene {
    testsupport::TempDir dir;
    std::string folder = dir.file("img");
    std::string image = folder + "/disc.iso";
    std::string edits = dir.file("edits");
    image_builder::BuiltImage built = image_of(2).built;
    Bytes original = image_of(2).bytes;

    Scene() {
        fs::create_directories(folder);
        testsupport::write_file(image, original);
    }

    // What an edit passes as the fingerprint anchor: the audio start of the first Area TOC.
    std::uint32_t anchor() const { return built.areas.at(0).audio_start; }

    // The sector edit: a backup of `ranges`, then new bytes in every sector of them that lies in
    // the image. Returns the backup folder.
    std::string edit_sectors(const std::vector<BackupRange>& ranges) {
        auto backup = sacd::backup::create_backup(image, ranges, edits, anchor());
        EXPECT_TRUE(backup.ok()) << (backup.ok() ? "" : backup.error().display());
        Bytes bytes = testsupport::read_file(image);
        for (const auto& r : ranges)
            for (std::size_t s = r.start_lsn; s < std::size_t{r.start_lsn} + r.count && (s + 1) * kS <= bytes.size(); ++s)
                for (std::size_t i = 0; i < kS; i += 97) bytes[s * kS + i] ^= static_cast<std::uint8_t>(0x5A + s);
        testsupport::write_file(image, bytes);
        return backup.ok() ? backup->folder.string() : "";
    }

    // The grow edit: a full backup, then a larger image renamed over this one.
    std::string edit_grow() {
        auto backup = sacd::backup::create_full_file_backup(image, edits);
        EXPECT_TRUE(backup.ok()) << (backup.ok() ? "" : backup.error().display());
        const std::string grown = image + ".grown";
        testsupport::write_file(grown, image_of(3).bytes);
        fs::rename(grown, image);
        return backup.ok() ? backup->folder.string() : "";
    }

    std::vector<std::string> own_backups() const { return testsupport::backup_folders(folder); }
};

// The track text block of the stereo area, in TOC-1 and its TOC-2 copy.
std::vector<BackupRange> track_text_ranges(const image_builder::BuiltArea& a) {
    return {{a.toc1 + a.track_text_ptr, a.track_text_sectors}, {a.toc2 + a.track_text_ptr, a.track_text_sectors}};
}

std::string readable(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += a + " ";
    return s;
}

}  // namespace

TEST(Restore, UndoesSectorEditsByteForByteAndIsItselfUndoable) {
    struct Case {
        const char* name;
        std::function<std::vector<BackupRange>(const Scene&)> ranges;
    };
    const Case cases[] = {
        {"master text and its mirrors", [](const Scene&) { return std::vector<BackupRange>{{511, 1}, {521, 1}, {531, 1}}; }},
        {"track text blocks", [](const Scene& s) { return track_text_ranges(s.built.areas[0]); }},
        {"a range running past the end", [](const Scene& s) {
             return std::vector<BackupRange>{{static_cast<std::uint32_t>(s.original.size() / kS - 2), 5}};
         }},
        {"no range at all", [](const Scene&) { return std::vector<BackupRange>{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const auto ranges = c.ranges(s);
        const std::string backup = s.edit_sectors(ranges);
        const Bytes edited = testsupport::read_file(s.image);
        if (!ranges.empty()) {
            ASSERT_FALSE(edited == s.original);
        }

        auto r = testsupport::run_cli({"restore", backup});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), s.original));
        const auto own = s.own_backups();
        ASSERT_EQ(own.size(), 1u);
        std::uint64_t written = 0;
        for (const auto& range : ranges)
            for (std::uint64_t l = range.start_lsn; l < std::uint64_t{range.start_lsn} + range.count; ++l)
                written += (l + 1) * kS <= s.original.size();
        EXPECT_EQ(r.out, "Done: the image was restored from " + backup + ".\n  Image: " + s.image +
                             "\n  Sectors written: " + std::to_string(written) +
                             "\n  Backup of the replaced sectors: " + own[0] +
                             "\n  Final image size: " + std::to_string(s.original.size()) + " bytes\n");
        // The restore's own backup holds the edited sectors: restoring it brings the edit back.
        EXPECT_EQ(testsupport::check_backup_against(own[0], edited), "");
        auto undo = testsupport::run_cli({"restore", own[0], s.image});
        ASSERT_EQ(undo.status, 0) << undo.err;
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), edited));
    }
}

TEST(Restore, UndoesAGrownImageAndKeepsTheOneItReplaces) {
    Scene s;
    const std::string backup = s.edit_grow();
    const Bytes grown = testsupport::read_file(s.image);
    ASSERT_GT(grown.size(), s.original.size());

    // By the manifest's path, in Russian.
    auto r = testsupport::run_cli({"--lang", "ru", "restore", backup});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), s.original));
    const auto own = s.own_backups();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(r.out, "Готово: образ восстановлен из " + backup + ".\n  Образ: " + s.image +
                         "\n  Записано секторов: 0\n  Резервная копия заменённого образа: " + own[0] +
                         "\n  Итоговый размер образа: " + std::to_string(s.original.size()) + " байт\n");
    // The grown image was moved, not copied: its one remaining name is the backup's copy.
    EXPECT_EQ(testsupport::check_backup_against(own[0], grown), "");
    EXPECT_EQ(fs::hard_link_count(own[0] + "/original.iso"), 1u);
    EXPECT_EQ(testsupport::listing(s.folder), (std::vector<std::string>{fs::path(own[0]).filename(), "disc.iso"}));

    auto undo = testsupport::run_cli({"restore", own[0], s.image});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), grown));
}

TEST(Restore, CopiesTheReplacedImageWhereTheFileSystemCannotLinkIt) {
    Scene s;
    const std::string backup = s.edit_grow();
    const Bytes grown = testsupport::read_file(s.image);
    // The first call of the rename class is the link of the replaced image into its backup.
    auto run = testsupport::run_under_shim(testsupport::cli_binary(), {"restore", backup},
                                           testsupport::ShimOptions{"rename", 1, testsupport::ShimAction::Fail, EPERM});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.calls.at(0).name, "link");
    EXPECT_NE(run.result.out.find("\n  (copied: the file system could not keep it under a second name - Access to "
                                  "the file was denied"),
              std::string::npos)
        << run.result.out;
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), s.original));
    const auto own = s.own_backups();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(testsupport::check_backup_against(own[0], grown), "");
}

TEST(Restore, RefusesWhatItCannotTrustAndWritesNothing) {
    struct Case {
        const char* name;
        bool grow;  // a full-file backup instead of a sector backup
        // Damages the backup or the image; returns the arguments after "restore" (the backup
        // folder is given).
        std::function<std::vector<std::string>(Scene&, const std::string& backup)> damage;
        std::string says;  // part of the message
    };
    auto rewrite = [](const std::string& path, const std::function<void(std::string&)>& change) {
        const Bytes b = testsupport::read_file(path);
        std::string text(b.begin(), b.end());
        change(text);
        testsupport::write_file(path, Bytes(text.begin(), text.end()));
    };
    const Case cases[] = {
        {"one flipped byte in sectors.bin", false,
         [](Scene&, const std::string& b) {
             Bytes p = testsupport::read_file(b + "/sectors.bin");
             p[4 + 8 + 1000] ^= 0x01;
             testsupport::write_file(b + "/sectors.bin", p);
             return std::vector<std::string>{b};
         },
         "/sectors.bin does not match its manifest: its FNV-1a 64 is "},
        {"sectors.bin cut short", false,
         [](Scene&, const std::string& b) {
             Bytes p = testsupport::read_file(b + "/sectors.bin");
             p.resize(p.size() - 1);
             testsupport::write_file(b + "/sectors.bin", p);
             return std::vector<std::string>{b};
         },
         "/sectors.bin is damaged: it ends inside range 3"},
        {"manifest cut short", false,
         [&](Scene&, const std::string& b) {
             rewrite(b + "/manifest.json", [](std::string& t) { t.pop_back(); });
             return std::vector<std::string>{b};
         },
         "/manifest.json is damaged (it is not valid JSON: "},
        {"manifest with a hash as a floating-point number", false,
         [&](Scene&, const std::string& b) {
             rewrite(b + "/manifest.json", [](std::string& t) {
                 const auto at = t.find("\"payload_hash\": ") + 16;
                 t.replace(at, t.find('\n', at) - 1 - at, "1.5e19");
             });
             return std::vector<std::string>{b};
         },
         "/manifest.json is damaged: the value of \"payload_hash\" is missing or malformed"},
        {"manifest of an unknown kind", false,
         [&](Scene&, const std::string& b) {
             rewrite(b + "/manifest.json", [](std::string& t) { t.replace(t.find("\"sectors\""), 9, "\"diff\""); });
             return std::vector<std::string>{b};
         },
         "/manifest.json names a kind of backup this program does not know: \"diff\""},
        {"manifest path changed", false,
         [&](Scene&, const std::string& b) {
             rewrite(b + "/manifest.json", [](std::string& t) { t.replace(t.find("disc.iso"), 8, "disk.iso"); });
             return std::vector<std::string>{b, ""};  // the image named by the test, below
         },
         "the backup fails its integrity check"},
        {"ranges that overlap", false,
         [](Scene& s, const std::string&) {
             auto overlapping = sacd::backup::create_backup(s.image, std::vector<BackupRange>{{600, 4}, {602, 1}}, s.edits, 0);
             EXPECT_TRUE(overlapping.ok());
             return std::vector<std::string>{overlapping->folder.string()};
         },
         "the backup's ranges overlap at LSN 602"},
        {"a backup of another disc", false,
         [](Scene& s, const std::string& b) {
             // The same disc layout with other audio where the fingerprint samples it.
             Bytes other = testsupport::read_file(s.image);
             other[std::size_t{s.anchor()} * kS + 200 * 1024] ^= 0x10;
             testsupport::write_file(s.image, other);
             return std::vector<std::string>{b};
         },
         "the backup was made of another disc: the image's 262144 bytes at offset "},
        {"an image of another size", false,
         [](Scene& s, const std::string& b) {
             Bytes longer = testsupport::read_file(s.image);
             longer.resize(longer.size() + kS);
             testsupport::write_file(s.image, longer);
             return std::vector<std::string>{b};
         },
         "but the backup was made of an image of "},
        {"a missing image", false,
         [](Scene& s, const std::string& b) { return std::vector<std::string>{b, s.image + ".gone"}; },
         ".iso.gone: The file could not be found - it may have been moved or deleted."},
        {"an image that is a folder", false,
         [](Scene& s, const std::string& b) { return std::vector<std::string>{b, s.folder}; },
         "/img is not a regular file"},
        {"an interrupted backup", false,
         [](Scene&, const std::string& b) {
             fs::remove(b + "/manifest.json");
             return std::vector<std::string>{b};
         },
         " holds no manifest.json: it is not a backup folder, or its backup was interrupted"},
        {"no such backup folder", false,
         [](Scene&, const std::string& b) { return std::vector<std::string>{b + "x"}; },
         "x cannot be found"},
        {"full copy cut short", true,
         [](Scene&, const std::string& b) {
             fs::resize_file(b + "/original.iso", fs::file_size(b + "/original.iso") - kS);
             return std::vector<std::string>{b};
         },
         "/original.iso has "},
        {"full copy that is no SACD image", true,
         [](Scene&, const std::string& b) {
             Bytes copy = testsupport::read_file(b + "/original.iso");
             copy[510 * kS] ^= 0xFF;  // the Master TOC signature
             testsupport::write_file(b + "/original.iso", copy);
             return std::vector<std::string>{b};
         },
         "/original.iso is not recognised as a SACD image"},
        {"the backup's own copy as the image", true,
         [](Scene&, const std::string& b) { return std::vector<std::string>{b, b + "/original.iso"}; },
         "/original.iso is the backup's own copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const std::string backup = c.grow ? s.edit_grow() : s.edit_sectors({{511, 1}, {521, 1}, {531, 1}});
        auto args = c.damage(s, backup);
        if (args.size() == 2 && args[1].empty()) args[1] = s.image;
        args.insert(args.begin(), "restore");
        const Bytes before = testsupport::read_file(s.image);
        auto r = testsupport::run_cli(args);
        EXPECT_EQ(r.status, 1) << readable(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("restore: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with(" - nothing was written to the image.\n")) << r.err;
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), before));
        EXPECT_EQ(s.own_backups(), std::vector<std::string>{});
    }
}

TEST(Restore, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool usage;
    };
    const Case cases[] = {
        {{"restore"}, "restore: no backup folder given\n\n", true},
        {{"restore", "--lang", "ru"}, "restore: не указана папка резервной копии\n\n", true},
        {{"restore", "bak", "--force"}, "restore: unknown flag: --force\n", false},
        {{"restore", "bak", "disc.iso", "more.iso"}, "restore: extra argument: more.iso\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.args));
        auto r = testsupport::run_cli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("\n  velmora-cli restore  <") != std::string::npos, c.usage);
    }
}

// A kill at every file-system call of a restore leaves the edited image as it was, or an image
// that the restore's own (single, complete) backup turns back into the edited one; and running
// the restore again then finishes it.
TEST(RestoreFaults, KillAtEveryCall) {
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "full-file backup" : "sector backup");
        Scene s;
        const std::string backup = grow ? s.edit_grow() : s.edit_sectors(track_text_ranges(s.built.areas[0]));
        const Bytes edited = testsupport::read_file(s.image);
        testsupport::KillSweep sweep;
        sweep.program = testsupport::cli_binary();
        sweep.calls = "write,sync,rename,copy,create,remove";
        sweep.torn_writes = !grow;
        sweep.prepare = [&] {
            for (const auto& f : s.own_backups()) fs::remove_all(f);
            fs::remove(s.image + ".restore.partial");
            testsupport::write_file(s.image, edited);
            return std::vector<std::string>{"restore", backup, s.image};
        };
        sweep.check = [&](const testsupport::ShimRun&) {
            EXPECT_EQ(testsupport::untouched_or_restorable(s.image, edited, s.folder), "");
            auto again = testsupport::run_cli({"restore", backup, s.image});
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), s.original));
        };
        const auto swept = testsupport::sweep_kill_points(sweep);
        ASSERT_EQ(swept.undisturbed.result.status, 0) << swept.undisturbed.result.err;
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), s.original));
        // The own backup's folder, files and manifest rename, and the writes or the side file
        // and the rename over the image, at the least.
        EXPECT_GE(swept.points, grow ? 12u : 14u);
    }
}
