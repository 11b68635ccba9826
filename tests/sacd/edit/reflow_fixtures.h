// Builder images for the reflow and what every relaid disc must satisfy: each stored address
// agrees with where its regions fall.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/file.h"
#include "sacd/disc.h"
#include "sacd/edit/layout.h"
#include "tests/sacd/built_disc.h"

namespace reflowtest {

using namespace sacd;
using namespace sacd::edit;
using image_builder::AreaSpec;
using image_builder::ImageSpec;

constexpr std::uint64_t S = kSectorSize;

inline Bytes signed_list(const char* signature, std::size_t sectors) {
    Bytes b(sectors * S, 0);
    std::copy_n(signature, 8, b.begin());
    return b;
}

// An area whose Area TOC declares 20 sectors: the fixed lists (5), a 2-sector Track Text, a
// web link list (4) and a set of playlists (9) behind it; then padding outside the declared
// length, `pad1` sectors after TOC-1 and `pad2` after TOC-2.
inline AreaSpec roomy(AreaSpec a, std::uint32_t pad1, std::uint32_t pad2) {
    a.track_text_sectors = 2;
    a.weblink_list = signed_list("SACD_WLL", 4);
    a.playlists = signed_list("SACDPLAY", 9);
    a.padding_after_block = pad1;
    a.padding_after_toc2_block = pad2;
    return a;
}

// Two short tracks whose audio repeats its first frame (cheap to synthesise).
inline ImageSpec quick_spec() {
    ImageSpec spec = testsupport::short_spec(2);
    spec.areas[0].audio_period_frames = 1;
    return spec;
}

// A roomy stereo area, and optionally a plain multichannel area after it.
inline ImageSpec roomy_spec(std::uint32_t pad1, std::uint32_t pad2, bool two_areas) {
    ImageSpec spec = quick_spec();
    if (two_areas) spec.areas.push_back(testsupport::multichannel_of(spec.areas[0], 6));
    spec.areas[0] = roomy(spec.areas[0], pad1, pad2);
    return spec;
}

inline Bytes file_bytes(const std::string& path) {
    auto bytes = platform::read_whole_file(path);
    EXPECT_TRUE(bytes);
    return bytes ? std::move(bytes).value() : Bytes{};
}

template <class T>
inline auto* first(std::vector<Region>& list) {
    T* t = first_of<T>(std::span<Region>(list));
    return t ? &t->record : nullptr;
}
template <class T>
inline const auto* first(const std::vector<Region>& list) {
    const T* t = first_of<T>(std::span<const Region>(list));
    return t ? &t->record : nullptr;
}

inline MasterToc* master_copy(Disc& d, std::uint8_t copy) {
    auto i = region_at_lsn(d.regions, master_toc_lsn(copy));
    auto* t = i ? d.regions[*i].as<regions::MasterTocRecord>() : nullptr;
    return t ? &t->record : nullptr;
}

inline std::uint32_t track_text_sectors(const std::vector<Region>& list) {
    const TrackText* t = first<regions::TrackTextRecord>(list);
    return t ? t->block_len / S : 0;
}

inline std::uint64_t padding_sectors(const std::vector<Region>& list) {
    for (const Region& r : list)
        if (r.is_untyped(RangeKind::AreaTocPadding)) return r.size() / S;
    return 0;
}

// Every address the disc stores agrees with where its regions fall: the Master TOC's (all three
// copies), each Area TOC's (both copies) and each list pointer's; and the layout validates.
inline void expect_positions_agree(const Disc& d) {
    const Layout layout = compile_layout(d);
    EXPECT_EQ(validate_layout(layout.regions), std::vector<std::string>{});
    const std::vector<std::uint64_t> lsns = region_lsns(layout.regions);
    const MasterToc* m = d.master_toc();
    ASSERT_NE(m, nullptr);
    for (std::uint8_t copy : {1, 2}) {
        auto i = region_at_lsn(d.regions, master_toc_lsn(copy));
        ASSERT_TRUE(i);
        EXPECT_EQ(d.regions[*i].as<regions::MasterTocRecord>()->record, *m) << "copy " << int(copy);
    }
    for (std::size_t a = 0; a < d.areas.size(); ++a) {
        SCOPED_TRACE("area " + std::to_string(a));
        const AreaIndices& at = layout.areas[a];
        const AreaToc* toc1 = first<regions::AreaTocRecord>(d.areas[a].toc1);
        const AreaToc* toc2 = first<regions::AreaTocRecord>(d.areas[a].toc2);
        ASSERT_TRUE(toc1 && toc2);
        const bool mc = toc1->multichannel;
        EXPECT_EQ(mc ? m->multichannel_toc1_lsn : m->stereo_toc1_lsn, lsns[at.toc1]);
        EXPECT_EQ(mc ? m->multichannel_toc2_lsn : m->stereo_toc2_lsn, lsns[at.toc2]);
        EXPECT_EQ(mc ? m->multichannel_toc_length : m->stereo_toc_length, toc1->toc_length);
        for (auto [toc, begin, end] : {std::tuple{toc1, at.toc1, at.audio}, std::tuple{toc2, at.toc2, at.end}}) {
            EXPECT_EQ(toc->audio_lsn_start, lsns[at.audio]);
            EXPECT_EQ(toc->audio_lsn_end, lsns[at.audio] + layout.regions[at.audio].size() / S - 1);
            EXPECT_EQ(toc->toc_length, toc1->toc_length);
            auto names = [&, begin = begin, end = end](std::uint16_t ptr, std::string_view label) {
                if (ptr == 0) return;
                std::size_t j = begin;
                while (j < end && lsns[j] != lsns[begin] + ptr) ++j;
                ASSERT_LT(j, end) << "no region starts at pointer " << ptr;
                EXPECT_EQ(layout.regions[j].kind_label(), label) << "pointer " << ptr;
            };
            names(toc->track_text_ptr, "SACDTTxt (typed)");
            names(toc->list_ptr_b, "SACD_ACC");
            names(toc->track_weblink_list_ptr, "area TOC list");
            names(toc->set_of_playlists_ptr, "area TOC list");
        }
    }
}

// Track List 1's start addresses of an area; TOC-2's must be the same.
inline std::vector<std::uint32_t> track_starts(const DiscArea& a) {
    const Trl1* t1 = first<regions::Trl1Record>(a.toc1);
    const Trl1* t2 = first<regions::Trl1Record>(a.toc2);
    EXPECT_TRUE(t1 && t2);
    if (!t1 || !t2) return {};
    EXPECT_EQ(t1->start_lsns, t2->start_lsns);
    return t1->start_lsns;
}

inline std::vector<std::uint32_t> shifted(std::vector<std::uint32_t> v, std::uint32_t by) {
    for (auto& x : v) x += by;
    return v;
}

}  // namespace reflowtest
