/*
 * Reads an image from either a caller-owned memory buffer or an open file, chosen by whether file_
 * is set. Every byte read first passes window_error, which turns an oversized, overflowing or
 * out-of-range window into an FsError before any buffer is allocated or any byte is read. Sector
 * reads turn an LSN into a byte offset by shifting it left by 11 (times 2048), use the same
 * read_into path, and reduce its error to an empty optional.
 */
#include "sacd/image.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace sacd {

// Any kind value outside the three cases falls back to the bare text.
std::string FsError::display() const {
    switch (kind) {
        case Kind::PastEnd:
            return "file system read past end of image at byte " + std::to_string(offset) + ": need " +
                   std::to_string(need) + " bytes, have " + std::to_string(have);
        case Kind::UnrecognisedLayout:
            return "unrecognised file-system layout (refusing to guess): " + text;
        case Kind::ReadFailure:
            return "error reading the image file system: " + text;
    }
    return text;
}

ByteSource ByteSource::memory(std::span<const std::uint8_t> bytes) {
    ByteSource s;
    s.memory_ = bytes;
    return s;
}

ByteSource ByteSource::file(platform::File file, std::uint64_t size) {
    ByteSource s;
    s.file_.emplace(std::move(file));
    s.file_size_ = size;
    return s;
}

platform::IoResult<ByteSource> ByteSource::open(const platform::Path& path) {
    auto file = platform::File::open_read(path);
    if (!file) return platform::err(std::move(file).error());
    auto size = file->size();
    if (!size) return platform::err(std::move(size).error());
    return ByteSource::file(std::move(file).value(), *size);
}

std::optional<Sector> ByteSource::sector(std::uint64_t lsn) {
    // Shifting an LSN above this limit by 11 would lose its high bits, so it is refused rather
    // than wrapped to a small offset.
    if (lsn > (UINT64_MAX >> 11)) return std::nullopt;
    Sector sector;
    if (!read_into(lsn_offset(lsn), sector)) return std::nullopt;
    return sector;
}

std::optional<Bytes> ByteSource::sectors(std::uint64_t lsn, std::uint32_t count) {
    if (count == 0) return Bytes{};
    // Checked before anything is allocated: a damaged count must not ask for terabytes.
    if (lsn > (UINT64_MAX >> 11) || lsn_offset(lsn) > size() ||
        std::uint64_t{count} * kSectorSize > size() - lsn_offset(lsn))
        return std::nullopt;
    // By here count * 2048 fits within size(), so the allocation is never larger than the image.
    Bytes block(std::size_t{count} * kSectorSize);
    // In pieces no larger than one read may be.
    for (std::size_t at = 0; at < block.size(); at += kMaxRead) {
        // For 40000 sectors (81,920,000 bytes) the loop reads 67,108,864 bytes and then
        // 14,811,136, each within window_error's kMaxRead limit.
        const std::size_t n = std::min<std::size_t>(kMaxRead, block.size() - at);
        if (!read_into(lsn_offset(lsn) + at, std::span(block).subspan(at, n))) return std::nullopt;
    }
    return block;
}

namespace {

// Why a window cannot be read from a source of `size` bytes, if it cannot; checked before
// anything is allocated for it.
std::optional<FsError> window_error(std::uint64_t offset, std::uint64_t len, std::uint64_t size) {
    if (len > ByteSource::kMaxRead)
        return FsError::unrecognised("file-system read window of " + std::to_string(len) + " bytes exceeds the " +
                                     std::to_string(ByteSource::kMaxRead) + "-byte maximum (corrupt length field?)");
    // offset + len would overflow here, so the window cannot lie inside any source.
    if (offset > UINT64_MAX - len) return FsError::past_end(offset, len, 0);
    // have is what remains from offset: size 4096, offset 3000 and len 2000 give past_end(3000,
    // 2000, 1096); an offset at or past the end reports 0.
    if (offset + len > size) return FsError::past_end(offset, len, offset < size ? size - offset : 0);
    return std::nullopt;
}

}  // namespace

platform::Result<Bytes, FsError> ByteSource::read_at(std::uint64_t offset, std::uint64_t len) {
    if (auto bad = window_error(offset, len, size())) return platform::err(std::move(*bad));
    Bytes out(static_cast<std::size_t>(len));
    if (auto r = read_into(offset, out); !r) return platform::err(std::move(r).error());
    return out;
}

platform::Result<void, FsError> ByteSource::read_into(std::uint64_t offset, std::span<std::uint8_t> out) {
    using platform::err;
    const std::uint64_t len = out.size();
    if (auto bad = window_error(offset, len, size())) return err(std::move(*bad));

    if (!file_) {
        // window_error has already placed offset + len within memory_, so the copy stays in
        // bounds.
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return {};
    }

    if (len == 0) return {};
    auto got = file_->read_at(offset, out.data(), out.size());  // positioned: no shared file offset
    if (!got) return err(FsError::read_failure(got.error().text));
    const std::size_t done = *got;
    // A positioned read that returns fewer bytes than asked is reported as PastEnd, with have set
    // to the count actually read.
    if (done < out.size()) return err(FsError::past_end(offset, len, done));
    return {};
}

platform::Result<std::span<const std::uint8_t>, FsError> ByteSource::view(std::uint64_t offset, std::uint64_t len,
                                                                          platform::MappedRange& mapping) {
    if (auto bad = window_error(offset, len, size())) return platform::err(std::move(*bad));
    // A memory source returns a subspan of its own buffer and leaves mapping untouched.
    if (!file_) return memory_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(len));
    auto mapped = platform::MappedRange::map(*file_, offset, static_cast<std::size_t>(len));
    if (!mapped) return platform::err(FsError::read_failure(mapped.error().text));
    // Assigning replaces whatever range mapping held before, so spans from an earlier view through
    // the same mapping must not be used after this call.
    mapping = std::move(mapped).value();
    return mapping.bytes();
}

}  // namespace sacd
