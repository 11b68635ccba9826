// Reading a frame's bytes back from the image by its piece list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"
#include "sacd/audio/container_error.h"
#include "sacd/audio/demux.h"
#include "sacd/audio/dsd_frame.h"
#include "sacd/image.h"

namespace sacd::audio {

// Serves pieces from a window of the image read in large blocks, so that reading a track's
// frames in order costs one read per window instead of one per packet. The window stays in the
// processor's cache between the read and the use of its bytes; a window of megabytes does not.
class PieceReader {
public:
    static constexpr std::uint64_t kWindow = std::uint64_t{256} << 10;

    explicit PieceReader(ByteSource& source, std::uint64_t window = kWindow) : source_(source), window_size_(window) {}

    // Appends the piece's bytes to `out`.
    platform::Result<void, FsError> append(const Piece& piece, std::vector<std::uint8_t>& out);
    // The piece's bytes in the window, valid until the next call.
    platform::Result<std::span<const std::uint8_t>, FsError> view(const Piece& piece);

private:
    ByteSource& source_;
    std::uint64_t window_size_;
    std::uint64_t window_start_ = 0;
    Bytes window_;
};

// The next DST frame's bytes; `next` is advanced on success.
platform::Result<void, ContainerError> read_frame_dst(const FrameList& list, std::span<const MultiplexedFrame> frames,
                                                      std::size_t& next, PieceReader& reader,
                                                      std::vector<std::uint8_t>& out);

// A plain-DSD frame's 9408 bytes as stored, handed to `take` piece by piece as they lie in the
// image; a frame of another length is refused before any of it is handed over.
platform::Result<void, ContainerError> read_plain_dsd_pieces(std::span<const Piece> pieces, PieceReader& reader,
                                                             const FramePieces& take, std::uint64_t index);

// A plain-DSD frame: exactly 9408 bytes alternating between the two channels. `index` names the
// frame (from 0 within its track) in errors.
platform::Result<void, ContainerError> read_plain_dsd_frame(std::span<const Piece> pieces, PieceReader& reader,
                                                            DsdFrame& out, std::uint64_t index);

}  // namespace sacd::audio
