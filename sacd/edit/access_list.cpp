// Access Lists ("SACD_ACC", the DST seek index) hold absolute audio sector numbers: when the
// audio moves, every one of them moves with it, or the list is refused as a whole.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "platform/file.h"
#include "sacd/edit/reflow.h"
#include "sacd/edit/reflow_common.h"

namespace sacd::edit {

namespace {

using platform::err;
using std::to_string;

// One 32-sector block: the signature, N main entries of 5 bytes from 16 (two flag bytes, the
// highest bit of the first set when a detailed entry belongs to the entry, a 24-bit address), and
// from 32768 the detailed entries of nine 24-bit addresses each.
constexpr std::size_t kListBytes = 32 * kSectorSize;
constexpr std::string_view kSignature = "SACD_ACC";
constexpr std::size_t kCountAt = 8, kMainAt = 16, kMainSize = 5, kMaxMain = 6550;
constexpr std::size_t kDetailedAt = 32768, kDetailedSize = 27, kDetailedLimit = 32742, kDetailedAddresses = 9;
constexpr std::uint32_t kAddressLimit = 1u << 24;

ReflowError read_failed(std::string text) { return ReflowError(ReflowError::AccessListReadFailed{std::move(text)}); }

platform::Result<Bytes, ReflowError> read_list(const std::string& path, SourceRange range) {
    auto file = platform::File::open_read(path);
    if (!file) return err(read_failed("open " + path + ": " + file.error().text));
    if (auto r = file->seek(range.offset); !r) return err(read_failed("seek to " + to_string(range.offset) + ": " + r.error().text));
    Bytes bytes(kListBytes);
    const std::string reading = "read " + to_string(kListBytes) + " bytes at " + to_string(range.offset) + ": ";
    for (std::size_t done = 0; done < bytes.size();) {
        auto n = file->read(bytes.data() + done, bytes.size() - done);
        if (!n) return err(read_failed(reading + n.error().text));
        if (*n == 0) return err(read_failed(reading + "the image ends at byte " + to_string(range.offset + done)));
        done += *n;
    }
    return bytes;
}

// Byte offsets of every address in the list, main entries first, or nothing when the list does
// not parse.
std::optional<std::vector<std::size_t>> address_offsets(const Bytes& list) {
    if (list.size() != kListBytes || !std::equal(kSignature.begin(), kSignature.end(), list.begin())) return std::nullopt;
    const std::size_t n = (std::size_t{list[kCountAt]} << 8) | list[kCountAt + 1];
    if (n > kMaxMain) return std::nullopt;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(kMainAt + kMainSize * i + 2);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if ((list[kMainAt + kMainSize * i] & 0x80) == 0) continue;
        if (kDetailedSize * k >= kDetailedLimit) return std::nullopt;
        for (std::size_t j = 0; j < kDetailedAddresses; ++j) out.push_back(kDetailedAt + kDetailedSize * k + 3 * j);
        ++k;
    }
    return out;
}

}  // namespace

platform::Result<std::size_t, ReflowError> shift_block_access_lists(std::vector<Region>& block,
                                                                    const std::string& source_path,
                                                                    std::int64_t shift, std::uint8_t area) {
    const ReflowError refused(ReflowError::AccessListPresent{area});
    std::size_t rewritten = 0;
    for (Region& region : block) {
        Bytes list;
        if (auto* u = region.as<regions::Untyped>(); u && u->kind == RangeKind::AccessList) {
            if (u->source.length != kListBytes) return err(refused);
            auto read = read_list(source_path, u->source);
            if (!read) return err(std::move(read).error());
            list = std::move(read).value();
        } else if (auto* owned = region.as<regions::OwnedBytes>(); owned && owned->kind == RangeKind::AccessList) {
            if (owned->bytes.size() != kListBytes) return err(refused);
            list = owned->bytes;
        } else {
            continue;
        }
        auto offsets = address_offsets(list);
        if (!offsets) return err(refused);
        // Every address must stay a 24-bit sector number; otherwise nothing of the list changes.
        for (std::size_t at : *offsets) {
            const std::int64_t moved = std::int64_t{platform::read_u24_be(list.data() + at)} + shift;
            if (moved < 0 || moved >= kAddressLimit) return err(refused);
        }
        for (std::size_t at : *offsets)
            platform::write_u24_be(list.data() + at, static_cast<std::uint32_t>(std::int64_t{platform::read_u24_be(list.data() + at)} + shift));
        region = Region{regions::OwnedBytes{std::move(list), RangeKind::AccessList}};
        ++rewritten;
    }
    return rewritten;
}

bool area_declares_access_list(const DiscArea& area) {
    for (const std::vector<Region>* list : {&area.toc1, &area.toc2})
        if (const AreaToc* toc = reflow_detail::typed_in<regions::AreaTocRecord>(*list); toc && toc->list_ptr_b != 0)
            return true;
    return false;
}

bool block_has_acc(std::span<const Region> block) {
    for (const Region& r : block)
        if (r.range_kind() == RangeKind::AccessList) return true;
    return false;
}

}  // namespace sacd::edit
