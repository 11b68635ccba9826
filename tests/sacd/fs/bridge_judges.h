// Independent programs as judges of a bridge image: pycdlib (ISO 9660 and UDF views), 7-Zip
// (both), isoinfo and xorriso (ISO 9660) must list the same files with the same sizes as our own
// readers and extract exactly the bytes of the sectors each file covers; an ECMA-167 checker
// written for the tests verifies every UDF tag.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/output_check.h"
#include "sacd/fs/udf.h"
#include "tests/sacd/fs/bridge_fixtures.h"
#include "tests/support/process.h"
#include "tests/support/same_bytes.h"

namespace bridgetest {

using sacd::ByteSource;
using testsupport::run_process;

using Files = std::map<std::string, Bytes>;  // path -> content
using Sizes = std::map<std::string, std::uint64_t>;

inline const std::string kPython = "/usr/bin/python3";  // Debian's, which has pycdlib
// Directory holding the helper scripts the judges run (pycdlib_judge.py, ecma167_check.py), built
// from the VELMORA_SOURCE_DIR definition.
inline const std::string kScripts = std::string(VELMORA_SOURCE_DIR) + "/tests/sacd/fs/";

// Concatenates each file's extents in order, each taken as `len` bytes (not sectors) from byte
// lsn*S. For example, extents (510, 4096) and (520, 100) give 4196 bytes. The LSN is widened to 64
// bits before the multiply so large LSNs do not wrap. A path listed twice gets its extents
// appended to the same entry.
inline Files contents(const Bytes& image, const std::vector<sacd::fs::FsFile>& files) {
    Files out;
    for (const auto& f : files) {
        Bytes& bytes = out[f.path];
        for (const auto& [lsn, len] : f.extents)
            bytes.insert(bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{lsn} * S),
                         image.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{lsn} * S + len));
    }
    return out;
}

// Reduces contents to byte counts, which is all the external listings report.
inline Sizes sizes_of(const Files& files) {
    Sizes out;
    for (const auto& [path, bytes] : files) out[path] = bytes.size();
    return out;
}

// Our readers' two views of an image.
struct OurView {
    // Each maps a path to the concatenated bytes of its extents as read from that tree.
    Files iso, udf;
};

// Reads the image through the library's own PVD, ISO 9660 and UDF readers. A tree that fails to
// read is reported as a non-fatal failure and left empty, so later comparisons also show the gap.
inline OurView our_view(const Bytes& image) {
    ByteSource source = sacd::ByteSource::memory(image);
    OurView v;
    auto pvd = sacd::fs::Pvd::parse(source);
    EXPECT_TRUE(pvd);
    auto iso = sacd::fs::iso9660_files(source, *pvd);
    EXPECT_TRUE(iso) << (iso ? "" : iso.error().display());
    auto udf = sacd::fs::udf_files(source);
    EXPECT_TRUE(udf) << (udf ? "" : udf.error().display());
    if (iso) v.iso = contents(image, *iso);
    if (udf) v.udf = contents(image, *udf);
    return v;
}

// `want` paths begin with "/", so `root` is a directory given without a trailing slash. The ASSERT
// leaves this function at the first missing file, skipping the rest.
inline void expect_extracted(const Files& want, const std::string& root, const char* judge) {
    for (const auto& [path, bytes] : want) {
        SCOPED_TRACE(std::string(judge) + " " + path);
        auto got = platform::read_whole_file(root + path);
        ASSERT_TRUE(got) << "not extracted";
        EXPECT_TRUE(testsupport::same_bytes(*got, bytes));
    }
}

// The script prints one "view path size" line per file and extracts into out/iso and out/udf. The
// parse loop stops at the first line that is not three such fields. A view the script never names
// compares as an empty map.
inline void judge_pycdlib(const std::string& image, const OurView& ours, const testsupport::TempDir& dir) {
    const std::string out = dir.file("pycdlib");
    auto r = run_process(kPython, {kScripts + "pycdlib_judge.py", image, out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, Sizes> listed;
    std::istringstream lines(r.out);
    std::string view, path;
    std::uint64_t size;
    while (lines >> view >> path >> size) listed[view][path] = size;
    EXPECT_EQ(listed["iso"], sizes_of(ours.iso));
    EXPECT_EQ(listed["udf"], sizes_of(ours.udf));
    expect_extracted(ours.iso, out + "/iso", "pycdlib ISO 9660");
    expect_extracted(ours.udf, out + "/udf", "pycdlib UDF");
}

// `7z l -slt` prints one block per entry with "Path = ", "Folder = +" for directories and "Size =
// ". `-t` forces the iso or udf parser.
inline void judge_7z(const std::string& image, const Files& want, const char* type, const testsupport::TempDir& dir) {
    auto r = run_process("/usr/bin/7z", {"l", "-slt", std::string("-t") + type, image});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Sizes listed;
    std::istringstream lines(r.out);
    std::string line, path;
    bool folder = false;
    while (std::getline(lines, line)) {
        // A Path line opens a new entry, so it also clears the folder flag from the previous one.
        // substr(7) drops the prefix and a "/" is added so keys match our "/AUDIO/..." paths.
        if (line.rfind("Path = ", 0) == 0) path = "/" + line.substr(7), folder = false;
        else if (line == "Folder = +") folder = true;
        else if (line.rfind("Size = ", 0) == 0 && !folder && path != "/" + image.substr(image.rfind('/') + 1))
            listed[path] = std::stoull(line.substr(7));
    }
    // Sizes are checked before extraction, so a listing mismatch is reported even if extraction
    // then fails.
    EXPECT_EQ(listed, sizes_of(want)) << type;
    const std::string out = dir.file(std::string("7z-") + type);
    auto x = run_process("/usr/bin/7z", {"x", "-y", std::string("-t") + type, "-o" + out, image});
    ASSERT_EQ(x.status, 0) << x.out << x.err;
    expect_extracted(want, out, type);
}

inline void judge_isoinfo(const std::string& image, const Files& want) {
    auto r = run_process("/usr/bin/isoinfo", {"-l", "-i", image});
    ASSERT_EQ(r.status, 0) << r.err;
    // "Directory listing of /AUDIO/" heads each directory; a file line's size is its fifth field
    // and its name ("NAME;1") the last. Records of a multi-extent file follow each other and add up.
    Sizes listed;
    std::istringstream lines(r.out);
    std::string line, dir_path;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            // 21 is the length of "Directory listing of ". The path keeps its trailing "/", so the
            // file name is appended directly.
            dir_path = line.substr(21);
            continue;
        }
        // Only lines whose permission string starts with '-' are regular files; directory lines
        // and blank lines are skipped.
        if (line.empty() || line[0] != '-') continue;
        std::istringstream fields(line);
        std::string field, size, name;
        for (int i = 0; i < 4; ++i) fields >> field;
        fields >> size;
        while (fields >> field) name = field;
        // Strips the ";1" version. With no ';', rfind gives npos and the whole name is kept.
        name = name.substr(0, name.rfind(';'));
        listed[dir_path + name] += std::stoull(size);
    }
    EXPECT_EQ(listed, sizes_of(want));
    for (const auto& [path, bytes] : want) {
        SCOPED_TRACE("isoinfo " + path);
        // isoinfo needs the versioned ISO name. The file comes back on stdout and is compared byte
        // for byte.
        auto x = run_process("/usr/bin/isoinfo", {"-i", image, "-x", path + ";1"});
        ASSERT_EQ(x.status, 0) << x.err;
        EXPECT_TRUE(testsupport::same_bytes(Bytes(x.out.begin(), x.out.end()), bytes));
    }
}

inline void judge_xorriso(const std::string& image, const Files& want, const testsupport::TempDir& dir) {
    auto r = run_process("/usr/bin/xorriso", {"-indev", image, "-find", "/", "-type", "f", "-exec", "lsdl", "--"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "-r-xr-xr-x    1 0        0         7211008 May 17  2024 '/AUDIO/MULTICH.DAT'"
    Sizes listed;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '-') continue;
        std::istringstream fields(line);
        std::string skip, size;
        // Skips permissions, link count, owner and group; the fifth field is the size.
        for (int i = 0; i < 4; ++i) fields >> skip;
        fields >> size;
        // The path is taken between the first and last single quote, so spaces inside it survive.
        const std::size_t open = line.find('\'');
        listed[line.substr(open + 1, line.rfind('\'') - open - 1)] = std::stoull(size);
    }
    EXPECT_EQ(listed, sizes_of(want));
    const std::string out = dir.file("xorriso");
    // "-osirrox on" permits copying out to disk. The whole tree is extracted under `out`.
    auto x = run_process("/usr/bin/xorriso", {"-osirrox", "on", "-indev", image, "-extract", "/", out});
    ASSERT_EQ(x.status, 0) << x.err;
    expect_extracted(want, out, "xorriso");
}

inline void judge_ecma167(const std::string& image) {
    auto r = run_process(kPython, {kScripts + "ecma167_check.py", image});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // rfind at position 0 is a starts-with test: the checker must both exit 0 and report "verified
    // ...".
    EXPECT_EQ(r.out.rfind("verified ", 0), 0u) << r.out;
}

// Every judge on one image, which our own readers must read; `expected` is what the builder placed
// (path, first sector, length). pycdlib (1.12) shares one data record between a file's ISO 9660
// and UDF entries, sized from the first ISO 9660 extent, so it cannot judge multi-extent files.
inline void judge_all(const std::string& image, const std::vector<image_builder::BridgeFile>& expected, bool multi_extent) {
    auto bytes = platform::read_whole_file(image);
    ASSERT_TRUE(bytes);
    const OurView ours = our_view(*bytes);
    // Without this, an image whose ISO tree reads as empty would pass every comparison below
    // vacuously.
    ASSERT_FALSE(ours.iso.empty());
    // Both trees must name the same paths with the same sizes.
    EXPECT_EQ(sizes_of(ours.iso), sizes_of(ours.udf));
    for (const auto& f : expected) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(ours.iso.count(f.path));
        // The builder's placement is one contiguous run from first_lsn. Our readers' concatenated
        // extents must equal it, so a multi-extent file's extents must follow each other.
        const Bytes want(bytes->begin() + static_cast<std::ptrdiff_t>(std::uint64_t{f.first_lsn} * S),
                         bytes->begin() + static_cast<std::ptrdiff_t>(std::uint64_t{f.first_lsn} * S + f.bytes));
        EXPECT_TRUE(testsupport::same_bytes(ours.iso.at(f.path), want));
        EXPECT_TRUE(testsupport::same_bytes(ours.udf.at(f.path), want));
    }
    // One temporary directory serves all judges; each one extracts into its own named
    // subdirectory.
    testsupport::TempDir dir;
    if (!multi_extent) judge_pycdlib(image, ours, dir);
    judge_7z(image, ours.iso, "iso", dir);
    judge_7z(image, ours.udf, "udf", dir);
    // isoinfo and xorriso read only ISO 9660, so they are judged against that view alone.
    judge_isoinfo(image, ours.iso);
    judge_xorriso(image, ours.iso, dir);
    judge_ecma167(image);
    ByteSource source = sacd::ByteSource::memory(*bytes);
    // Last, the library's own output check runs on the same bytes.
    auto check = sacd::fs::verify_transformed_output(source);
    EXPECT_TRUE(check) << check.error().display();
}

}  // namespace bridgetest
