/*
 * Checks that MappedRange::map exposes exactly the file's bytes for a range at any offset, whether
 * or not it sits on a 4096-byte boundary, and that a zero-length range gives an empty view. A file
 * that cannot be mapped falls back to reads. Truncating the file under a live mapping ends the
 * process with the message given to set_mapped_file_cut_message.
 */
#include "platform/mapped_range.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Byte i holds i mod 256, so a range read from the wrong offset shows as wrong values.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

}  // namespace

TEST(MappedRange, ShowsTheRangeFromAnyOffset) {
    testsupport::TempDir dir;
    const std::string path = dir.file("f.bin");
    const auto bytes = counting(3 * 4096 + 100);
    ASSERT_TRUE(platform::write_whole_file(path, bytes.data(), bytes.size()).ok());
    auto file = platform::File::open_read(path);
    ASSERT_TRUE(file.ok());
    // Offsets 4095, 4096 and 5000 fall just before, on and past a 4096-byte boundary; 5000 + 7000
    // = 12000 still lies inside the 12388-byte file.
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{4095}, std::uint64_t{4096}, std::uint64_t{5000}}) {
        auto mapped = platform::MappedRange::map(*file, offset, 7000);
        ASSERT_TRUE(mapped.ok()) << offset;
        ASSERT_EQ(mapped->bytes().size(), 7000u);
        EXPECT_TRUE(std::equal(mapped->bytes().begin(), mapped->bytes().end(), bytes.begin() + offset)) << offset;
    }
    auto empty = platform::MappedRange::map(*file, 10, 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->bytes().empty());
}

// Files that cannot be mapped (here one of /proc's) are read instead.
TEST(MappedRange, ReadsWhatCannotBeMapped) {
    auto file = platform::File::open_read("/proc/version");
    if (!file.ok()) GTEST_SKIP() << "no /proc/version";
    std::uint8_t expected[8] = {};
    ASSERT_EQ(*file->read_at(2, expected, sizeof expected), sizeof expected);
    auto mapped = platform::MappedRange::map(*file, 2, sizeof expected);
    ASSERT_TRUE(mapped.ok()) << mapped.error().text;
    EXPECT_TRUE(std::equal(mapped->bytes().begin(), mapped->bytes().end(), std::begin(expected)));
    EXPECT_EQ(mapped->bytes().size(), sizeof expected);
}

// A file cut short by another program under a mapping ends the process with the message set for
// it and status 1, not with a bare bus error.
TEST(MappedRangeDeathTest, AFileCutShortUnderTheMappingIsSaidAndEndsWithStatusOne) {
    // The threadsafe style runs the statement in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir dir;
    const std::string path = dir.file("f.bin");
    const auto bytes = counting(4 * 4096);
    ASSERT_TRUE(platform::write_whole_file(path, bytes.data(), bytes.size()).ok());
    EXPECT_EXIT(
        {
            platform::set_mapped_file_cut_message("the image was cut short");
            auto file = platform::File::open_read(path);
            auto mapped = platform::MappedRange::map(*file, 0, bytes.size());
            auto writer = platform::File::open_read_write(path);
            (void)writer->set_size(4096);
            volatile std::uint8_t sum = 0;
            for (const std::uint8_t b : mapped->bytes()) sum = static_cast<std::uint8_t>(sum + b);
            std::exit(sum == 0 ? 2 : 3);
        },
        ::testing::ExitedWithCode(1), "the image was cut short");
}
