// Edits made by hand on a disc model, through the records and the mirror operations, for the
// write-back tests, their driver program and the benchmark. Each returns an empty text on
// success, otherwise what failed. Texts are ASCII (the builder's default channel is ISO 646).
#pragma once

#include <string>

#include "sacd/disc.h"
#include "sacd/edit/mirrors.h"

namespace handedit {

inline std::string failed(const sacd::EditError& e) { return e.message(); }

// The album title of text channel 0, then its two mirror copies.
inline std::string set_album_title(sacd::Disc& disc, const std::string& title) {
    auto i = sacd::region_at_lsn(disc.regions, sacd::kMasterTextLsn);
    auto* text = i ? disc.regions[*i].as<sacd::regions::MasterTextRecord>() : nullptr;
    if (!text) return "no typed Master Text at LSN 511";
    if (auto r = text->record.set_field(sacd::MasterField::AlbumTitle, title, sacd::CharSet::Value::Iso646); !r)
        return failed(r.error());
    if (auto r = sacd::edit::sync_master_text_channel_from_primary(disc, 0); !r) return failed(r.error());
    return {};
}

// Both catalog numbers of the primary Master TOC, then its two copies.
inline std::string set_catalog_numbers(sacd::Disc& disc, const std::string& album, const std::string& disc_number) {
    auto i = sacd::region_at_lsn(disc.regions, sacd::kMasterTocLsn);
    auto* toc = i ? disc.regions[*i].as<sacd::regions::MasterTocRecord>() : nullptr;
    if (!toc) return "no typed Master TOC at LSN 510";
    if (auto r = toc->record.set_album_catalog_number(album); !r) return failed(r.error());
    if (auto r = toc->record.set_disc_catalog_number(disc_number); !r) return failed(r.error());
    if (auto r = sacd::edit::sync_master_toc_mirrors_from_primary(disc); !r) return failed(r.error());
    return {};
}

// The title of a track (from 0) in channel 0 of an area's TOC-1 Track Text, then the TOC-2 copy.
inline std::string set_track_title(sacd::Disc& disc, std::size_t area, std::size_t track, const std::string& title) {
    auto* tt = sacd::first_of<sacd::regions::TrackTextRecord>(std::span<sacd::Region>(disc.areas.at(area).toc1));
    if (!tt) return "no typed Track Text in TOC-1";
    const sacd::TrackEntry* old = tt->record.entry(0, track);
    sacd::TrackEntry entry = old ? *old : sacd::TrackEntry{};
    const sacd::TrackItem item{sacd::track_field_code(sacd::TrackField::Title), 0x20,
                               sacd::Bytes(title.begin(), title.end())};
    bool replaced = false;
    for (auto& it : entry.items)
        if (it.type == item.type && !replaced) it = item, replaced = true;
    if (!replaced) entry.items.push_back(item);
    if (auto r = tt->record.replace_entry(0, track, entry); !r) return failed(r.error());
    if (auto r = sacd::edit::sync_toc_2_track_text_from_primary(disc, area); !r) return failed(r.error());
    return {};
}

// A relocation of a one-area disc: its Track Text grows by one sector in both copies, so the
// audio, TOC-2 and whatever follows move towards the end and the image grows by two sectors;
// every stored position follows (Area TOC length and audio bounds, track starts, the Master
// TOC's TOC-2 address and TOC length). The first track gets `title`.
inline std::string grow_one_area(sacd::Disc& disc, const std::string& title) {
    using namespace sacd;
    if (disc.areas.size() != 1) return "the disc must have exactly one area";
    DiscArea& area = disc.areas[0];
    auto* tt = first_of<regions::TrackTextRecord>(std::span<Region>(area.toc1));
    auto* toc = first_of<regions::AreaTocRecord>(std::span<Region>(area.toc1));
    if (!tt || !toc) return "no typed Track Text or Area TOC in TOC-1";
    auto* tt2 = first_of<regions::TrackTextRecord>(std::span<Region>(area.toc2));
    if (!tt2) return "no typed Track Text in TOC-2";
    if (auto r = tt->record.grow_to(tt->record.block_len + kSectorSize); !r) return failed(r.error());
    if (auto r = tt2->record.grow_to(tt2->record.block_len + kSectorSize); !r) return failed(r.error());
    if (auto e = set_track_title(disc, 0, 0, title); !e.empty()) return e;
    toc->record.toc_length += 1;
    toc->record.audio_lsn_start += 1;
    toc->record.audio_lsn_end += 1;
    if (auto r = edit::sync_toc_2_area_toc_from_primary(disc, 0); !r) return failed(r.error());
    for (auto* block : {&area.toc1, &area.toc2})
        for (Region& r : *block)
            if (auto* trl1 = r.as<regions::Trl1Record>())
                for (auto& lsn : trl1->record.start_lsns) lsn += 1;
    auto i = region_at_lsn(disc.regions, kMasterTocLsn);
    auto* mtoc = i ? disc.regions[*i].as<regions::MasterTocRecord>() : nullptr;
    if (!mtoc) return "no typed Master TOC at LSN 510";
    if (mtoc->record.stereo_toc1_lsn != 0) {
        mtoc->record.stereo_toc2_lsn += 1;
        mtoc->record.stereo_toc_length += 1;
    } else {
        mtoc->record.multichannel_toc2_lsn += 1;
        mtoc->record.multichannel_toc_length += 1;
    }
    if (auto r = edit::sync_master_toc_mirrors_from_primary(disc); !r) return failed(r.error());
    return {};
}

}  // namespace handedit
