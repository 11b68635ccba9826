// A builder image, its bytes before any write and a backup folder beside it, for the write-back
// tests; and what a test reads back from an image and a backup.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sacd/disc.h"
#include "tests/sacd/built_disc.h"
#include "tests/support/audio_files.h"
#include "tests/support/backup_check.h"

namespace testsupport {

struct WritebackScene {
    std::unique_ptr<BuiltDisc> built;
    std::string image;
    std::string parent;
    Bytes original;
    sacd::Disc before;

    explicit WritebackScene(const image_builder::ImageSpec& spec)
        : built(build_disc(spec)), image(built->path), parent(built->dir.file("backups")),
          original(read_file(image)), before(import_ok(image)) {}

    Bytes now() const { return read_file(image); }
    // Files beside the image other than the image itself and the backup folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(built->dir.path()))
            if (e.path() != image && e.path() != parent) names.push_back(e.path().filename().string());
        return names;
    }
};

// The sectors (LSNs) where two images of the same length differ.
inline std::vector<std::uint64_t> differing_sectors(const Bytes& a, const Bytes& b) {
    std::vector<std::uint64_t> lsns;
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t at = 0; at < std::min(a.size(), b.size()); at += 2048)
        if (!std::equal(a.begin() + at, a.begin() + std::min(at + 2048, a.size()), b.begin() + at))
            lsns.push_back(at / 2048);
    return lsns;
}

// The (start, count) ranges a backup's manifest lists.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> manifest_ranges(const std::string& folder) {
    const Bytes bytes = read_file(folder + "/manifest.json");
    const auto m = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& r : m["ranges"])
        out.emplace_back(r["start_lsn"].get<std::uint64_t>(), r["count"].get<std::uint64_t>());
    return out;
}

inline std::string album_title(const sacd::Disc& disc) {
    const sacd::MasterText* text = disc.master_text(0);
    if (!text) return "<no master text>";
    const auto read = text->read_field_decoded(sacd::MasterField::AlbumTitle, sacd::CharSet::Value::Iso646);
    const std::string* t = read.clean_text();
    return t ? *t : "<not clean text>";
}

inline std::string track_title(const sacd::Disc& disc, std::size_t area, std::size_t track) {
    const sacd::TrackText* tt = disc.areas.at(area).track_text();
    if (!tt) return "<no track text>";
    return tt->read_entry_field_decoded(0, track, sacd::TrackField::Title, sacd::CharSet::Value::Iso646).text;
}

// The bytes of `count` sectors from `lsn`.
inline Bytes sectors(const Bytes& image, std::uint64_t lsn, std::uint64_t count) {
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(lsn * 2048),
                 image.begin() + static_cast<std::ptrdiff_t>((lsn + count) * 2048));
}

}  // namespace testsupport
