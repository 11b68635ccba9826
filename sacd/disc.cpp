#include "sacd/disc.h"

namespace sacd {

namespace {

template <class T>
const T* disc_level(const Disc& disc, std::uint64_t lsn) {
    auto i = region_at_lsn(disc.regions, lsn);
    return i ? disc.regions[*i].as<T>() : nullptr;
}

}  // namespace

const AreaToc* DiscArea::area_toc() const {
    auto* r = first_of<regions::AreaTocRecord>(toc1);
    return r ? &r->record : nullptr;
}

const Trl1* DiscArea::trl1() const {
    auto* r = first_of<regions::Trl1Record>(toc1);
    return r ? &r->record : nullptr;
}

const Trl2* DiscArea::trl2() const {
    auto* r = first_of<regions::Trl2Record>(toc1);
    return r ? &r->record : nullptr;
}

const IsrcGenreList* DiscArea::isrc_genre_list() const {
    auto* r = first_of<regions::IglRecord>(toc1);
    return r ? &r->record : nullptr;
}

const TrackText* DiscArea::track_text() const {
    auto* r = first_of<regions::TrackTextRecord>(toc1);
    return r ? &r->record : nullptr;
}

bool Disc::is_not_recognised() const {
    return areas.empty() && !tail && regions.size() == 1 && regions[0].is_untyped(RangeKind::WholeFile);
}

std::string_view Disc::not_recognised_reason() const {
    if (!is_not_recognised()) return {};
    return regions[0].as<regions::Untyped>()->reason;
}

const MasterToc* Disc::master_toc() const {
    auto* t = disc_level<regions::MasterTocRecord>(*this, kMasterTocLsn);
    return t ? &t->record : nullptr;
}

std::uint8_t Disc::master_text_channel_count() const {
    const MasterToc* toc = master_toc();
    return toc ? toc->text_channel_count() : 0;
}

const MasterText* Disc::master_text(std::uint8_t channel) const {
    if (!master_toc() || channel >= master_text_channel_count() || channel >= kMasterTextSlots) return nullptr;
    auto* t = disc_level<regions::MasterTextRecord>(*this, master_text_lsn(0, channel));
    if (!t || t->slot != channel || t->copy != 0) return nullptr;
    return &t->record;
}

bool Disc::all_text_empty() const {
    const std::uint8_t n = master_text_channel_count();
    for (std::uint8_t c = 0; c < n && c < 8; ++c) {
        auto i = region_at_lsn(regions, master_text_lsn(0, c));
        if (i && regions[*i].is_untyped(RangeKind::MasterText)) return false;
        if (const MasterText* t = master_text(c)) {
            for (std::size_t f = 0; f < kMasterFieldCount; ++f)
                if (t->positions[f] != 0) return false;
        }
    }
    for (const DiscArea& area : areas) {
        const AreaToc* toc = area.area_toc();
        if (toc) {
            for (const AreaTextChannel& ch : toc->area_text_decoded())
                if (ch.description || ch.copyright || ch.description_phonetic || ch.copyright_phonetic) return false;
        }
        if (const TrackText* tt = area.track_text()) {
            for (const TrackTextChannel& channel : tt->entries)
                for (const auto& slot : channel)
                    if (slot)
                        for (const TrackItem& item : slot->entry.items)
                            if (!item.text.empty()) return false;
        }
    }
    return true;
}

bool needs_text_normalization(std::span<const DiscArea> areas) {
    for (const DiscArea& area : areas) {
        const AreaToc* toc = area.area_toc();
        if (!toc || toc->track_count == 0 || toc->text_channel_count() == 0) continue;
        if (!area.track_text() && toc->track_text_ptr == 0) return true;
    }
    return false;
}

}  // namespace sacd
