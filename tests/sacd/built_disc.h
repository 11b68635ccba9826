// A builder image in a folder of its own, and its import, for the tests of the disc model and
// of the layout built on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

#include "sacd/disc.h"
#include "tests/support/process.h"
#include "tools/image_builder/image_builder.h"

namespace testsupport {

// Small builder images: a few frames per track.
inline image_builder::ImageSpec short_spec(std::size_t tracks = 2) { return image_builder::sample_spec(tracks, 20); }

inline image_builder::AreaSpec multichannel_of(image_builder::AreaSpec a, std::uint8_t channels) {
    a.multichannel = true;
    a.channel_count = channels;
    a.frame_format = 0;
    return a;
}

// Two areas in two text channels, with an Access List, web links and playlists, padding in the
// blocks, a gap after the audio, a gap before the first area and a tail.
inline image_builder::ImageSpec two_area_spec() {
    image_builder::ImageSpec spec = short_spec(2);
    spec.text_channels = {image_builder::TextChannelSpec{"en", sacd::CharSet::Value::Iso646},
                          image_builder::TextChannelSpec{"ja", sacd::CharSet::Value::RisShiftJis}};
    spec.master_texts.resize(2);
    spec.master_texts[1][sacd::MasterField::AlbumTitle] = "港の灯り";
    for (auto& t : spec.areas[0].tracks) t.texts.resize(2), t.texts[1][sacd::TrackField::Title] = "潮見表";
    spec.gap_before_first_area = 3;
    spec.tail_sectors = 7;
    image_builder::AreaSpec& stereo = spec.areas[0];
    stereo.access_list = true;
    stereo.weblink_list = image_builder::Bytes(100, 0);
    std::copy_n("SACD_WLL", 8, stereo.weblink_list->begin());
    stereo.toc_padding_sectors = 2;
    stereo.gap_after_audio = 4;
    image_builder::AreaSpec mch = multichannel_of(stereo, 6);
    mch.access_list = false;
    mch.weblink_list.reset();
    mch.playlists = image_builder::Bytes(16, 0);
    std::copy_n("SACDPLAY", 8, mch.playlists->begin());
    mch.gap_after_audio = 0;
    spec.areas.push_back(mch);
    return spec;
}

struct BuiltDisc {
    TempDir dir;
    std::string path;
    image_builder::BuiltImage image;
};

inline std::unique_ptr<BuiltDisc> build_disc(const image_builder::ImageSpec& spec) {
    auto b = std::make_unique<BuiltDisc>();
    b->path = b->dir.file("disc.iso");
    auto r = image_builder::build_image(spec, b->path);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (r.ok()) b->image = *r;
    return b;
}

inline sacd::Disc import_ok(const std::string& path) {
    auto d = sacd::import_iso(path);
    EXPECT_TRUE(d.ok());
    return d.ok() ? std::move(d).value() : sacd::Disc{};
}

// Overwrites bytes of an image file in place, to damage one structure.
inline void patch(const std::string& path, std::uint64_t offset, std::initializer_list<std::uint8_t> bytes) {
    auto file = platform::File::open_read_write(path);
    ASSERT_TRUE(file.ok());
    const std::vector<std::uint8_t> v(bytes);
    ASSERT_TRUE(file->write_all_at(offset, v.data(), v.size()).ok());
}

}  // namespace testsupport
