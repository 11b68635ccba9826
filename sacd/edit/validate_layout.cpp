// validate_layout: the structural checks a layout must pass before it is written, in a fixed
// order, each problem one English text.
#include <optional>
#include <string>

#include "sacd/edit/layout.h"

namespace sacd::edit {

namespace {

using std::to_string;

constexpr std::uint64_t kS = kSectorSize;

// Null for an Area TOC kept as untyped bytes, which lets each check skip what it cannot read.
const AreaToc* typed_area_toc(const Region& r) {
    auto* t = r.as<regions::AreaTocRecord>();
    return t ? &t->record : nullptr;
}

// The sectors a region directly behind an Area TOC adds to the block's structural count, or
// nothing when it is of a kind that ends the count (owned bytes always do).
std::optional<std::uint64_t> structural_sectors_of(const Region& r) {
    // Typed lists count 1 or 2 sectors, a typed Track Text counts its own block length in sectors,
    // and untyped ranges of the listed kinds count their source length. A 3-sector Track Text adds
    // 3.
    if (r.as<regions::Trl1Record>() || r.as<regions::Trl2Record>()) return 1;
    if (r.as<regions::IglRecord>()) return 2;
    if (auto* t = r.as<regions::TrackTextRecord>()) return t->record.block_len / kS;
    if (auto* u = r.as<regions::Untyped>()) {
        switch (u->kind) {
            case RangeKind::Trl1:
            case RangeKind::Trl2:
            case RangeKind::Igl:
            case RangeKind::AccessList:
            case RangeKind::TrackText: return u->source.length / kS;
            default: break;
        }
    }
    // Any other region, such as padding or audio, ends the count.
    return std::nullopt;
}

// The checks share one view of the layout: positions, and which regions are Area TOCs.
class Checker {
public:
    // lsns_[i] is region i's position, which the checks compare with the LSNs stored in the TOCs.
    explicit Checker(std::span<const Region> regions) : regions_(regions), lsns_(region_lsns(regions)) {
        for (std::size_t i = 0; i < regions.size(); ++i)
            if (regions[i].is_area_toc()) area_tocs_.push_back(i);
    }

    // The Master TOC checks run only when a typed Master TOC exists. The other checks always run,
    // each one appends its own issues, and an empty result means the layout passed.
    std::vector<std::string> run() {
        if (const MasterToc* toc = first_master_toc()) {
            master_toc_against_layout(*toc);
            toc_lengths_of_first_two_areas();
        }
        each_typed_area_toc();
        track_counts_of_lists();
        toc1_against_toc2();
        master_text_copies();
        return std::move(issues_);
    }

private:
    std::span<const Region> regions_;
    std::vector<std::uint64_t> lsns_;
    std::vector<std::size_t> area_tocs_;  // layout index of Area TOC region n
    std::vector<std::string> issues_;

    void issue(std::string text) { issues_.push_back(std::move(text)); }

    const MasterToc* first_master_toc() const {
        auto* t = first_of<regions::MasterTocRecord>(regions_);
        return t ? &t->record : nullptr;
    }

    // Area TOC region n's own sector plus the structural regions directly after it.
    std::uint64_t structural_sectors(std::size_t index) const {
        // Starts at 1 for the Area TOC's own sector and stops at the first region
        // structural_sectors_of does not count. Area TOC, Trl1, Trl2, a 3-sector Track Text and
        // then padding give 1 + 1 + 1 + 3 = 6.
        std::uint64_t count = 1;
        for (std::size_t j = index + 1; j < regions_.size(); ++j) {
            auto s = structural_sectors_of(regions_[j]);
            if (!s) break;
            count += *s;
        }
        return count;
    }

    // The first typed Track Text among the structural regions behind an Area TOC region.
    const TrackText* block_track_text(std::size_t index) const {
        // Searches only the structural run, so a Track Text that sits behind padding is not found.
        for (std::size_t j = index + 1; j < regions_.size() && structural_sectors_of(regions_[j]); ++j)
            if (auto* t = regions_[j].as<regions::TrackTextRecord>()) return &t->record;
        return nullptr;
    }

    // 1. The Master TOC's area entries against the Area TOC regions.
    void master_toc_against_layout(const MasterToc& toc) {
        struct Entry {
            AreaTocEntry area;
            std::string toc1_name, toc2_name, size_name;
        };
        std::vector<Entry> entries;
        // Entries are matched to Area TOC regions by order: entry i goes with region 2i (TOC-1)
        // and region 2i+1 (TOC-2). The multichannel flag picks the area_1_ or area_2_ field names.
        for (const AreaTocEntry& a : toc.declared_areas()) {
            const std::string prefix = a.multichannel ? "area_2_" : "area_1_";
            entries.push_back({a, prefix + "toc_1_start", prefix + "toc_2_start", prefix + "toc_size"});
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            start_matches(e.toc1_name, e.area.toc1_lsn, 2 * i);
            start_matches(e.toc2_name, e.area.toc2_lsn, 2 * i + 1);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const std::size_t n = 2 * i;
            // A missing region has already been reported by start_matches, so it is skipped here.
            if (n >= area_tocs_.size()) continue;
            const std::size_t k = area_tocs_[n];
            const std::string entry = "master_toc." + e.size_name + " = " + to_string(e.area.toc_length);
            const std::uint64_t count = structural_sectors(k);
            // The block may be shorter than the declared length but not longer.
            if (count > e.area.toc_length)
                issue(entry + " but area TOC block " + to_string(n) + " has " + to_string(count) +
                      " recognized structural sectors (overflows Area_TOC_Length)");
            // Only TOC-1 is compared with the Master TOC; TOC-2 is compared with TOC-1 in
            // toc_lengths_of_first_two_areas.
            if (const AreaToc* area_toc = typed_area_toc(regions_[k]); area_toc && area_toc->toc_length != e.area.toc_length)
                issue(entry + " but area TOC-1 block " + to_string(n) + " records Area_TOC_Length = " +
                      to_string(area_toc->toc_length));
        }
    }

    void start_matches(const std::string& name, std::uint32_t value, std::size_t n) {
        const std::string entry = "master_toc." + name + " = " + to_string(value);
        if (n >= area_tocs_.size()) {
            issue(entry + " but the image has no area TOC region " + to_string(n));
        } else if (lsns_[area_tocs_[n]] != value) {
            issue(entry + " but area TOC region " + to_string(n) + " is at LSN " + to_string(lsns_[area_tocs_[n]]));
        }
    }

    // 2. TOC-1 and TOC-2 of the first two areas declare the same length.
    void toc_lengths_of_first_two_areas() {
        // Area TOC regions 0/1 and 2/3 are the pairs checked. The loop stops at the first
        // incomplete pair, and a third pair is never examined.
        for (std::size_t a : {0u, 2u}) {
            if (a + 1 >= area_tocs_.size()) break;
            const AreaToc* toc1 = typed_area_toc(regions_[area_tocs_[a]]);
            const AreaToc* toc2 = typed_area_toc(regions_[area_tocs_[a + 1]]);
            if (toc1 && toc2 && toc1->toc_length != toc2->toc_length)
                issue("area TOC-1 (region " + to_string(a) + ") records Area_TOC_Length = " +
                      to_string(toc1->toc_length) + " but its TOC-2 mirror (region " + to_string(a + 1) +
                      ") records " + to_string(toc2->toc_length) + " (spec §2.2.6.1: TOC-1 == TOC-2)");
        }
    }

    // 3. Each typed Area TOC against its block and its audio.
    void each_typed_area_toc() {
        for (std::size_t k : area_tocs_) {
            const AreaToc* toc = typed_area_toc(regions_[k]);
            if (!toc) continue;
            const std::string size = "area_toc.size (Area_TOC_Length) = " + to_string(toc->toc_length);
            const std::uint64_t count = structural_sectors(k);
            if (count > toc->toc_length)
                issue(size + " but its TOC block has " + to_string(count) +
                      " recognized structural sectors (overflows the declared length)");

            // Scans forward to the first untyped audio region. A typed Area TOC stops the scan,
            // but an untyped one does not.
            std::size_t j = k + 1;
            while (j < regions_.size() && !regions_[j].is_untyped(RangeKind::Audio) && !typed_area_toc(regions_[j])) ++j;
            if (j >= regions_.size() || !regions_[j].is_untyped(RangeKind::Audio)) continue;
            const std::uint64_t a = lsns_[j];
            // g is the gap in sectors between the Area TOC and its audio, or 0 when the audio is
            // not behind it.
            const std::uint64_t g = a > lsns_[k] ? a - lsns_[k] : 0;
            if (g < toc->toc_length)
                issue(size + " but only " + to_string(g) + " sectors separate the Area TOC from its audio at LSN " +
                      to_string(a));
            if (a != toc->audio_lsn_start)
                issue("area_toc.track_start = " + to_string(toc->audio_lsn_start) +
                      " but the area's audio region is at LSN " + to_string(a));
            // e is the first LSN past the audio, and track_end is inclusive. Audio at 1000 with
            // 500 sectors gives e = 1500, so track_end must be 1499.
            const std::uint64_t e = a + regions_[j].size() / kS;
            if (e != std::uint64_t{toc->audio_lsn_end} + 1)
                issue("area_toc.track_end = " + to_string(toc->audio_lsn_end) +
                      " but the area's audio region ends at LSN " + to_string(e == 0 ? e : e - 1));
            loudspeaker_matches_channels(*toc, k);
        }
    }

    void loudspeaker_matches_channels(const AreaToc& toc, std::size_t k) {
        struct Config {
            std::uint8_t value;
            const char* name;
            std::uint8_t channels;
        };
        // Only these three Loudspeaker_Config values are checked; any other value passes whatever
        // its channel_count.
        static constexpr Config kConfigs[] = {{0, "Stereo", 2}, {3, "FiveChannel", 5}, {4, "FivePointOne", 6}};
        for (const Config& c : kConfigs)
            if (toc.loudspeaker_config() == c.value && toc.channel_count != c.channels)
                issue("area_toc at region index " + to_string(k) + ": Loudspeaker_Config = " + c.name +
                      " requires channel_count = " + to_string(c.channels) + " but channel_count is " +
                      to_string(toc.channel_count));
    }

    // 4. The lists hold as many tracks as the Area TOC that owns them.
    void track_counts_of_lists() {
        std::optional<std::uint8_t> owner;  // the track count of a typed owning Area TOC
        // The area's Track List 1, once seen: its index and entry count.
        bool trl1_seen = false;
        std::size_t trl1_index = 0, trl1_count = 0;
        auto no_owner = [](const char* what, std::size_t i) {
            return std::string(what) + " at region index " + to_string(i) +
                   " has no typed owning AreaToc (either it appears before any AreaToc, or the owning AreaToc is "
                   "opaque / unparseable) - cannot cross-check N_Tracks";
        };
        auto owner_count = [&](std::size_t i, const std::string& holds) {
            return "Igl at region index " + to_string(i) + " holds " + holds + " entries but the owning area TOC's "
                   "track_count is " + to_string(*owner);
        };
        for (std::size_t i = 0; i < regions_.size(); ++i) {
            const Region& r = regions_[i];
            if (r.is_area_toc()) {
                const AreaToc* toc = typed_area_toc(r);
                // Each Area TOC region, typed or not, starts a new area: owner is reset and the
                // remembered Trl1 is forgotten.
                owner = toc ? std::optional<std::uint8_t>(toc->track_count) : std::nullopt;
                trl1_seen = false;
            } else if (auto* t1 = r.as<regions::Trl1Record>()) {
                const std::size_t n = t1->record.start_lsns.size();
                track_list_count("Trl1", i, n, owner, no_owner);
                trl1_seen = true;
                trl1_index = i;
                trl1_count = n;
            } else if (auto* t2 = r.as<regions::Trl2Record>()) {
                const std::size_t n = t2->record.starts.size();
                track_list_count("Trl2", i, n, owner, no_owner);
                // Trl1 and Trl2 are compared only when a Trl1 came earlier in the same area.
                if (trl1_seen && trl1_count != n)
                    issue("Trl1 N_Tracks (" + to_string(trl1_count) + ") and Trl2 N_Tracks (" + to_string(n) +
                          ") disagree within the same area (Trl1 at region index " + to_string(trl1_index) +
                          ", Trl2 at region index " + to_string(i) + ")");
            } else if (auto* igl = r.as<regions::IglRecord>()) {
                const std::size_t isrcs = igl->record.isrcs.size(), genres = igl->record.genres.size();
                if (!owner) {
                    issue(no_owner("Igl", i));
                } else {
                    if (isrcs != *owner) issue(owner_count(i, to_string(isrcs) + " ISRC"));
                    if (genres != *owner) issue(owner_count(i, to_string(genres) + " Genre_Code"));
                }
                // Checked even without an owner, because the two arrays must agree with each other
                // in any case.
                if (isrcs != genres)
                    issue("Igl at region index " + to_string(i) + " has " + to_string(isrcs) + " ISRC entries but " +
                          to_string(genres) + " Genre_Code entries - the two arrays must be the same length");
            } else if (auto* tt = r.as<regions::TrackTextRecord>()) {
                if (!owner) {
                    issue(no_owner("TrackText", i));
                } else if (tt->record.track_count != *owner) {
                    issue("TrackText at region index " + to_string(i) + " holds " + to_string(tt->record.track_count) +
                          " position-table slots but the owning area TOC's track_count is " + to_string(*owner));
                }
            }
        }
    }

    template <class NoOwner>
    void track_list_count(const char* what, std::size_t i, std::size_t n, std::optional<std::uint8_t> owner,
                          NoOwner&& no_owner) {
        if (!owner) {
            issue(no_owner(what, i));
        } else if (n != *owner) {
            issue(std::string(what) + " at region index " + to_string(i) + " holds " + to_string(n) +
                  " entries but the owning area TOC's track_count is " + to_string(*owner));
        }
    }

    // 5. TOC-2 mirrors its TOC-1: text channels and Track Text bytes.
    void toc1_against_toc2() {
        // Regions 2i and 2i+1 are taken as TOC-1 and its mirror; an odd last Area TOC region is
        // ignored.
        for (std::size_t i = 0; 2 * i + 1 < area_tocs_.size(); ++i) {
            const std::size_t a = area_tocs_[2 * i], b = area_tocs_[2 * i + 1];
            const AreaToc* toc1 = typed_area_toc(regions_[a]);
            const AreaToc* toc2 = typed_area_toc(regions_[b]);
            if (!toc1 || !toc2) continue;
            const std::string pair = "TOC-1 (region index " + to_string(a) + ") and TOC-2 mirror (region index " +
                                     to_string(b) + ")";
            // Compares the whole blocks, including reserved bytes and unused entries.
            if (toc1->text_channels != toc2->text_channels)
                issue("AreaToc area " + to_string(i) + ": " + pair +
                      " text_channels disagree (spec §2.2.6.1 requires byte-identical Area TOC-1 / Area TOC-2 - "
                      "locale edits must run sync_toc_2_area_toc_from_primary)");
            const TrackText* text1 = block_track_text(a);
            const TrackText* text2 = block_track_text(b);
            // Skipped when either copy lacks a typed Track Text in its structural run.
            if (!text1 || !text2) continue;
            // The copies are compared as emitted bytes, so two models that serialise identically
            // count as equal.
            auto bytes1 = text1->emit();
            auto bytes2 = text2->emit();
            if (!bytes1)
                issue("TrackText area " + to_string(i) + " TOC-1 (region index " + to_string(a) +
                      ") emit failed: " + bytes1.error().message());
            if (!bytes2)
                issue("TrackText area " + to_string(i) + " TOC-2 mirror (region index " + to_string(b) +
                      ") emit failed: " + bytes2.error().message());
            if (bytes1 && bytes2 && *bytes1 != *bytes2)
                issue("TrackText area " + to_string(i) + ": " + pair +
                      " emit bytes disagree (spec §2.2.6.1 requires byte-identical Area TOC-1 / Area TOC-2; §3.2.6 "
                      "Fig 3-43 channel-major position table - locale edits must run "
                      "sync_toc_2_track_text_from_primary)");
        }
    }

    // 6. The three copies of every Master Text channel are typed and byte-identical.
    void master_text_copies() {
        static constexpr const char* kCopyNames[] = {"Primary (LSN 511..518)", "Mirror1 (LSN 521..528)",
                                                     "Mirror2 (LSN 531..538)"};
        static constexpr const char* kMirrorNames[] = {"", "Mirror1", "Mirror2"};
        // copies[c][k] is copy k of channel c. The first region found wins, and later duplicates
        // or out-of-range copy indexes are ignored.
        const MasterText* copies[kMasterTextSlots][kMasterCopies] = {};
        for (const Region& r : regions_) {
            auto* t = r.as<regions::MasterTextRecord>();
            if (!t) continue;
            if (t->slot >= kMasterTextSlots) {
                issue("Region::MasterText carries out-of-range channel = " + to_string(t->slot) +
                      " (spec §3.1.1 caps N_Text_Channels at 8)");
            } else if (t->copy < kMasterCopies && !copies[t->slot][t->copy]) {
                copies[t->slot][t->copy] = &t->record;
            }
        }
        for (std::uint8_t c = 0; c < kMasterTextSlots; ++c) {
            const MasterText* const* copy = copies[c];
            std::optional<std::uint8_t> present;
            // present is the lowest copy index found, named in the messages below.
            for (std::uint8_t k = 0; k < kMasterCopies && !present; ++k)
                if (copy[k]) present = k;
            if (!present) continue;
            const std::string channel = "MasterText channel " + to_string(c);
            // With all three copies typed, each is emitted and compared against the primary. A
            // copy that fails to emit is reported and left out of the comparison.
            if (copy[0] && copy[1] && copy[2]) {
                std::optional<Bytes> bytes[kMasterCopies];
                for (std::uint8_t k = 0; k < kMasterCopies; ++k) {
                    auto emitted = copy[k]->emit();
                    if (emitted) bytes[k] = std::move(emitted).value();
                    else issue(channel + " copy " + to_string(k) + " failed to emit: " + emitted.error().message());
                }
                for (std::uint8_t k = 1; k < kMasterCopies; ++k)
                    if (bytes[0] && bytes[k] && *bytes[0] != *bytes[k])
                        issue(channel + ": Primary (LSN " + to_string(master_text_lsn(0, c)) + ") and " +
                              kMirrorNames[k] + " (LSN " + to_string(master_text_lsn(k, c)) +
                              ") disagree (spec §3.1.1 requires byte-identical copies) - "
                              "sync_full_master_text_block_from_primary did not run or left a stale mirror");
                continue;
            }
            // Otherwise every missing copy is reported, each time naming the lowest copy that is
            // present.
            for (std::uint8_t k = 0; k < kMasterCopies; ++k)
                if (!copy[k])
                    issue(channel + " has " + kCopyNames[*present] + " typed but copy " + kCopyNames[k] + " (LSN " +
                          to_string(master_text_lsn(k, c)) +
                          ") is missing - cannot prove spec §3.1.1 byte-identity across the three copies");
        }
    }
};

}  // namespace

// A fresh Checker is built on each call; the issues come back in the order the checks ran.
std::vector<std::string> validate_layout(std::span<const Region> regions) { return Checker(regions).run(); }

}  // namespace sacd::edit
