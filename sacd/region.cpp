/*
 * Answers what the rest of the program asks of a Region: its size in bytes, a display label, its
 * range kind and its source range, each by dispatching on the variant alternative it holds.
 * region_lsns and region_at_lsn turn a list of regions into positions by summing those sizes from
 * byte 0. A change to any size rule in size() therefore moves every region after it.
 */
#include "sacd/region.h"

#include <cstdint>

#include "platform/overloaded.h"

namespace sacd {

std::string_view range_kind_label(RangeKind kind) {
    switch (kind) {
        case RangeKind::PreMaster: return "pre-master";
        case RangeKind::MasterToc: return "master TOC";
        case RangeKind::MasterText: return "master text";
        case RangeKind::MasterTextReserved: return "master text reserved";
        case RangeKind::Manufacturer: return "SACD_Man";
        case RangeKind::MasterTocMirror: return "master TOC mirror";
        case RangeKind::AreaToc: return "area TOC";
        case RangeKind::Trl1: return "SACDTRL1";
        case RangeKind::Trl2: return "SACDTRL2";
        case RangeKind::Igl: return "SACD_IGL";
        case RangeKind::AccessList: return "SACD_ACC";
        case RangeKind::TrackText: return "SACDTTxt";
        case RangeKind::AreaTocList: return "area TOC list";
        case RangeKind::AreaTocPadding: return "area TOC padding";
        case RangeKind::Audio: return "audio";
        case RangeKind::Tail: return "tail";
        case RangeKind::WholeFile: return "whole file";
    }
    // Reached only for a value that is none of the enumerators, such as one cast from a stray
    // byte.
    return "?";
}

std::uint64_t Region::size() const {
    // The generic lambda is the fallback, chosen only when no exact overload matches. So the
    // Master TOC, Master Text, Area TOC, TRL1 and TRL2 records all count as one sector each.
    return std::visit(platform::Overloaded{
                          [](const regions::Untyped& r) -> std::uint64_t { return r.size(); },
                          [](const regions::IglRecord&) -> std::uint64_t { return 2 * kSectorSize; },
                          [](const regions::TrackTextRecord& r) -> std::uint64_t { return r.record.block_len; },
                          [](const regions::OwnedBytes& r) -> std::uint64_t { return r.bytes.size(); },
                          [](const regions::StreamedTail& r) -> std::uint64_t { return r.window.size() + r.source.length; },
                          [](const auto&) -> std::uint64_t { return kSectorSize; },
                      },
                      value);
}

std::string_view Region::kind_label() const {
    // Typed records get a "(typed)" label, while owned bytes use the label of their range kind and
    // so read like the untyped range they replaced.
    return std::visit(platform::Overloaded{
                          [](const regions::Untyped& r) { return range_kind_label(r.kind); },
                          [](const regions::MasterTocRecord&) { return std::string_view("master TOC (typed)"); },
                          [](const regions::MasterTextRecord&) { return std::string_view("master text (typed)"); },
                          [](const regions::AreaTocRecord&) { return std::string_view("area TOC (typed)"); },
                          [](const regions::Trl1Record&) { return std::string_view("SACDTRL1 (typed)"); },
                          [](const regions::Trl2Record&) { return std::string_view("SACDTRL2 (typed)"); },
                          [](const regions::IglRecord&) { return std::string_view("SACD_IGL (typed)"); },
                          [](const regions::TrackTextRecord&) { return std::string_view("SACDTTxt (typed)"); },
                          [](const regions::OwnedBytes& r) { return range_kind_label(r.kind); },
                          [](const regions::StreamedTail&) { return std::string_view("tail"); },
                      },
                      value);
}

std::optional<RangeKind> Region::range_kind() const {
    if (auto* u = as<regions::Untyped>()) return u->kind;
    if (auto* o = as<regions::OwnedBytes>()) return o->kind;
    return std::nullopt;
}

std::optional<SourceRange> Region::source() const {
    if (auto* u = as<regions::Untyped>()) return u->source;
    if (auto* t = as<regions::StreamedTail>()) return t->source;
    return std::nullopt;
}

namespace {

// Sizes of hand-made or damaged models may add up past 64 bits; such a position saturates and
// then lies beyond every image instead of wrapping back into it.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

// LSNs are rounded down. For sizes 2048, 4096, 100 and 2048 the LSNs are 0, 1, 3 and 3, because
// byte 6244 still lies in sector 3.
std::vector<std::uint64_t> region_lsns(std::span<const Region> regions) {
    std::vector<std::uint64_t> lsns;
    lsns.reserve(regions.size());
    std::uint64_t bytes = 0;
    for (const Region& r : regions) {
        lsns.push_back(bytes / kSectorSize);
        bytes = add_saturating(bytes, r.size());
    }
    return lsns;
}

std::optional<std::size_t> region_at_lsn(std::span<const Region> regions, std::uint64_t lsn) {
    // Keeps lsn x 2048 from wrapping around 64 bits.
    if (lsn > UINT64_MAX / kSectorSize) return std::nullopt;
    const std::uint64_t wanted = lsn * kSectorSize;
    std::uint64_t bytes = 0;
    // Running sums only grow, so the walk stops once it has passed the wanted byte. When a
    // zero-size region precedes others at the same byte, the first index is returned.
    for (std::size_t i = 0; i < regions.size() && bytes <= wanted; ++i) {
        // Only an exact byte match counts. A region starting inside a sector is never found, and
        // neither is the position just past the last region: for sizes 2048 and 4096, LSN 1 gives
        // index 1 but LSN 3 gives nothing.
        if (bytes == wanted) return i;
        bytes = add_saturating(bytes, regions[i].size());
    }
    return std::nullopt;
}

}  // namespace sacd
