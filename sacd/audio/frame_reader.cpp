#include "sacd/audio/frame_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sacd::audio {

using platform::err;

platform::Result<std::span<const std::uint8_t>, FsError> PieceReader::view(const Piece& piece) {
    const std::uint64_t end = piece.offset + piece.length;
    if (piece.offset < window_start_ || end > window_start_ + window_.size()) {
        // Refill from the piece on; near the end of the image take only what is there. The
        // buffer is reused: a fresh one per window would cost its pages again every time.
        std::uint64_t len = std::max<std::uint64_t>(window_size_, piece.length);
        if (piece.offset < source_.size()) len = std::min(len, source_.size() - piece.offset);
        len = std::max<std::uint64_t>(len, piece.length);
        window_.resize(static_cast<std::size_t>(len));
        if (auto read = source_.read_into(piece.offset, window_); !read) {
            window_.clear();
            return err(std::move(read).error());
        }
        window_start_ = piece.offset;
    }
    return std::span<const std::uint8_t>(window_.data() + (piece.offset - window_start_), piece.length);
}

platform::Result<void, FsError> PieceReader::append(const Piece& piece, std::vector<std::uint8_t>& out) {
    auto bytes = view(piece);
    if (!bytes) return err(std::move(bytes).error());
    out.insert(out.end(), bytes->begin(), bytes->end());
    return {};
}

platform::Result<void, ContainerError> read_frame_dst(const FrameList& list, std::span<const MultiplexedFrame> frames,
                                                      std::size_t& next, PieceReader& reader,
                                                      std::vector<std::uint8_t>& out) {
    if (next >= frames.size())
        return err(ContainerError{container_errors::SourceEndedEarly{frames.size(), next}});
    const MultiplexedFrame& frame = frames[next];
    out.clear();
    for (const Piece& piece : list.pieces_of(frame)) {
        auto r = reader.append(piece, out);
        if (!r) return err(ContainerError{container_errors::Read{next, std::move(r).error()}});
    }
    ++next;
    return {};
}

namespace {

// A plain-DSD frame's pieces must add up to 9408 bytes; the error for those that do not.
platform::Result<void, ContainerError> check_plain_length(std::span<const Piece> pieces, PieceReader& reader,
                                                          std::uint64_t index) {
    constexpr std::size_t kFrameBytes = 2 * kFrameBytesPerChannel;
    std::uint64_t total = 0;
    for (const Piece& piece : pieces) total += piece.length;
    if (total == kFrameBytes) return {};
    // Read anyway, so that an unreadable frame is said as such rather than as a short one.
    for (const Piece& piece : pieces)
        if (auto r = reader.view(piece); !r)
            return err(ContainerError{container_errors::Read{index, std::move(r).error()}});
    return err(ContainerError{container_errors::PlainFrameLength{index, kFrameBytes, total}});
}

}  // namespace

platform::Result<void, ContainerError> read_plain_dsd_pieces(std::span<const Piece> pieces, PieceReader& reader,
                                                             const FramePieces& take, std::uint64_t index) {
    if (auto checked = check_plain_length(pieces, reader, index); !checked) return checked;
    for (const Piece& piece : pieces) {
        auto bytes = reader.view(piece);
        if (!bytes) return err(ContainerError{container_errors::Read{index, std::move(bytes).error()}});
        take(*bytes);
    }
    return {};
}

platform::Result<void, ContainerError> read_plain_dsd_frame(std::span<const Piece> pieces, PieceReader& reader,
                                                            DsdFrame& out, std::uint64_t index) {
    if (auto checked = check_plain_length(pieces, reader, index); !checked) return checked;
    out.channel_count = 2;
    out.frame_len = kFrameBytesPerChannel;
    out.channels.resize(2);
    out.channels[0].resize(kFrameBytesPerChannel);
    out.channels[1].resize(kFrameBytesPerChannel);
    // Straight from the reader's window into the channels: even bytes to the left channel, odd
    // ones to the right, counted across the pieces (a piece may end between the two).
    std::uint8_t* channel[2] = {out.channels[0].data(), out.channels[1].data()};
    std::size_t at = 0;  // bytes of the frame taken so far
    for (const Piece& piece : pieces) {
        auto bytes = reader.view(piece);
        if (!bytes) return err(ContainerError{container_errors::Read{index, std::move(bytes).error()}});
        const std::uint8_t* in = bytes->data();
        std::size_t n = bytes->size();
        if (at % 2 == 1 && n > 0) {
            channel[1][at / 2] = *in++;
            --n;
            ++at;
        }
        std::uint8_t* left = channel[0] + at / 2;
        std::uint8_t* right = channel[1] + at / 2;
        const std::size_t pairs = n / 2;
        std::size_t k = 0;
#if defined(__SSE2__)
        // Sixteen pairs at a time: the low bytes of the 16-bit lanes are the left channel's.
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; k + 16 <= pairs; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + k),
                             _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(right + k),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        }
#endif
        for (; k < pairs; ++k) {
            left[k] = in[2 * k];
            right[k] = in[2 * k + 1];
        }
        at += 2 * pairs;
        if (n % 2 == 1) {
            channel[0][at / 2] = in[n - 1];
            ++at;
        }
    }
    return {};
}

}  // namespace sacd::audio
