// The write-back under faults, run by writeback_driver under the fault shim: the order of its
// effects, a kill at every file-system call (and in the middle of every write), and calls that
// fail. After each: the image is as it was, or the backup restores it exactly; a grown image
// replaces it only whole and only after its full backup, and a rerun cleans up what a kill left.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sacd/built_disc.h"
#include "tests/support/audio_files.h"
#include "tests/support/backup_check.h"
#include "tests/support/fault_runs.h"
#include "tests/support/process.h"
#include "tests/support/same_bytes.h"

using testsupport::Bytes;
using testsupport::first_call;
using testsupport::last_call;
using testsupport::ShimAction;
using testsupport::ShimCall;
using testsupport::ShimOptions;

namespace {

const std::string kCalls = "write,sync,rename,copy,create,remove";

struct Scene {
    std::unique_ptr<testsupport::BuiltDisc> built = [] {
        image_builder::ImageSpec spec = testsupport::short_spec(2);
        spec.tail_sectors = 2;
        return testsupport::build_disc(spec);
    }();
    std::string image = built->path;
    std::string grown = image + ".grown";
    std::string parent = built->dir.file("backups");
    Bytes original = testsupport::read_file(image);

    // The image as it was, no backups, no side files.
    std::vector<std::string> reset(const std::string& kind) {
        testsupport::write_file(image, original);
        std::filesystem::remove_all(parent);
        std::filesystem::remove(grown);
        std::filesystem::remove(grown + ".partial");
        return {kind, image, parent};
    }

    std::vector<std::string> side_files() const {
        std::vector<std::string> found;
        for (const std::string& f : {grown, grown + ".partial"})
            if (std::filesystem::exists(f)) found.push_back(f);
        return found;
    }

    std::vector<std::string> complete_backups() const {
        std::vector<std::string> found;
        for (const auto& f : testsupport::backup_folders(parent))
            if (testsupport::claims_complete(f)) found.push_back(f);
        return found;
    }
};

testsupport::ShimRun run_driver(const std::vector<std::string>& args, const ShimOptions& options) {
    return testsupport::run_under_shim(VELMORA_WRITEBACK_DRIVER, args, options);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

bool writes_to(const ShimCall& c, const std::string& path) {
    return (c.name == "write" || c.name == "pwrite" || c.name == "ftruncate" || c.name == "copy_file_range") &&
           c.target == path;
}

}  // namespace

TEST(WriteBackFaults, InPlaceOrderOfEffects) {
    Scene s;
    auto run = run_driver(s.reset("title"), ShimOptions{kCalls});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const auto& c = run.calls;
    const std::string folder = first_line(run.result.out);
    // The backup is complete (manifest renamed into place, folder flushed) before the image is
    // written; then exactly the three changed sectors, then the flush.
    const auto manifest = first_call(c, "rename", folder + "/manifest.json");
    const auto folder_flushed = last_call(c, "fsync", folder);
    ASSERT_NE(manifest, 0u);
    EXPECT_LT(first_call(c, "fsync", "/sectors.bin"), manifest);
    EXPECT_LT(manifest, folder_flushed);
    std::vector<const ShimCall*> image_writes;
    for (const auto& call : c)
        if (writes_to(call, s.image)) image_writes.push_back(&call);
    ASSERT_EQ(image_writes.size(), 3u);
    for (const ShimCall* w : image_writes) {
        EXPECT_EQ(w->name, "pwrite");
        EXPECT_EQ(w->bytes, 2048u);
        EXPECT_GT(w->index, folder_flushed);
    }
    EXPECT_EQ(c.back().name, "fsync");
    EXPECT_EQ(c.back().target, s.image);
    EXPECT_EQ(first_line(run.result.out.substr(folder.size() + 1)), "3");
}

TEST(WriteBackFaults, GrowOrderOfEffects) {
    Scene s;
    auto run = run_driver(s.reset("grow"), ShimOptions{kCalls});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const auto& c = run.calls;
    const std::string folder = first_line(run.result.out);
    const std::string side = s.grown + ".partial";
    // Assembled under the side name and flushed, renamed to .grown; only then the full backup
    // (copied, flushed, manifest last); only then the grown file replaces the image.
    const auto side_flushed = first_call(c, "fsync", side);
    const auto to_grown = first_call(c, "rename", side + " -> " + s.grown);
    const auto copied = first_call(c, "copy_file_range", folder + "/original.iso");
    const auto manifest = first_call(c, "rename", folder + "/manifest.json");
    const auto replaced = first_call(c, "rename", s.grown + " -> " + s.image);
    ASSERT_NE(side_flushed, 0u);
    ASSERT_NE(copied, 0u);
    EXPECT_LT(last_call(c, "", side), to_grown);
    EXPECT_LT(side_flushed, to_grown);
    EXPECT_LT(to_grown, copied);
    EXPECT_LT(copied, manifest);
    EXPECT_LT(last_call(c, "fsync", folder), replaced);
    EXPECT_GT(replaced, manifest);
    // The image itself is never written, only replaced.
    for (const auto& call : c) EXPECT_FALSE(writes_to(call, s.image)) << call.describe();
    EXPECT_EQ(testsupport::check_backup_against(folder, s.original), "");
}

TEST(WriteBackFaults, InPlaceKilledAtEveryCall) {
    Scene s;
    testsupport::KillSweep sweep;
    sweep.program = VELMORA_WRITEBACK_DRIVER;
    sweep.calls = kCalls;
    sweep.torn_writes = true;
    sweep.prepare = [&] { return s.reset("title"); };
    sweep.check = [&](const testsupport::ShimRun&) {
        EXPECT_EQ(testsupport::untouched_or_restorable(s.image, s.original, s.parent), "");
        EXPECT_EQ(s.side_files(), std::vector<std::string>{});
    };
    const auto swept = testsupport::sweep_kill_points(sweep);
    ASSERT_EQ(swept.undisturbed.result.status, 0) << swept.undisturbed.result.err;
    // The backup's own calls, three sector writes and the image's flush at the least.
    EXPECT_GE(swept.points, 14u + 4u);
}

TEST(WriteBackFaults, GrowKilledAtEveryCall) {
    Scene s;
    auto once = run_driver(s.reset("grow"), ShimOptions{});
    ASSERT_EQ(once.result.status, 0) << once.result.err;
    const Bytes grown = testsupport::read_file(s.image);
    ASSERT_EQ(grown.size(), s.original.size() + 2 * 2048);

    testsupport::KillSweep sweep;
    sweep.program = VELMORA_WRITEBACK_DRIVER;
    sweep.calls = kCalls;
    sweep.torn_writes = true;
    sweep.prepare = [&] { return s.reset("grow"); };
    sweep.check = [&](const testsupport::ShimRun&) {
        const Bytes now = testsupport::read_file(s.image);
        if (now == grown) {
            // Replaced: only after the full backup was complete, and nothing is left beside it.
            const auto complete = s.complete_backups();
            ASSERT_EQ(complete.size(), 1u);
            EXPECT_EQ(testsupport::check_backup_against(complete[0], s.original), "");
            EXPECT_EQ(s.side_files(), std::vector<std::string>{});
            return;
        }
        ASSERT_TRUE(testsupport::same_bytes(now, s.original));
        // Whatever the kill left beside the image, a rerun clears away and finishes the job.
        auto rerun = testsupport::run_process(VELMORA_WRITEBACK_DRIVER, {"grow", s.image, s.parent});
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), grown));
        EXPECT_EQ(s.side_files(), std::vector<std::string>{});
    };
    const auto swept = testsupport::sweep_kill_points(sweep);
    ASSERT_EQ(swept.undisturbed.result.status, 0) << swept.undisturbed.result.err;
    EXPECT_GE(swept.points, 12u);
}

TEST(WriteBackFaults, FailingCallsSayWhatBecameOfTheImage) {
    Scene s;
    const auto traced = [&](const std::string& kind) { return run_driver(s.reset(kind), ShimOptions{kCalls}).calls; };
    const auto in_place = traced("title");
    const auto grow = traced("grow");
    const std::string side = s.grown + ".partial";
    auto nth_image_write = [&](int n) {
        int seen = 0;
        for (const auto& c : in_place)
            if (writes_to(c, s.image) && ++seen == n) return c.index;
        return std::uint64_t{0};
    };
    const std::string eio = "Could not access the file: Input/output error";
    const std::string enospc = "Could not access the file: No space left on device";
    struct Case {
        const char* name;
        const char* kind;
        std::uint64_t at;
        int error;
        std::string begins;  // of the message
        std::string ends;    // "{backup}" stands for the backup folder
        bool changed;        // the image may have changed (and must be restorable)
    };
    const Case cases[] = {
        {"second sector write", "title", nth_image_write(2), EIO, eio,
         " - the image may be partly written: restore it from the backup in {backup}", true},
        {"flush of the image", "title", last_call(in_place, "fsync", s.image), EIO, eio,
         " - the image may be partly written: restore it from the backup in {backup}", true},
        {"backup payload", "title", first_call(in_place, "write", "/sectors.bin"), ENOSPC,
         "backup was not created in " + s.parent + ": " + enospc, " - the image was not changed", false},
        {"assembly runs out of room", "grow", first_call(grow, "pwrite", side), ENOSPC,
         "assembling the image failed: " + enospc, " - the image was not changed", false},
        {"the full backup's copy", "grow", first_call(grow, "copy_file_range", "/original.iso"), ENOSPC,
         "backup was not created in " + s.parent + ": " + enospc, " - the image was not changed", false},
        {"the final rename", "grow", first_call(grow, "rename", s.grown + " -> " + s.image), EIO,
         "could not replace the image: " + eio, " - the image was not changed; backup in {backup}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.at, 0u);
        auto run = run_driver(s.reset(c.kind), ShimOptions{kCalls, c.at, ShimAction::Fail, c.error});
        EXPECT_EQ(run.result.status, 1);
        const std::string message = first_line(run.result.err);
        const auto folders = testsupport::backup_folders(s.parent);
        std::string ends = c.ends;
        if (auto at = ends.find("{backup}"); at != std::string::npos) {
            ASSERT_EQ(s.complete_backups().size(), 1u);
            ends.replace(at, 8, s.complete_backups()[0]);
        }
        EXPECT_EQ(message, c.begins + ends);
        if (c.changed) {
            EXPECT_EQ(testsupport::untouched_or_restorable(s.image, s.original, s.parent), "");
        } else {
            EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(s.image), s.original));
        }
        EXPECT_EQ(s.side_files(), std::vector<std::string>{});
    }
}
