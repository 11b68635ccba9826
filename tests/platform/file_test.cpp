/*
 * Exercises the platform file layer against real files in a temporary folder: opening, sequential
 * and positioned reads and writes, renames, copies, range copies over holes, hard links, folder
 * creation and removal, and the IoError kind returned by each failure. BufferedWriter is checked
 * in its inline and background modes, including failing writes to /dev/full. The system helpers
 * for the app data folder, the clocks and the processor count are checked last.
 */
#include "platform/buffered_writer.h"
#include "platform/file.h"
#include "platform/system.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;

// The inner block writes "hello world", overwrites byte 0 in place so the file reads "Jello
// world", and closes the writing handle at its end before the file is reopened for reading.
TEST(File, WriteReadSeekSizeRenameRemove) {
    testsupport::TempDir dir;
    Path a = dir.file("a.bin"), b = dir.file("b.bin");
    {
        auto f = File::create_new(a);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f->write_all("hello world", 11).ok());
        ASSERT_TRUE(f->write_all_at(0, "J", 1).ok());
        ASSERT_TRUE(f->flush_to_device().ok());
    }
    EXPECT_EQ(File::create_new(a).error().kind, IoError::Kind::AlreadyExists);
    auto f = File::open_read(a);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(*f->size(), 11u);
    char buf[16] = {};
    ASSERT_TRUE(f->seek(6).ok());
    // After seek(6) only 5 bytes remain, so read returns 5 although the buffer holds 16; read_at
    // far past the end returns 0 rather than an error.
    EXPECT_EQ(*f->read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(*f->read_at(0, buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "Jello");
    EXPECT_EQ(*f->read_at(100, buf, 5), 0u);

    // rename_replace leaves a absent; copy_whole_file then recreates a with b's bytes, and once b
    // is removed opening it reports NotFound.
    ASSERT_TRUE(rename_replace(a, b).ok());
    EXPECT_FALSE(path_exists(a));
    EXPECT_EQ(*size_of_file(b), 11u);
    ASSERT_TRUE(copy_whole_file(b, a).ok());
    EXPECT_EQ(*read_whole_file(a), *read_whole_file(b));
    ASSERT_TRUE(remove_file(b).ok());
    EXPECT_EQ(File::open_read(b).error().kind, IoError::Kind::NotFound);
}

TEST(File, ErrorsAreClassified) {
    testsupport::TempDir dir;
    EXPECT_EQ(File::open_read(dir.file("missing")).error().kind, IoError::Kind::NotFound);
    // A folder is not a file.
    EXPECT_FALSE(File::open_read(dir.path()).ok());
    ASSERT_TRUE(make_directories(dir.file("x/y/z")).ok());
    EXPECT_TRUE(is_folder(dir.file("x/y/z")));
    // Both spellings name the same folder, so once ".." is collapsed they give the same canonical
    // string.
    EXPECT_EQ(canonical_path(dir.file("x/y/../y/z"))->string(), canonical_path(dir.file("x/y/z"))->string());
}

// create_folder makes a single level: it refuses an existing folder or file with AlreadyExists and
// a missing parent with NotFound, where make_directories creates every level; remove_tree removes
// nested content and succeeds again on an absent path.
TEST(File, FoldersAreCreatedFlushedAndRemoved) {
    testsupport::TempDir dir;
    const Path a = dir.file("a");
    ASSERT_TRUE(create_folder(a).ok());
    EXPECT_EQ(create_folder(a).error().kind, IoError::Kind::AlreadyExists);
    EXPECT_EQ(create_folder(dir.file("missing/b")).error().kind, IoError::Kind::NotFound);
    ASSERT_TRUE(write_whole_file(a / "f", "x", 1).ok());
    EXPECT_EQ(create_folder(a / "f").error().kind, IoError::Kind::AlreadyExists);
    EXPECT_TRUE(flush_folder(a).ok());
    EXPECT_EQ(flush_folder(dir.file("missing")).error().kind, IoError::Kind::NotFound);
    ASSERT_TRUE(make_directories(a / "x/y").ok());
    ASSERT_TRUE(remove_tree(a).ok());
    EXPECT_FALSE(path_exists(a));
    EXPECT_TRUE(remove_tree(a).ok());
}

TEST(File, PositionedWritesAndCopies) {
    testsupport::TempDir dir;
    const Path a = dir.file("a"), b = dir.file("b");
    {
        auto f = File::create_new(a);
        ASSERT_TRUE(f.ok());
        // Past the end: the gap reads as zeros.
        ASSERT_TRUE(f->write_all_at(5000, "tail", 4).ok());
        ASSERT_TRUE(f->write_all_at(1, "ab", 2).ok());
        ASSERT_TRUE(f->flush_data_to_device().ok());
    }
    // 5000 + 4 bytes of "tail" gives 5004 bytes; byte 0 stays zero because the second write starts
    // at offset 1.
    std::vector<std::uint8_t> expected(5004, 0);
    expected[1] = 'a', expected[2] = 'b';
    std::copy_n("tail", 4, expected.begin() + 5000);
    EXPECT_EQ(*read_whole_file(a), expected);
    ASSERT_TRUE(copy_whole_file(a, b).ok());
    EXPECT_EQ(*read_whole_file(b), expected);
    // copy_whole_file refuses an existing destination and leaves it unchanged; a missing source
    // leaves no destination file behind.
    EXPECT_EQ(copy_whole_file(a, b).error().kind, IoError::Kind::AlreadyExists);
    EXPECT_EQ(*read_whole_file(b), expected);
    EXPECT_EQ(copy_whole_file(dir.file("none"), dir.file("c")).error().kind, IoError::Kind::NotFound);
    EXPECT_FALSE(path_exists(dir.file("c")));
    // from_errno maps the raw errno value to its Kind.
    EXPECT_EQ(IoError::from_errno(EPIPE).kind, IoError::Kind::BrokenPipe);
}

// set_size makes a 3 MiB file in which only 5000 bytes at 0 and 5000 bytes at 2 MiB are written;
// every other byte is never written and reads as zero.
TEST(File, RangeCopiesSkipHolesAndStopWhereTheSourceEnds) {
    testsupport::TempDir dir;
    const Path a = dir.file("a");
    constexpr std::uint64_t kMiB = 1 << 20;
    std::vector<std::uint8_t> expected(3 * kMiB, 0);
    {
        auto f = File::create_new(a);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f->set_size(3 * kMiB).ok());
        for (std::uint64_t at : {std::uint64_t{0}, 2 * kMiB}) {
            std::vector<std::uint8_t> data(5000);
            // Each byte is i * 7 plus the MiB index plus 1, so the two blocks differ: the one at 0
            // starts 1, 8, 15 and the one at 2 MiB starts 3, 10, 17.
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + at / kMiB + 1);
            ASSERT_TRUE(f->write_all_at(at, data.data(), data.size()).ok());
            std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    auto in = File::open_read(a);
    ASSERT_TRUE(in.ok());
    std::vector<std::uint8_t> buffer(4096);
    struct Case {
        std::uint64_t from, to, length, copied;
    };
    // Across data and holes to a later offset; a range that ends in a hole; one that runs past the
    // end of the source; one that lies wholly in a hole.
    for (const Case& c : {Case{1000, 8192, 3 * kMiB - 1000, 3 * kMiB - 1000}, Case{0, 0, kMiB, kMiB},
                          Case{2 * kMiB, 0, 2 * kMiB, kMiB}, Case{kMiB, 4, 4096, 4096}}) {
        SCOPED_TRACE(c.from);
        const Path b = dir.file("b");
        (void)remove_file(b);
        auto out = File::create_new(b);
        ASSERT_TRUE(out.ok());
        // copy_range returns how many bytes it copied. For Case{2 MiB, 0, 2 MiB, 1 MiB} only 1 MiB
        // of the source lies past 2 MiB, so 1 MiB is copied, not the 2 MiB asked for.
        auto copied = copy_range(*in, c.from, *out, c.to, c.length, buffer);
        ASSERT_TRUE(copied.ok());
        EXPECT_EQ(*copied, c.copied);
        // The destination starts empty, so everything before `to` reads as zeros; in the first
        // case that is 8192 zeros followed by 3 MiB - 1000 source bytes.
        std::vector<std::uint8_t> want(c.to, 0);
        want.insert(want.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.from),
                    expected.begin() + static_cast<std::ptrdiff_t>(c.from + c.copied));
        EXPECT_EQ(*read_whole_file(b), want);
    }
}

// identity_of gives one value for the file itself, a hard link, a symbolic link and a path through
// "..", but a different value for another file with equal content; File::identity on an open
// handle agrees with it.
TEST(File, IdentitySeesThroughLinksAndSpellings) {
    testsupport::TempDir dir;
    const Path a = dir.file("a"), other = dir.file("other");
    ASSERT_TRUE(write_whole_file(a, "x", 1).ok());
    ASSERT_TRUE(write_whole_file(other, "x", 1).ok());
    ASSERT_TRUE(make_directories(dir.file("sub")).ok());
    std::filesystem::create_hard_link(a, dir.file("hard"));
    std::filesystem::create_symlink(a, dir.file("soft"));
    auto id = identity_of(a);
    ASSERT_TRUE(id.ok());
    for (const Path& same : {Path(dir.file("hard")), Path(dir.file("soft")), Path(dir.file("sub/../a"))}) {
        EXPECT_EQ(*identity_of(same), *id) << same;
    }
    EXPECT_FALSE(*identity_of(other) == *id);
    EXPECT_EQ(*File::open_read(dir.file("hard"))->identity(), *id);
    EXPECT_EQ(identity_of(dir.file("missing")).error().kind, IoError::Kind::NotFound);
}

TEST(File, LinkGivesASecondNameWithoutACopy) {
    testsupport::TempDir dir;
    const Path a = dir.file("a"), b = dir.file("b");
    ASSERT_TRUE(write_whole_file(a, "first", 5).ok());
    ASSERT_TRUE(link_file(a, b).ok());
    // One file under two names: a change through one name shows through the other, and the
    // file outlives the removal of its first name.
    auto f = File::open_read_write(a);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write_all_at(0, "F", 1).ok());
    ASSERT_TRUE(f->close().ok());
    ASSERT_TRUE(remove_file(a).ok());
    EXPECT_EQ(*read_whole_file(b), (std::vector<std::uint8_t>{'F', 'i', 'r', 's', 't'}));
    // Linking onto an existing name, even onto the same file, fails with AlreadyExists; a is gone
    // by now, so linking from it gives NotFound.
    EXPECT_EQ(link_file(b, b).error().kind, IoError::Kind::AlreadyExists);
    EXPECT_EQ(link_file(a, dir.file("c")).error().kind, IoError::Kind::NotFound);
}

// Pieces smaller and larger than the buffer, in both writing modes, arrive in order.
TEST(BufferedWriter, KeepsOrderAcrossBufferBoundaries) {
    // An 8-byte buffer with pieces of 0 to 12 bytes mixes empty writes, writes that fit and writes
    // larger than the buffer; position already equals the full total before the flush.
    for (const auto writes : {BufferedWriter::Writes::Inline, BufferedWriter::Writes::Background}) {
        SCOPED_TRACE(writes == BufferedWriter::Writes::Inline ? "inline" : "background");
        testsupport::TempDir dir;
        auto f = File::create_new(dir.file("w.bin"));
        ASSERT_TRUE(f.ok());
        BufferedWriter w(*f, 8, writes);
        std::string expected;
        for (int i = 0; i < 500; ++i) {
            std::string piece(static_cast<size_t>(i % 13), static_cast<char>('a' + i % 26));
            w.write(piece.data(), piece.size());
            expected += piece;
        }
        w.write_zeros(5);
        expected.append(5, '\0');
        EXPECT_EQ(w.position(), expected.size());
        ASSERT_TRUE(w.flush().ok());
        auto bytes = *read_whole_file(dir.file("w.bin"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
        // After a flush the file may be written directly, and the writer goes on after it.
        ASSERT_TRUE(f->write_all_at(0, "Z", 1).ok());
        w.write("tail", 4);
        ASSERT_TRUE(w.flush().ok());
        bytes = *read_whole_file(dir.file("w.bin"));
        // Byte 0 now holds 'Z', and "tail" lands right after the earlier data, so the direct write
        // at offset 0 did not move the writer's position.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Z" + expected.substr(1) + "tail");
    }
}

// A failed write is remembered and returned by flush; a background writer says it at the latest
// one buffer later, and its thread is stopped cleanly without a flush.
TEST(BufferedWriter, RemembersAFailedWriteInBothModes) {
    // /dev/full opens but refuses every write with ENOSPC; the test is skipped where it cannot be
    // opened.
    auto full = File::open_read_write("/dev/full");
    if (!full.ok()) GTEST_SKIP() << "no /dev/full";
    for (const auto writes : {BufferedWriter::Writes::Inline, BufferedWriter::Writes::Background}) {
        BufferedWriter w(*full, 64, writes);
        const std::string piece(40, 'x');
        // With a 64-byte buffer and 40-byte pieces, the second piece already overflows the buffer
        // and forces a device write; the loop stops as soon as failed() reports it, after at most
        // 10 pieces.
        for (int i = 0; i < 10 && !w.failed(); ++i) w.write(piece.data(), piece.size());
        EXPECT_TRUE(w.failed());
        auto flushed = w.flush();
        ASSERT_FALSE(flushed.ok());
        EXPECT_EQ(flushed.error().code, ENOSPC);
    }
    BufferedWriter unflushed(*full, 64, BufferedWriter::Writes::Background);
    unflushed.write(std::string(200, 'y').data(), 200);
}

// app_data_dir takes APPDATA first, then XDG_CONFIG_HOME, then HOME with ".config" appended; each
// step unsets or sets one variable to expose the next rule.
TEST(System, AppDataFallsBackThroughXdgToHome) {
    unsetenv("APPDATA");
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(app_data_dir(), Path("/x/config"));
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(app_data_dir(), Path("/home/u/.config"));
    setenv("APPDATA", "/appdata", 1);
    EXPECT_EQ(app_data_dir(), Path("/appdata"));
    unsetenv("APPDATA");
}

// Two successive monotonic_ns readings must not go backwards, and utc_now's nanosecond field stays
// below one second.
TEST(System, ClocksAndProcessors) {
    auto t0 = monotonic_ns();
    auto t1 = monotonic_ns();
    EXPECT_LE(t0, t1);
    auto now = utc_now();
    EXPECT_GE(now.year, 2024);
    EXPECT_LT(now.nanosecond, 1000000000u);
    EXPECT_GE(logical_processor_count(), 1u);
}
