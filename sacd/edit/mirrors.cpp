#include "sacd/edit/mirrors.h"

#include <string>
#include <vector>

#include "platform/file.h"

namespace sacd::edit {

namespace {

using Status = platform::Result<void, EditError>;

EditError missing(std::string what) { return EditError(edit_errors::RequiredRegionMissing{std::move(what)}); }

template <class T>
T* disc_level(Disc& disc, std::uint64_t lsn) {
    auto i = region_at_lsn(disc.regions, lsn);
    return i ? disc.regions[*i].as<T>() : nullptr;
}

regions::MasterTextRecord* master_text_at(Disc& disc, std::uint8_t copy, std::uint8_t slot) {
    auto* r = disc_level<regions::MasterTextRecord>(disc, master_text_lsn(copy, slot));
    return r && r->copy == copy && r->slot == slot ? r : nullptr;
}

std::string copy_label(std::uint8_t copy, std::uint8_t slot) {
    return "MasterText copy #" + std::to_string(copy + 1) + " (LSN " + std::to_string(master_text_lsn(copy, slot)) + ")";
}

EditError out_of_range_channel(std::uint8_t channel) {
    return EditError(edit_errors::Sacd{"Region::MasterText carries out-of-range channel = " + std::to_string(channel) +
                                       " (max 7 per spec §3.1.1)"});
}

}  // namespace

Status sync_master_toc_mirrors_from_primary(Disc& disc) {
    auto* primary = disc_level<regions::MasterTocRecord>(disc, kMasterTocLsn);
    if (!primary) return platform::err(missing("MasterToc primary (LSN 510)"));
    auto* copy2 = disc_level<regions::MasterTocRecord>(disc, master_toc_lsn(1));
    if (!copy2) return platform::err(missing("MasterToc copy #2 (LSN 520)"));
    auto* copy3 = disc_level<regions::MasterTocRecord>(disc, master_toc_lsn(2));
    if (!copy3) return platform::err(missing("MasterToc copy #3 (LSN 530)"));
    copy2->record = primary->record;
    copy3->record = primary->record;
    return {};
}

Status sync_master_text_channel_from_primary(Disc& disc, std::uint8_t channel) {
    if (channel >= kMasterTextSlots)
        return platform::err(EditError(edit_errors::Sacd{
            "sync_master_text_channel_from_primary: channel = " + std::to_string(channel) +
            " exceeds spec §3.1.1 maximum of 8 (channels 0..=7)"}));
    auto* primary = master_text_at(disc, 0, channel);
    if (!primary)
        return platform::err(missing("MasterText primary for channel " + std::to_string(channel) + " (LSN " +
                                     std::to_string(master_text_lsn(0, channel)) + ")"));
    auto* copy2 = master_text_at(disc, 1, channel);
    if (!copy2) return platform::err(missing(copy_label(1, channel)));
    auto* copy3 = master_text_at(disc, 2, channel);
    if (!copy3) return platform::err(missing(copy_label(2, channel)));
    copy2->record = primary->record;
    copy3->record = primary->record;
    return {};
}

Status sync_full_master_text_block_from_primary(Disc& disc) {
    for (const Region& r : disc.regions)
        if (auto* t = r.as<regions::MasterTextRecord>(); t && t->slot >= kMasterTextSlots)
            return platform::err(out_of_range_channel(t->slot));
    const std::uint8_t declared = disc.master_text_channel_count();
    // Check every slot first, so that a failure leaves the model as it was.
    for (std::uint8_t slot = 0; slot < kMasterTextSlots; ++slot) {
        auto* primary = master_text_at(disc, 0, slot);
        if (!primary) {
            if (slot < declared) return platform::err(missing("MasterText primary for locale"));
            continue;
        }
        for (std::uint8_t copy = 1; copy < kMasterCopies; ++copy)
            if (!master_text_at(disc, copy, slot)) {
                if (slot < declared) return platform::err(missing(copy_label(copy, slot)));
            }
    }
    for (std::uint8_t slot = 0; slot < kMasterTextSlots; ++slot) {
        auto* primary = master_text_at(disc, 0, slot);
        if (!primary) continue;
        for (std::uint8_t copy = 1; copy < kMasterCopies; ++copy)
            if (auto* mirror = master_text_at(disc, copy, slot)) mirror->record = primary->record;
    }
    return {};
}

Status sync_sacd_man_mirrors_from_primary(Disc& disc) {
    std::vector<std::size_t> manufacturer;
    for (std::size_t i = 0; i < disc.regions.size(); ++i)
        if (disc.regions[i].is_untyped(RangeKind::Manufacturer)) manufacturer.push_back(i);
    if (manufacturer.empty()) return {};
    const SourceRange from = disc.regions[manufacturer[0]].as<regions::Untyped>()->source;

    auto fail = [](const std::string& why) {
        return platform::err(EditError(edit_errors::Sacd{
            "could not read the source Manuf_Info sector to restore the backup copies: " + why}));
    };
    auto file = platform::File::open_read(disc.source_path);
    if (!file) return fail(file.error().text);
    Bytes bytes(from.length);
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        auto n = file->read_at(from.offset + done, bytes.data() + done, bytes.size() - done);
        if (!n) return fail(n.error().text);
        if (*n == 0) return fail("the image ends at byte " + std::to_string(from.offset + done));
        done += *n;
    }
    for (std::size_t k = 1; k < manufacturer.size(); ++k)
        disc.regions[manufacturer[k]] = Region{regions::OwnedBytes{bytes, RangeKind::Manufacturer}};
    // Mirrors already held as owned bytes by an earlier copy get the primary's bytes again.
    for (Region& r : disc.regions)
        if (auto* owned = r.as<regions::OwnedBytes>(); owned && owned->kind == RangeKind::Manufacturer) owned->bytes = bytes;
    return {};
}

namespace {

template <class Record>
Status sync_area_record(Disc& disc, std::size_t area, const char* source_label, const char* mirror_label,
                        bool source_required) {
    if (area >= disc.areas.size())
        return platform::err(EditError(edit_errors::AreaOutOfRange{static_cast<std::uint32_t>(area),
                                                                   static_cast<std::uint32_t>(disc.areas.size())}));
    DiscArea& a = disc.areas[area];
    Record* primary = first_of<Record>(std::span<Region>(a.toc1));
    if (!primary) {
        if (source_required) return platform::err(missing(source_label));
        return {};
    }
    Record* mirror = first_of<Record>(std::span<Region>(a.toc2));
    if (!mirror) return platform::err(missing(mirror_label));
    mirror->record = primary->record;
    return {};
}

}  // namespace

Status sync_toc_2_area_toc_from_primary(Disc& disc, std::size_t area) {
    return sync_area_record<regions::AreaTocRecord>(disc, area, "AreaToc (TOC-1)", "AreaToc (TOC-2 mirror)", true);
}

Status sync_toc_2_track_text_from_primary(Disc& disc, std::size_t area) {
    return sync_area_record<regions::TrackTextRecord>(disc, area, "TrackText (TOC-1)", "TrackText (TOC-2 mirror)",
                                                      false);
}

Status sync_toc_2_igl_from_primary(Disc& disc, std::size_t area) {
    return sync_area_record<regions::IglRecord>(disc, area, "IsrcGenreList (TOC-1)", "IsrcGenreList (TOC-2 mirror)",
                                                false);
}

}  // namespace sacd::edit
