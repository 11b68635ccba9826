// Shared by the edit engine's tests: builder images with text in several channels, what a
// model's layout holds region by region, which regions an edit changed, the image a model
// stands for read back through import, and the mirror check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sacd/disc.h"
#include "sacd/edit/apply.h"
#include "sacd/edit/layout.h"
#include "sacd/edit/region_content.h"
#include "tests/sacd/built_disc.h"

namespace edittest {

using sacd::Bytes;
using sacd::Disc;
using image_builder::ImageSpec;
using image_builder::TextChannelSpec;

// Two areas (stereo with an Access List, so its Track Text starts at sector 37; five-channel
// with a playlist list) in two channels: English in ISO 646 and Japanese in Shift_JIS, both with
// album and track texts. The Track Text tables have room for two more channels.
inline ImageSpec rich_spec() {
    ImageSpec spec = testsupport::two_area_spec();
    spec.areas[1].tracks.resize(2);
    for (auto& area : spec.areas) area.track_text_entries_at = 64;
    spec.master_texts[1][sacd::MasterField::AlbumArtist] = "ヴェルモラ四重奏団";
    spec.areas[1].tracks[0].texts[1][sacd::TrackField::Performer] = "ヴェルモラ";
    return spec;
}

// A built image and its import.
struct Fixture {
    std::unique_ptr<testsupport::BuiltDisc> built;
    Disc disc;
};

inline Fixture fixture(const ImageSpec& spec) {
    Fixture f;
    f.built = testsupport::build_disc(spec);
    f.disc = testsupport::import_ok(f.built->path);
    EXPECT_FALSE(f.disc.is_not_recognised()) << f.disc.not_recognised_reason();
    return f;
}

// A region's content as the layout writes it.
struct Content {
    Bytes held;
    std::optional<sacd::SourceRange> from_source;
    bool emit_failed = false;
    friend bool operator==(const Content&, const Content&) = default;
};

inline std::vector<Content> contents(const Disc& disc) {
    std::vector<Content> out;
    for (const sacd::Region& r : sacd::edit::compile_layout(disc).regions) {
        auto c = sacd::edit::region_content(r);
        out.push_back(c ? Content{c->held, c->from_source, false} : Content{{}, std::nullopt, true});
    }
    return out;
}

// The LSNs of the regions whose content differs between two models of the same shape.
inline std::vector<std::uint64_t> changed_lsns(const Disc& before, const Disc& after) {
    const auto a = contents(before), b = contents(after);
    const auto layout = sacd::edit::compile_layout(after);
    EXPECT_EQ(a.size(), b.size()) << "the layout's shape changed";
    const auto lsns = sacd::edit::region_lsns(layout.regions);
    std::vector<std::uint64_t> changed;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!(a[i] == b[i])) changed.push_back(lsns[i]);
    return changed;
}

// The whole image a model stands for: each region's held bytes, then its range of the source.
inline Bytes image_bytes(const Disc& disc) {
    auto source = platform::read_whole_file(disc.source_path);
    EXPECT_TRUE(source.ok());
    Bytes out;
    for (const Content& c : contents(disc)) {
        EXPECT_FALSE(c.emit_failed);
        out.insert(out.end(), c.held.begin(), c.held.end());
        if (c.from_source && source.ok() && c.from_source->offset + c.from_source->length <= source->size())
            out.insert(out.end(), source->begin() + static_cast<std::ptrdiff_t>(c.from_source->offset),
                       source->begin() + static_cast<std::ptrdiff_t>(c.from_source->offset + c.from_source->length));
    }
    return out;
}

// The model written out as an image beside its source and imported again: what a reader of
// the edited image finds, through the records.
inline Disc reimport(const Disc& disc, const std::string& name = "reimported.iso") {
    const std::string path = disc.source_path + "." + name;
    const Bytes bytes = image_bytes(disc);
    EXPECT_TRUE(platform::write_whole_file(path, bytes.data(), bytes.size()).ok());
    return testsupport::import_ok(path);
}

// Every mirror equals its primary: the Master TOC copies, the Master Text copies of every
// slot, and each area's TOC-2 Area TOC, Track Text and ISRC and genre list.
inline void expect_mirrors_equal(const Disc& disc) {
    const sacd::MasterToc* toc = disc.master_toc();
    ASSERT_NE(toc, nullptr);
    for (std::uint8_t copy = 1; copy < 3; ++copy) {
        auto i = sacd::region_at_lsn(disc.regions, sacd::master_toc_lsn(copy));
        ASSERT_TRUE(i.has_value());
        auto* mirror = disc.regions[*i].as<sacd::regions::MasterTocRecord>();
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(mirror->record, *toc) << "Master TOC copy " << int(copy);
    }
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
        const sacd::MasterText* primary = disc.master_text_copy(slot, 0);
        if (!primary) continue;
        for (std::uint8_t copy = 1; copy < 3; ++copy) {
            const sacd::MasterText* mirror = disc.master_text_copy(slot, copy);
            ASSERT_NE(mirror, nullptr);
            EXPECT_EQ(mirror->emit().value(), primary->emit().value()) << "slot " << int(slot) << " copy " << int(copy);
        }
    }
    for (std::size_t a = 0; a < disc.areas.size(); ++a) {
        auto check = [&](auto tag) {
            using W = decltype(tag);
            auto* one = sacd::first_of<W>(std::span<const sacd::Region>(disc.areas[a].toc1));
            auto* two = sacd::first_of<W>(std::span<const sacd::Region>(disc.areas[a].toc2));
            ASSERT_EQ(one == nullptr, two == nullptr) << "area " << a;
            if (one) {
                EXPECT_EQ(one->record, two->record) << "area " << a;
            }
        };
        check(sacd::regions::AreaTocRecord{});
        check(sacd::regions::TrackTextRecord{});
        check(sacd::regions::IglRecord{});
    }
}

inline void expect_valid(const Disc& disc) {
    const auto issues = sacd::edit::validate_layout(sacd::edit::compile_layout(disc).regions);
    EXPECT_TRUE(issues.empty()) << issues.size() << " issue(s), first: " << (issues.empty() ? "" : issues[0]);
}

// Applies an edit that must succeed.
inline void apply_ok(Disc& disc, const sacd::edit::MetadataEdit& edit, sacd::edit::ApplyNotes* notes = nullptr) {
    auto r = sacd::edit::apply_in_place(disc, edit, notes);
    ASSERT_TRUE(r.ok()) << edit.kind_name() << ": " << r.error().message();
}

// Applies an edit that must fail and leave the model as it was; returns the error.
inline sacd::EditError apply_fails(Disc& disc, const sacd::edit::MetadataEdit& edit) {
    const auto before = contents(disc);
    auto r = sacd::edit::apply_in_place(disc, edit);
    EXPECT_FALSE(r.ok()) << edit.kind_name() << " succeeded";
    EXPECT_TRUE(contents(disc) == before) << edit.kind_name() << " changed the model although it failed";
    return r.ok() ? sacd::EditError(sacd::edit_errors::Sacd{"no error"}) : std::move(r).error();
}

// The readable text of a Master Text field of the primary copy.
inline std::string master_field(const Disc& disc, std::uint8_t channel, sacd::MasterField field) {
    const sacd::MasterText* text = disc.master_text(channel);
    if (!text) return "<no record>";
    auto charset = disc.master_toc()->text_channel(channel)->charset();
    auto read = text->read_field_decoded(field, charset);
    return read.any_text() ? *read.any_text() : "<absent>";
}

inline std::string track_field(const Disc& disc, std::size_t area, std::size_t track, std::size_t channel,
                               sacd::TrackField field) {
    const sacd::TrackText* text = disc.areas[area].track_text();
    if (!text || channel >= text->charsets.size()) return "<no record>";
    auto read = text->read_entry_field_decoded(channel, track - 1, field, text->charsets[channel]);
    return read.kind == sacd::TrackFieldText::Kind::Absent ? "<absent>" : read.text;
}

}  // namespace edittest
