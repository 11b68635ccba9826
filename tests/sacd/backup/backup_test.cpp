// Sector and full-file backups: the folder, sectors.bin, manifest.json and README.txt as
// written, checked against layouts built here and hashes recomputed here.
#include "sacd/backup/backup.h"

#include "i18n/i18n.h"
#include "sacd/backup/manifest.h"
#include "tests/support/audio_files.h"
#include "tests/support/backup_check.h"
#include "tests/support/process.h"
#include "tests/support/same_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace sacd::backup;
using testsupport::Bytes;

namespace {

// Bytes per sector; ranges are given in sectors and scaled by this.
constexpr std::size_t kS = 2048;

// Bytes that differ from sector to sector and within each sector.
Bytes patterned(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    // The seed is spread over the 32-bit state; the + 1 keeps seed 0 from a zero state, from which
    // the shifts would give only zeros.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        // One shift-and-xor step per byte, keeping only the low byte, so neighbouring sectors and
        // bytes differ.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = static_cast<std::uint8_t>(x);
    }
    return b;
}

std::string text_of(const std::filesystem::path& path) {
    auto b = testsupport::read_file(path);
    return std::string(b.begin(), b.end());
}

// jq's answer to `filter` over `file`, without the final line end.
std::string jq(const std::string& filter, const std::string& file) {
    // -r prints strings without quotes, so results compare with plain text.
    auto r = testsupport::run_process("/usr/bin/jq", {"-r", filter, file});
    EXPECT_EQ(r.status, 0) << r.err;
    // jq ends its output with a newline, dropped here.
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// The decimal literal of `key` exactly as written: jq holds numbers as doubles, which cannot
// carry a 64-bit hash.
std::uint64_t literal_u64(const std::string& json, const std::string& key) {
    // The label starts with a quote, so "hash" cannot match inside "payload_hash": the text
    // "\"hash\": " only occurs as the fingerprint's own key.
    const std::string label = "\"" + key + "\": ";
    const auto at = json.find(label);
    const auto digits = at == std::string::npos ? at : at + label.size();
    // A missing key or a null value ends here, since no digit follows the label.
    if (digits == std::string::npos || digits >= json.size() || !std::isdigit(static_cast<unsigned char>(json[digits]))) {
        ADD_FAILURE() << key << " is not a number in " << json;
        return 0;
    }
    // stoull stops at the first non-digit, the comma or line end after the number.
    return std::stoull(json.substr(digits));
}

// `text` has the shape of `pattern`, where '#' stands for any digit.
bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
        // '#' in the pattern requires a digit; any other pattern character must match exactly, so
        // "backup_20240506-070809" fits "backup_########-######".
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

void put_le32(Bytes& out, std::uint32_t v) {
    // Little-endian, as sectors.bin stores its count, starts and counts.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// sectors.bin built from its layout: a count, then per range its start, its count and the
// image's sectors with zeros past the end of the image.
Bytes expected_payload(const Bytes& image, const std::vector<BackupRange>& ranges) {
    Bytes out;
    // Example: ranges {10,2}, {3,1}, {199,3} on a 200-sector image give 4 + (8 + 4096) + (8 +
    // 2048) + (8 + 6144) bytes, the last two sectors of the third range being zeros because the
    // image ends at sector 200.
    put_le32(out, static_cast<std::uint32_t>(ranges.size()));
    for (const auto& r : ranges) {
        put_le32(out, r.start_lsn);
        put_le32(out, r.count);
        for (std::size_t i = 0; i < r.count * kS; ++i) {
            // start_lsn * kS is the range's first byte in the image; bytes at or past the image
            // size become 0.
            std::size_t at = r.start_lsn * kS + i;
            out.push_back(at < image.size() ? image[at] : 0);
        }
    }
    return out;
}

struct Fixture {
    // dir comes first so image and parent, built from it, name paths in the temporary folder;
    // bytes is filled before the constructor body writes the image.
    testsupport::TempDir dir;
    std::string image = dir.file("disc.iso");
    std::string parent = dir.file("backups");
    Bytes bytes;
    explicit Fixture(std::size_t sectors, std::uint32_t seed = 1) : bytes(patterned(sectors * kS, seed)) {
        testsupport::write_file(image, bytes);
    }
};

}  // namespace

TEST(SectorBackup, WritesTheRangesManifestAndNote) {
    Fixture f(200);
    // The last range runs two sectors past the end of the image.
    const std::vector<BackupRange> ranges = {{10, 2}, {3, 1}, {199, 3}};
    // The last argument sets the fingerprint anchor: with 1 the sample starts at 1 * 2048 +
    // 131072, as checked below.
    auto made = create_backup(f.image, ranges, f.parent, 1);
    ASSERT_TRUE(made.ok()) << made.error().display();
    const auto folder = made->folder;

    // The folder is made directly inside the given parent.
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(f.parent));
    // The name is "backup_" plus the compact timestamp.
    EXPECT_TRUE(shaped(folder.filename().string(), "backup_########-######"))
        << folder.filename();
    EXPECT_EQ(testsupport::listing(folder), (std::vector<std::string>{"README.txt", "manifest.json", "sectors.bin"}));
    const Bytes payload = testsupport::read_file(folder / "sectors.bin");
    EXPECT_TRUE(testsupport::same_bytes(payload, expected_payload(f.bytes, ranges)));
    // check_backup_against compares the backup with the original image bytes and returns an empty
    // string when they agree.
    EXPECT_EQ(testsupport::check_backup_against(folder, f.bytes), "");

    // The manifest as jq reads it, and its hashes recomputed from the files.
    const std::string manifest_path = folder / "manifest.json";
    // keys_unsorted keeps the order as written, so the key order is fixed too.
    EXPECT_EQ(jq("keys_unsorted | join(\",\")", manifest_path),
              "iso_path,iso_size_before,timestamp,tool_version,kind,ranges,fingerprint,payload_hash,integrity");
    EXPECT_EQ(jq(".iso_path", manifest_path), f.image);
    EXPECT_EQ(jq(".iso_size_before", manifest_path), std::to_string(f.bytes.size()));
    EXPECT_EQ(jq(".tool_version + \" \" + .kind", manifest_path), "2.4.0 sectors");
    EXPECT_EQ(jq("[.ranges[] | \"\\(.start_lsn):\\(.count)\"] | join(\" \")", manifest_path), "10:2 3:1 199:3");
    // Offset 2048 + 131072 = 133120 and length 262144.
    EXPECT_EQ(jq(".fingerprint | \"\\(.offset) \\(.len)\"", manifest_path), std::to_string(kS + 131072) + " 262144");
    EXPECT_TRUE(shaped(jq(".timestamp", manifest_path), "####-##-##T##:##:##Z"));
    const std::string json = text_of(manifest_path);
    // The payload hash is FNV-1a 64 over the whole of sectors.bin, the count and range headers
    // included.
    EXPECT_EQ(literal_u64(json, "payload_hash"), testsupport::reference_fnv1a64(payload));
    const Bytes sample(f.bytes.begin() + kS + 131072, f.bytes.begin() + kS + 131072 + 262144);
    // This "hash" is the fingerprint's, over the 262144-byte sample at offset 133120.
    EXPECT_EQ(literal_u64(json, "hash"), testsupport::reference_fnv1a64(sample));
    // jq parses the number as a double; equality with the exact literal converted to double shows
    // the value is written as a plain JSON number.
    EXPECT_EQ(std::stod(jq(".payload_hash", manifest_path)), double(literal_u64(json, "payload_hash")));

    // What the caller gets is what is on disc.
    EXPECT_EQ(made->manifest.payload_hash, literal_u64(json, "payload_hash"));
    EXPECT_EQ(made->manifest.integrity, literal_u64(json, "integrity"));
    EXPECT_EQ(made->manifest.ranges, ranges);
    // Ranges cover sectors 3, 10 to 11 and 199 to 201; 201 lies past the image yet is still
    // covered.
    EXPECT_TRUE(made->covers(3) && made->covers(10) && made->covers(11) && made->covers(201));
    // The sector just outside each range is not covered.
    EXPECT_FALSE(made->covers(2) || made->covers(4) || made->covers(12) || made->covers(202));
    // The image is only read.
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(f.image), f.bytes));
}

// With no ranges, sectors.bin is only the 32-bit count 0.
TEST(SectorBackup, EmptyRangeListStillHashes) {
    Fixture f(4);
    // Anchor 0 gives no fingerprint, hence the null below.
    auto made = create_backup(f.image, {}, f.parent, 0);
    ASSERT_TRUE(made.ok()) << made.error().display();
    EXPECT_EQ(testsupport::read_file(made->folder / "sectors.bin"), (Bytes{0, 0, 0, 0}));
    const std::string json = text_of(made->folder / "manifest.json");
    EXPECT_NE(json.find("\"ranges\": [],"), std::string::npos) << json;
    EXPECT_NE(json.find("\"fingerprint\": null,"), std::string::npos) << json;
    // The payload hash is still computed, over those four zero bytes.
    EXPECT_EQ(literal_u64(json, "payload_hash"), testsupport::reference_fnv1a64({0, 0, 0, 0}));
    EXPECT_EQ(testsupport::check_backup_against(made->folder, f.bytes), "");
    EXPECT_FALSE(made->covers(0));
}

TEST(SectorBackup, RangeLengthLimit) {
    Fixture f(300);
    // 128 sectors is the largest range accepted.
    auto ok = create_backup(f.image, std::vector<BackupRange>{{5, 128}}, f.parent, 0);
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(testsupport::check_backup_against(ok->folder, f.bytes), "");

    // 129 sectors are refused before anything exists, the parent folder included.
    const std::string fresh = f.dir.file("fresh/parent");
    // The first range is valid and the second exceeds the limit, so the whole list is checked
    // before any folder is made.
    auto refused = create_backup(f.image, std::vector<BackupRange>{{0, 1}, {5, 129}}, fresh, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(sacd::render_error(refused.error()), "a backup range is too large to be restored - backup aborted.");
    // Not even the parent's parent is created.
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("fresh")));
}

TEST(SectorBackup, RangeWhollyPastTheEndIsZeros) {
    Fixture f(8);
    // Range {50,4} lies wholly beyond the 8-sector image, so its 4 sectors are all zeros in
    // sectors.bin.
    const std::vector<BackupRange> ranges = {{7, 1}, {50, 4}};
    auto made = create_backup(f.image, ranges, f.parent, 0);
    ASSERT_TRUE(made.ok()) << made.error().display();
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(made->folder / "sectors.bin"),
                                        expected_payload(f.bytes, ranges)));
    EXPECT_EQ(testsupport::check_backup_against(made->folder, f.bytes), "");
}

TEST(SectorBackup, FailuresBeforeAnyFolder) {
    Fixture f(4);
    // A missing image is reported as not found.
    auto missing = create_backup(f.dir.file("nothing.iso"), std::vector<BackupRange>{{0, 1}}, f.parent, 0);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(sacd::render_error(missing.error()), "The file could not be found - it may have been moved or deleted.");

    // A backup folder that is a file.
    testsupport::write_file(f.dir.file("plain"), {1});
    // The parent path is an existing file, so no folder can be made under it.
    auto on_file = create_backup(f.image, std::vector<BackupRange>{{0, 1}}, f.dir.file("plain"), 0);
    ASSERT_FALSE(on_file.ok());
    // The error is of the Io kind, and the file keeps its single byte.
    EXPECT_NE(std::get_if<sacd::SacdError::Io>(&on_file.error().value), nullptr);
    EXPECT_EQ(testsupport::read_file(f.dir.file("plain")), (Bytes{1}));
    // The usual parent is not created either.
    EXPECT_FALSE(std::filesystem::exists(f.parent));
}

TEST(UniqueDir, SuffixesInTurnUpTo999) {
    testsupport::TempDir dir;
    const std::string parent = dir.file("a/b");
    for (const char* expected : {"backup_x", "backup_x_2", "backup_x_3"}) {
        // The parent a/b does not exist yet; the first call creates it.
        auto made = create_unique_dir(parent, "backup_x");
        ASSERT_TRUE(made.ok()) << made.error().display();
        EXPECT_EQ(made->filename(), expected);
        EXPECT_TRUE(std::filesystem::is_directory(*made));
    }
    // Creates _4 to _999, so the bare name and every suffix up to 999 are taken.
    for (int i = 4; i <= 999; ++i) std::filesystem::create_directory(parent + "/backup_x_" + std::to_string(i));
    auto full = create_unique_dir(parent, "backup_x");
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(sacd::render_error(full.error()), "too many backups share one timestamp - clean up the backup folder");

    // A file in the way of a name counts as taken, a file as the parent is an error.
    testsupport::write_file(parent + "/backup_y", {});
    // A plain file named backup_y takes the name, so the folder gets _2.
    EXPECT_EQ(create_unique_dir(parent, "backup_y")->filename(), "backup_y_2");
    // A parent that is a file fails instead of being skipped.
    EXPECT_FALSE(create_unique_dir(parent + "/backup_y", "z").ok());
}

TEST(Timestamps, BothFormsAndTheEpochFloor) {
    struct Case {
        platform::UtcTime time;
        const char* compact;
        const char* iso;
    };
    // Nanoseconds are dropped, not rounded: 07:05:09.999999999 prints as 07:05:09; a time before
    // 1970 prints as the epoch.
    const Case cases[] = {
        {{2024, 2, 29, 7, 5, 9, 999999999}, "20240229-070509", "2024-02-29T07:05:09Z"},
        {{1970, 1, 1, 0, 0, 0, 0}, "19700101-000000", "1970-01-01T00:00:00Z"},
        {{1969, 12, 31, 23, 59, 59, 0}, "19700101-000000", "1970-01-01T00:00:00Z"},
        {{9999, 12, 31, 23, 59, 59, 0}, "99991231-235959", "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        // The compact form is date, dash, time with no separators; the ISO form adds them and a
        // trailing Z.
        EXPECT_EQ(timestamp_compact(c.time), c.compact);
        EXPECT_EQ(timestamp_iso(c.time), c.iso);
    }
}

TEST(Fingerprint, PresentOnlyForAFullVariedSample) {
    // Anchor 4: the sample is 256 KiB from 4 * 2048 + 128 KiB; the image must reach 384 KiB past the anchor.
    constexpr std::size_t kNeed = 4 * kS + 393216;
    struct Case {
        const char* name;
        std::uint32_t anchor;
        std::size_t size;
        int fill;  // -1: patterned bytes, else this byte everywhere
        bool present;
    };
    // kNeed is 8192 + 393216 = 401408 bytes: the sample starts at 139264, runs 262144 bytes and
    // ends exactly at the file end, so one byte less leaves it incomplete.
    const Case cases[] = {
        {"exactly long enough", 4, kNeed, -1, true},
        {"anchor 0", 0, kNeed, -1, false},
        {"one byte short", 4, kNeed - 1, -1, false},
        {"all zeros", 4, kNeed, 0, false},
        {"all 0xAA", 4, kNeed, 0xAA, false},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = c.fill < 0 ? patterned(c.size) : Bytes(c.size, static_cast<std::uint8_t>(c.fill));
        testsupport::write_file(dir.file("i.iso"), image);
        auto file = platform::File::open_read(dir.file("i.iso"));
        ASSERT_TRUE(file.ok());
        // No fingerprint comes back for anchor 0, a short file, or a sample of one repeated byte.
        auto fp = read_fingerprint(*file, c.anchor);
        ASSERT_EQ(fp.has_value(), c.present);
        if (!fp) continue;
        EXPECT_EQ(fp->offset, 4 * kS + 131072);
        EXPECT_EQ(fp->len, 262144u);
        // The file is exactly kNeed bytes, so from the sample's offset to the end is the sample
        // itself.
        EXPECT_EQ(fp->hash, testsupport::reference_fnv1a64(Bytes(image.begin() + 4 * kS + 131072, image.end())));
    }
    // A sample that differs in one byte only is not uniform.
    Bytes almost(kNeed, 0);
    // Index 401408 - 131073 = 270335 lies inside the sample, which spans 139264 to 401407, so this
    // one byte makes it non-uniform.
    almost[kNeed - 131073] = 1;
    testsupport::write_file(dir.file("i.iso"), almost);
    auto file = platform::File::open_read(dir.file("i.iso"));
    EXPECT_TRUE(read_fingerprint(*file, 4).has_value());
}

TEST(Integrity, EveryCoveredByteCounts) {
    const std::string path = "/discs/a.iso";
    // 0x01020304 has a different byte in each position, so each bit flip below changes a distinct
    // byte.
    const std::vector<BackupRange> ranges = {{510, 1}, {0x01020304, 7}};
    const std::optional<Fingerprint> fp = Fingerprint{1, 262144, 3};
    // The size of a one-range payload: 4-byte count, 8-byte range header, one sector.
    const Bytes payload = patterned(4 + 8 + kS);
    // base is the reference; each change below must give a different value.
    const auto base = manifest_integrity(path, 1000, ranges, fp, payload);

    for (std::size_t i = 0; i < payload.size(); ++i) {
        Bytes changed = payload;
        changed[i] ^= 0x01;
        // ASSERT stops at the first payload byte that makes no difference rather than reporting
        // thousands.
        ASSERT_NE(manifest_integrity(path, 1000, ranges, fp, changed), base) << "payload byte " << i;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        std::string changed = path;
        // Xor 0x20 changes the case of each letter and turns the slash and dot into other
        // characters.
        changed[i] ^= 0x20;
        EXPECT_NE(manifest_integrity(changed, 1000, ranges, fp, payload), base) << "path byte " << i;
    }
    for (int bit = 0; bit < 64; ++bit)
        EXPECT_NE(manifest_integrity(path, 1000 ^ (1ull << bit), ranges, fp, payload), base) << "size bit " << bit;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        for (int bit = 0; bit < 32; ++bit) {
            auto a = ranges, b = ranges;
            a[r].start_lsn ^= 1u << bit;
            b[r].count ^= 1u << bit;
            EXPECT_NE(manifest_integrity(path, 1000, a, fp, payload), base) << "range " << r << " start bit " << bit;
            EXPECT_NE(manifest_integrity(path, 1000, b, fp, payload), base) << "range " << r << " count bit " << bit;
        }
    }
    // Dropping the fingerprint, or changing its hash from 3 to 4, must also change the result.
    EXPECT_NE(manifest_integrity(path, 1000, ranges, std::nullopt, payload), base);
    EXPECT_NE(manifest_integrity(path, 1000, ranges, Fingerprint{1, 262144, 4}, payload), base);
    // A byte moved from the path into the payload is not the same input.
    Bytes shifted = payload;
    shifted.insert(shifted.begin(), static_cast<std::uint8_t>('o'));
    // Moving the final 'o' from the path to the front of the payload keeps the concatenated bytes
    // identical, so the fields must stay distinguishable in the hash, not just run together.
    EXPECT_NE(manifest_integrity("/discs/a.is", 1000, ranges, fp, shifted), base);
}

TEST(ManifestJson, ExactText) {
    Manifest m;
    // Backslashes and quotes must be escaped; the Cyrillic bytes are written as they are.
    m.iso_path = "D:\\SACD\\Диск \"1\".iso";
    // 2^64 - 1 and the other 64-bit values must come out as full decimal literals.
    m.iso_size_before = 18446744073709551615ull;
    m.timestamp = "2024-05-06T07:08:09Z";
    m.ranges = {{510, 1}, {4294967295u, 128}};
    // 2048 * 544 + 131072 = 1245184, the offset written below.
    m.fingerprint = Fingerprint{2048 * 544 + 131072, 262144, 12345678901234567890ull};
    m.payload_hash = 1;
    m.integrity = 18446744073709551557ull;
    // Two-space indent, one field per line, and no newline after the closing brace.
    EXPECT_EQ(*manifest_json(m),
              "{\n"
              "  \"iso_path\": \"D:\\\\SACD\\\\Диск \\\"1\\\".iso\",\n"
              "  \"iso_size_before\": 18446744073709551615,\n"
              "  \"timestamp\": \"2024-05-06T07:08:09Z\",\n"
              "  \"tool_version\": \"2.4.0\",\n"
              "  \"kind\": \"sectors\",\n"
              "  \"ranges\": [\n"
              "    {\n"
              "      \"start_lsn\": 510,\n"
              "      \"count\": 1\n"
              "    },\n"
              "    {\n"
              "      \"start_lsn\": 4294967295,\n"
              "      \"count\": 128\n"
              "    }\n"
              "  ],\n"
              "  \"fingerprint\": {\n"
              "    \"offset\": 1245184,\n"
              "    \"len\": 262144,\n"
              "    \"hash\": 12345678901234567890\n"
              "  },\n"
              "  \"payload_hash\": 1,\n"
              "  \"integrity\": 18446744073709551557\n"
              "}");

    Manifest full;
    full.iso_path = "a.iso";
    full.iso_size_before = 0;
    full.timestamp = "1970-01-01T00:00:00Z";
    // kind is left at its default in the first manifest, which writes "sectors"; a full-file
    // manifest writes an empty range list and null for fingerprint, payload hash and integrity.
    full.kind = BackupKind::FullFile;
    EXPECT_EQ(*manifest_json(full),
              "{\n"
              "  \"iso_path\": \"a.iso\",\n"
              "  \"iso_size_before\": 0,\n"
              "  \"timestamp\": \"1970-01-01T00:00:00Z\",\n"
              "  \"tool_version\": \"2.4.0\",\n"
              "  \"kind\": \"full_file\",\n"
              "  \"ranges\": [],\n"
              "  \"fingerprint\": null,\n"
              "  \"payload_hash\": null,\n"
              "  \"integrity\": null\n"
              "}");
}

TEST(ManifestJson, PathIsLossyUtf8) {
    // A path whose bytes are not UTF-8 is still written, with U+FFFD for the bad bytes.
    EXPECT_EQ(path_text(std::filesystem::path(std::string("/x/\xff\xfe" "a.iso"))), "/x/\xEF\xBF\xBD\xEF\xBF\xBD" "a.iso");
    Manifest m;
    // 0xC3 starts a two-byte sequence that '(' cannot continue; path_text replaces it, so the
    // manifest can be built.
    m.iso_path = path_text(std::filesystem::path(std::string("\xc3(")));
    EXPECT_TRUE(manifest_json(m).ok());
    // Text that never went through that conversion cannot be serialised, and says why.
    m.iso_path = "\xc3(";
    auto refused = manifest_json(m);
    ASSERT_FALSE(refused.ok());
    i18n::LANG = false;
    // rfind at position 0 is a prefix test.
    EXPECT_EQ(sacd::render_error(refused.error()).rfind("Could not build the backup manifest: ", 0), 0u);
    EXPECT_NE(sacd::render_error(refused.error()).find("UTF-8"), std::string::npos);
}

TEST(Readme, BothKindsLineByLine) {
    Manifest m;
    m.iso_path = "/music/disc.iso";
    m.iso_size_before = 4700000000;
    m.timestamp = "2024-05-06T07:08:09Z";
    // Every line ends in CR LF.
    const std::string common_head =
        "Created:     2024-05-06T07:08:09Z\r\n"
        "Tool:        2.4.0\r\n"
        "\r\n"
        "Source ISO:  /music/disc.iso\r\n"
        "Size:        4700000000 bytes\r\n"
        "\r\n";
    const std::string restore =
        "To restore: velmora-cli restore <this folder>\r\n"
        "(it checks the backup before it writes anything back).\r\n"
        "\r\n"
        "Files in this folder:\r\n"
        "  manifest.json  - machine-readable metadata (used by Restore)\r\n";
    // The underline is as long as the title: 16 '=' here, 28 for the full-file title.
    EXPECT_EQ(readme_text(m), "Velmora - backup\r\n"
                              "================\r\n" +
                                  common_head + restore +
                                  "  sectors.bin    - the original sector data\r\n"
                                  "  README.txt     - this file (human-readable summary)\r\n");
    // A full-file backup adds a line saying it is a full copy and lists original.iso instead of
    // sectors.bin.
    m.kind = BackupKind::FullFile;
    EXPECT_EQ(readme_text(m), "Velmora - backup (full file)\r\n"
                              "============================\r\n" +
                                  common_head +
                                  "This is a FULL copy of the original ISO (the edit grew the disc).\r\n" + restore +
                                  "  original.iso   - the complete original disc image\r\n"
                                  "  README.txt     - this file (human-readable summary)\r\n");
}

TEST(FullFileBackup, CopiesTheImage) {
    Fixture f(37);
    // No ranges or anchor are given; the whole image is copied.
    auto made = create_full_file_backup(f.image, f.parent);
    ASSERT_TRUE(made.ok()) << made.error().display();
    EXPECT_EQ(testsupport::listing(made->folder), (std::vector<std::string>{"README.txt", "manifest.json", "original.iso"}));
    EXPECT_EQ(testsupport::check_backup_against(made->folder, f.bytes), "");
    const std::string manifest = made->folder / "manifest.json";
    EXPECT_EQ(jq("\"\\(.kind) \\(.ranges | length) \\(.fingerprint) \\(.payload_hash) \\(.integrity)\"", manifest),
              "full_file 0 null null null");
    // 30 characters: the 28-character title and its CR LF.
    EXPECT_EQ(text_of(made->folder / "README.txt").substr(0, 30), "Velmora - backup (full file)\r\n");
    // A full copy covers every sector, even far beyond the image.
    EXPECT_TRUE(made->covers(0) && made->covers(1000000));

    auto missing = create_full_file_backup(f.dir.file("gone.iso"), f.parent);
    ASSERT_FALSE(missing.ok());
    // The failed second backup leaves no folder behind; only the first is there.
    EXPECT_EQ(testsupport::backup_folders(f.parent).size(), 1u);
}

TEST(SectorBackup, SecondBackupInTheSameSecondGetsASuffix) {
    Fixture f(4);
    // The names of the next few seconds are taken, so the backup lands on a suffix whichever of
    // those seconds it starts in.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Takes the names for now and the next four seconds, so whichever second the backup starts in,
    // its plain name is already taken.
    for (std::time_t t = now; t < now + 5; ++t) {
        std::tm tm{};
        // gmtime_r gives UTC fields, converted to UtcTime the way timestamp_compact expects.
        gmtime_r(&t, &tm);
        const platform::UtcTime u{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
        std::filesystem::create_directories(f.parent + "/backup_" + timestamp_compact(u));
    }
    auto first = create_backup(f.image, std::vector<BackupRange>{{0, 1}}, f.parent, 0);
    ASSERT_TRUE(first.ok()) << first.error().display();
    const std::string name = first->folder.filename().string();
    ASSERT_TRUE(shaped(name, "backup_########-######_2")) << name;
    auto second = create_backup(f.image, std::vector<BackupRange>{{0, 1}}, f.parent, 0);
    ASSERT_TRUE(second.ok()) << second.error().display();
    // The first 22 characters are "backup_" and the 15-character timestamp.
    const std::string next = second->folder.filename().string();
    // _3 in the same second; _2 if the clock moved on in between.
    if (next.substr(0, 22) == name.substr(0, 22))
        EXPECT_EQ(next, name.substr(0, 22) + "_3");
    else
        EXPECT_TRUE(shaped(next, "backup_########-######_2")) << next;
}

// The tests of faults rely on the backup checker to see damage; it must see it.
TEST(BackupCheck, SeesDamageAndRestores) {
    Fixture f(20);
    // 20 sectors, with ranges {2,3} and {9,1} saved.
    auto made = create_backup(f.image, std::vector<BackupRange>{{2, 3}, {9, 1}}, f.parent, 0);
    ASSERT_TRUE(made.ok()) << made.error().display();
    const auto folder = made->folder;
    const Bytes payload = testsupport::read_file(folder / "sectors.bin");
    const Bytes manifest = testsupport::read_file(folder / "manifest.json");
    const std::string json(manifest.begin(), manifest.end());

    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    const Damage damages[] = {
        {"payload byte", [&] { auto p = payload; p[4 + 8 + 100] ^= 1; testsupport::write_file(folder / "sectors.bin", p); }},
        {"payload cut", [&] { testsupport::write_file(folder / "sectors.bin", Bytes(payload.begin(), payload.end() - 1)); }},
        {"manifest cut", [&] { testsupport::write_file(folder / "manifest.json", Bytes(manifest.begin(), manifest.end() - 1)); }},
        {"range changed", [&] {
             auto j = json;
             // "\"count\": 3" is ten characters and occurs only in the {2,3} range; it becomes 2.
             j.replace(j.find("\"count\": 3"), 10, "\"count\": 2");
             testsupport::write_file(folder / "manifest.json", Bytes(j.begin(), j.end()));
         }},
        {"path changed", [&] {
             auto j = json;
             // "disc.iso" is eight characters; one letter of the recorded path changes.
             j.replace(j.find("disc.iso"), 8, "disk.iso");
             testsupport::write_file(folder / "manifest.json", Bytes(j.begin(), j.end()));
         }},
        {"note missing", [&] { std::filesystem::remove(folder / "README.txt"); }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        // The README is read before each damage because one damage deletes it.
        const Bytes readme = testsupport::read_file(folder / "README.txt");
        d.apply();
        // check_backup returns an empty string for a sound backup and a description otherwise.
        EXPECT_NE(testsupport::check_backup(folder), "");
        // All three files are written back so the next damage starts from an intact backup, which
        // the following check confirms.
        testsupport::write_file(folder / "sectors.bin", payload);
        testsupport::write_file(folder / "manifest.json", manifest);
        testsupport::write_file(folder / "README.txt", readme);
        EXPECT_EQ(testsupport::check_backup(folder), "");
    }
    // An image that differs in a saved sector is seen, and the restore puts it back.
    Bytes changed = f.bytes;
    // Byte 7 of sector 9 and the first byte of sector 3, both inside saved ranges.
    changed[9 * kS + 7] ^= 0xFF;
    changed[3 * kS] ^= 0xFF;
    EXPECT_NE(testsupport::check_backup_against(folder, changed), "");
    testsupport::write_file(f.image, changed);
    // A changed image whose changes all lie in saved sectors counts as restorable.
    EXPECT_EQ(testsupport::untouched_or_restorable(f.image, f.bytes, f.parent), "");
    Bytes outside = changed;
    outside[5 * kS] ^= 0xFF;  // a sector the backup does not hold
    testsupport::write_file(f.image, outside);
    // A change in a sector the backup does not hold cannot be undone, so this must report it.
    EXPECT_NE(testsupport::untouched_or_restorable(f.image, f.bytes, f.parent), "");
    testsupport::write_file(f.image, changed);
    // Restoring writes the saved sectors back, which gives the original bytes.
    testsupport::restore_backup(folder, f.image);
    EXPECT_TRUE(testsupport::same_bytes(testsupport::read_file(f.image), f.bytes));
}
