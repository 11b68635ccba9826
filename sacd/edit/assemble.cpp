#include "sacd/edit/assemble.h"

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "platform/overloaded.h"
#include "sacd/edit/region_content.h"

namespace sacd::edit {

namespace {

using Status = platform::Result<void, SacdError>;

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

platform::Err<SacdError> io_err(platform::IoError e) { return platform::err(SacdError::io(std::move(e))); }
platform::Err<SacdError> malformed(std::string text) { return platform::err(SacdError::malformed(std::move(text))); }

// Whether `path` names the file `source` is, by device and inode: the same file is found
// through links, `..` and other spellings, and as a hard link, where canonical paths differ.
bool names_source(const platform::Path& path, const platform::FileIdentity& source) {
    auto id = platform::identity_of(path);
    return id && *id == source;
}

// Writes the regions one after the other into the side file, at explicit offsets.
class Writer {
public:
    Writer(platform::File& source, platform::File& out) : source_(source), out_(out), buffer_(kCopyBufferSize) {}

    std::uint64_t position() const { return position_; }

    Status put(const Bytes& bytes) {
        if (auto r = out_.write_all_at(position_, bytes.data(), bytes.size()); !r) return io_err(r.error());
        position_ += bytes.size();
        return {};
    }

    // `length` bytes of the source image from `offset`; a source that ends first is an error.
    Status copy(std::uint64_t offset, std::uint64_t length) {
        auto copied = platform::copy_range(source_, offset, out_, position_, length, buffer_);
        if (!copied) return io_err(copied.error());
        if (*copied < length)
            return io_err(platform::IoError::custom(
                "unexpected end of file: the source image ends at byte " + std::to_string(offset + *copied) +
                ", inside a range that runs to byte " + std::to_string(offset + length)));
        position_ += length;
        return {};
    }

private:
    platform::File& source_;
    platform::File& out_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t position_ = 0;
};

Status write_streamed_tail(Writer& w, platform::File& source, const regions::StreamedTail& tail) {
    const SourceRange& range = tail.source;
    if (range.offset == 0 && range.length > 0)
        return malformed("streamed-tail padding has a zero source offset but non-zero length");
    if (tail.window.size() % kSectorSize != 0)
        return malformed("streamed-tail FS window is " + std::to_string(tail.window.size()) + " bytes, not a " +
                         std::to_string(kSectorSize) + "-byte sector multiple");
    if (auto r = w.put(tail.window); !r) return r;
    if (range.length == 0) return {};
    auto size = source.size();
    if (!size) return io_err(size.error());
    if (range.offset > std::numeric_limits<std::uint64_t>::max() - range.length)
        return malformed("streamed-tail padding extent overflows u64");
    const std::uint64_t end = range.offset + range.length;
    if (end > *size)
        return malformed("streamed-tail padding [" + std::to_string(range.offset) + ".." + std::to_string(end) +
                         ") runs past the source length " + std::to_string(*size));
    return w.copy(range.offset, range.length);
}

Status write_region(Writer& w, platform::File& source, const Region& region) {
    if (auto* tail = region.as<regions::StreamedTail>()) return write_streamed_tail(w, source, *tail);
    if (auto* owned = region.as<regions::OwnedBytes>(); owned && owned->bytes.size() % kSectorSize != 0)
        return malformed("transformed FS region is " + std::to_string(owned->bytes.size()) + " bytes, not a " +
                         std::to_string(kSectorSize) + "-byte sector multiple");
    auto content = region_content(region);
    if (!content) return malformed(content.error().message());
    if (auto r = w.put(content->held); !r) return r;
    if (content->from_source) return w.copy(content->from_source->offset, content->from_source->length);
    return {};
}

}  // namespace

platform::Result<void, SacdError> assemble(const Layout& layout, const platform::Path& destination) {
    const platform::Path source_path(layout.source_path);
    platform::Path side = destination;
    side += ".partial";

    // Refused before anything is created: the side file is truncated and the destination
    // replaced, so neither may be the source under another name.
    if (auto source_id = platform::identity_of(source_path)) {
        if (names_source(destination, *source_id) || names_source(side, *source_id))
            return io_err(platform::IoError{platform::IoError::Kind::Other, EINVAL,
                                            "assemble: source and dest refer to the same file - refusing to truncate "
                                            "the input"});
    }

    auto source = platform::File::open_read(source_path);
    if (!source) return io_err(source.error());
    // A leftover side file goes first, so that the new one is created afresh and never through a
    // link that happens to stand under its name.
    (void)platform::remove_file(side);
    auto out = platform::File::create_new(side);
    if (!out) return io_err(out.error());

    Writer writer(*source, *out);
    for (const Region& region : layout.regions)
        if (auto r = write_region(writer, *source, region); !r) return r;

    if (auto r = out->flush_to_device(); !r) return io_err(r.error());
    if (auto r = out->close(); !r) return io_err(r.error());
    if (auto r = platform::rename_replace(side, destination); !r) return io_err(r.error());
    return {};
}

}  // namespace sacd::edit
