/*
 * Lookups find a record by kind. Disc-level records come from the region covering a fixed LSN, and
 * area records from the first record of that kind in the area's TOC-1 block. The mutable Master
 * Text accessor reuses the const lookup and drops const. The Master Text repair edits copies and
 * assigns them only after every channel succeeds. Both repairs extend the report only on success.
 */
#include "sacd/disc.h"

#include <utility>

namespace sacd {

namespace {

// Null when no region covers lsn; otherwise the result of as<T> on the covering region.
template <class T>
const T* disc_level(const Disc& disc, std::uint64_t lsn) {
    auto i = region_at_lsn(disc.regions, lsn);
    return i ? disc.regions[*i].as<T>() : nullptr;
}

}  // namespace

// For example, master repairs of 2 and 1 slots plus a track repair of 3 give 6.
std::uint64_t RepairReport::total_slots_de_aliased() const {
    std::uint64_t total = 0;
    for (const auto& r : master_text) total += r.slots;
    for (const auto& r : track_text) total += r.slots;
    return total;
}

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

// All four must hold; an untyped WholeFile region alongside any area or tail still counts as
// recognised.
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
    // Channels at or above N give null even when their sector is typed; with N = 2, channel 2 is
    // null.
    if (!master_toc() || channel >= master_text_channel_count()) return nullptr;
    return master_text_copy(channel, 0);
}

platform::Result<MasterText*, EditError> Disc::master_text_mut(std::uint8_t channel) {
    const std::uint8_t n = master_text_channel_count();
    // The count is checked first, so with an untyped Master TOC (N = 0) every channel gives
    // LocaleOutOfRange, never RequiredRegionMissing.
    if (channel >= n) return platform::err(EditError(edit_errors::LocaleOutOfRange{channel, n}));
    MasterText* text = master_text_copy_mut(channel, 0);
    if (!text) return platform::err(EditError(edit_errors::RequiredRegionMissing{"MasterText primary for locale"}));
    return text;
}

const MasterText* Disc::master_text_copy(std::uint8_t channel, std::uint8_t copy) const {
    // Keeps the LSN inside the master groups; channel 7 of copy 2 is 530 + 1 + 7 = 538.
    if (channel >= kMasterTextSlots || copy >= kMasterCopies) return nullptr;
    auto* t = disc_level<regions::MasterTextRecord>(*this, master_text_lsn(copy, channel));
    // Besides the type, the record's own slot and copy must match the requested cell.
    return t && t->slot == channel && t->copy == copy ? &t->record : nullptr;
}

MasterText* Disc::master_text_copy_mut(std::uint8_t channel, std::uint8_t copy) {
    // *this is non-const here, so writing through the pointer with const dropped is defined.
    return const_cast<MasterText*>(std::as_const(*this).master_text_copy(channel, copy));
}

platform::Result<void, EditError> Disc::repair_master_text_all(std::span<const CharSet> charsets,
                                                               RepairReport& report) {
    // Repaired into copies first, so that a failure in a later channel changes nothing.
    std::vector<std::pair<MasterText*, MasterText>> repaired;
    std::vector<RepairReport::MasterTextRepair> found;
    // charsets.size() decides how many channels are repaired; any index of eight or more finds no
    // primary and fails.
    for (std::size_t c = 0; c < charsets.size(); ++c) {
        MasterText* primary = c < kMasterTextSlots ? master_text_copy_mut(static_cast<std::uint8_t>(c), 0) : nullptr;
        if (!primary)
            return platform::err(EditError(edit_errors::RequiredRegionMissing{"MasterText Primary cell for repair"}));
        MasterText copy = *primary;
        auto count = copy.repair_aliased_positions(charsets[c]);
        if (!count) return platform::err(std::move(count).error());
        // Channels with nothing aliased are neither rewritten nor reported.
        if (*count == 0) continue;
        repaired.emplace_back(primary, std::move(copy));
        found.push_back({static_cast<std::uint8_t>(c), *count});
    }
    // Records change only here, after every channel has succeeded.
    for (auto& [record, copy] : repaired) *record = std::move(copy);
    report.master_text.insert(report.master_text.end(), found.begin(), found.end());
    return {};
}

platform::Result<void, EditError> Disc::repair_track_text_area(std::size_t area, RepairReport& report) {
    if (area >= areas.size())
        return platform::err(EditError(edit_errors::AreaOutOfRange{static_cast<std::uint32_t>(area),
                                                                   static_cast<std::uint32_t>(areas.size())}));
    // Only TOC-1 is searched; a missing Track Text leaves the report untouched.
    auto* block = first_of<regions::TrackTextRecord>(std::span<Region>(areas[area].toc1));
    if (!block) return {};
    std::vector<RepairReport::TrackTextRepair> found;
    // Counted before repacking, because the repack removes the sharing these counts measure.
    for (std::size_t c = 0; c < block->record.entries.size(); ++c)
        if (const std::size_t n = block->record.aliased_slot_count(c); n > 0)
            found.push_back({static_cast<std::uint8_t>(area), static_cast<std::uint8_t>(c), n});
    if (found.empty()) return {};
    // Repacking lays every slot out on its own, which gives each track its own copy.
    if (auto packed = block->record.repack(); !packed) {
        EditError error = std::move(packed).error();
        // A field outgrowing its limit during repacking is reported as RepairExceedsHeapBudget
        // with the same byte counts; other errors pass through unchanged.
        if (auto* too_long = error.as<edit_errors::FieldTooLong>())
            return platform::err(
                EditError(edit_errors::RepairExceedsHeapBudget{too_long->actual_bytes, too_long->limit_bytes}));
        return platform::err(std::move(error));
    }
    report.track_text.insert(report.track_text.end(), found.begin(), found.end());
    return {};
}

bool Disc::all_text_empty() const {
    const std::uint8_t n = master_text_channel_count();
    // Also capped at eight slots, whatever N declares.
    for (std::uint8_t c = 0; c < n && c < 8; ++c) {
        auto i = region_at_lsn(regions, master_text_lsn(0, c));
        // An untyped primary Master Text sector counts as text, since no fields were read from it
        // to show it empty.
        if (i && regions[*i].is_untyped(RangeKind::MasterText)) return false;
        if (const MasterText* t = master_text(c)) {
            // Any nonzero field position counts as text, without reading what it points to.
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

bool needs_text_normalization(std::span<const DiscArea> areas) { return first_non_standard_area(areas).has_value(); }

std::optional<std::size_t> first_non_standard_area(std::span<const DiscArea> areas) {
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const AreaToc* toc = areas[i].area_toc();
        // For example, an area with 5 tracks and 2 channels is non-standard only when it has no
        // typed TOC-1 Track Text and track_text_ptr is 0.
        if (!toc || toc->track_count == 0 || toc->text_channel_count() == 0) continue;
        if (!areas[i].track_text() && toc->track_text_ptr == 0) return i;
    }
    return std::nullopt;
}

}  // namespace sacd
