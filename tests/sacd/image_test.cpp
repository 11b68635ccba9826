/*
 * Tests ByteSource, the reader over an image that is either an open file or an in-memory buffer.
 * It covers whole-sector reads, bounded byte windows via read_at and read_into, and the text of
 * FsError messages. The helpers write a patterned file in which byte i holds i mod 251, so any
 * window can be compared with the bytes it should return. The boundary suite runs every window
 * case twice through a bool parameter, once for the memory form and once for the file form.
 */
#include "sacd/image.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace sacd;

namespace {

// A file of `sectors` sectors whose byte i holds i mod 251.
std::string make_image(const testsupport::TempDir& dir, std::size_t bytes) {
    // 251 does not divide 2048, so no two sectors hold the same bytes: the first byte of sector 1
    // is 2048 mod 251 = 40.
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i % 251);
    std::string path = dir.file("image.iso");
    EXPECT_TRUE(platform::write_whole_file(path, data.data(), data.size()).ok());
    return path;
}

// A failed open is recorded by EXPECT_TRUE before value() is taken from the result.
ByteSource open_source(const std::string& path) {
    auto source = ByteSource::open(path);
    EXPECT_TRUE(source.ok());
    return std::move(source).value();
}

}  // namespace

TEST(ReadSector, ReadsWholeSectorsOnly) {
    testsupport::TempDir dir;
    // 6244 bytes: three whole sectors (0..2) and a trailing 100-byte fragment that no sector read
    // may return.
    auto path = make_image(dir, 3 * 2048 + 100);
    ByteSource source = open_source(path);
    auto s1 = source.sector(1);
    ASSERT_TRUE(s1);
    EXPECT_EQ((*s1)[0], 2048 % 251);
    EXPECT_FALSE(source.sector(3));  // only 100 bytes there
    EXPECT_FALSE(source.sector(UINT64_MAX));
    EXPECT_EQ(source.sectors(0, 3)->size(), 3u * 2048);
    // Sector n starts at byte n * 2048, so sectors 1..2 are the 4096 bytes from offset 2048.
    EXPECT_EQ(*source.sectors(1, 2), *source.read_at(2048, 4096));
    EXPECT_FALSE(source.sectors(1, 3));  // last whole sector is 2
    EXPECT_FALSE(source.sectors(UINT64_MAX, 1));
    // UINT32_MAX sectors of 2048 bytes is about 8 TiB; the request must fail by its size, not by
    // allocating.
    EXPECT_FALSE(source.sectors(0, UINT32_MAX));  // refused before terabytes are asked for
    // A zero count succeeds with no bytes even when the first sector lies past the end.
    EXPECT_TRUE(source.sectors(9, 0)->empty());
}

// One failing read_at window and the PastEnd error fields it must produce.
struct WindowCase {
    const char* name;
    std::uint64_t offset_from_end;  // offset = size - this (or absolute when `absolute`)
    bool absolute;
    std::uint64_t len;
    FsError::Kind kind;
    std::uint64_t have;
};

class ByteSourceBoundary : public ::testing::TestWithParam<bool> {};

TEST_P(ByteSourceBoundary, EdgeWindows) {
    const bool file_form = GetParam();
    testsupport::TempDir dir;
    const std::uint64_t size = 5000;
    auto path = make_image(dir, size);
    auto bytes = *platform::read_whole_file(path);
    ByteSource src = file_form ? open_source(path) : ByteSource::memory(bytes);

    // A zero-length read exactly at the end is allowed and returns nothing.
    auto empty = src.read_at(size, 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    const WindowCase cases[] = {
        {"one past end", 0, false, 1, FsError::Kind::PastEnd, 0},
        {"straddles end", 100, false, 2048, FsError::Kind::PastEnd, 100},
        {"beyond end", 0, true, 0, FsError::Kind::PastEnd, 0},
        {"offset near 2^64", UINT64_MAX - 10, true, 100, FsError::Kind::PastEnd, 0},
        {"far beyond end", 1ull << 40, true, 16, FsError::Kind::PastEnd, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t offset = c.absolute ? c.offset_from_end : size - c.offset_from_end;
        // An absolute case given as 0 becomes offset 5010, ten bytes past the end.
        if (c.absolute && c.offset_from_end == 0) offset = size + 10;
        // A zero length is raised to 1 so the case still asks for a byte; "beyond end" reads 1
        // byte at 5010.
        std::uint64_t len = c.len ? c.len : 1;
        // "straddles end" reads 2048 bytes at 4900, so have is 100; "offset near 2^64" makes
        // offset + len wrap past 2^64, yet PastEnd with have 0 is still expected.
        auto r = src.read_at(offset, len);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().offset, offset);
        EXPECT_EQ(r.error().need, len);
        EXPECT_EQ(r.error().have, c.have);
    }

    // 67108865 is one byte more than 2^26 = 67108864, the largest window allowed.
    auto too_big = src.read_at(0, 67108865);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().display(),
              "unrecognised file-system layout (refusing to guess): file-system read window of 67108865 bytes "
              "exceeds the 67108864-byte maximum (corrupt length field?)");

    // The source stays usable after failures and returns exact windows.
    auto w = src.read_at(4000, 1000);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w->size(), 1000u);
    EXPECT_TRUE(std::equal(w->begin(), w->end(), bytes.begin() + 4000));

    // Reading into the caller's buffer gives the same window and the same refusals.
    Bytes into(1000);
    // read_into takes its length from the buffer, here 1000 bytes.
    ASSERT_TRUE(src.read_into(4000, into).ok());
    EXPECT_EQ(into, *w);
    // The window at 4900 needs 1000 bytes but only 100 remain.
    auto past = src.read_into(size - 100, into);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().display(), "file system read past end of image at byte 4900: need 1000 bytes, have 100");
}

// Instances are named Memory (false) and File (true).
INSTANTIATE_TEST_SUITE_P(Forms, ByteSourceBoundary, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(ByteSource, FileShrunkAfterOpeningReportsWhatArrived) {
    testsupport::TempDir dir;
    auto path = make_image(dir, 4096);
    ByteSource src = open_source(path);
    {
        // The writable handle lives in its own scope so it is closed before the read below.
        auto rw = platform::File::open_read_write(path);
        ASSERT_TRUE(rw->set_size(3000).ok());
    }
    // After the shrink, 3000 - 2048 = 952 bytes remain from offset 2048.
    auto r = src.read_at(2048, 2048);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "file system read past end of image at byte 2048: need 2048 bytes, have 952");
}

TEST(FsError, DisplayTexts) {
    // past_end takes the offset, the bytes needed and the bytes present, in that order.
    EXPECT_EQ(FsError::past_end(10, 20, 5).display(), "file system read past end of image at byte 10: need 20 bytes, have 5");
    EXPECT_EQ(FsError::read_failure("boom").display(), "error reading the image file system: boom");
}
