#include "sacd/audio/dsf_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <vector>

#include "platform/bytes.h"

namespace sacd::audio {

namespace {

using platform::err;
using namespace container_errors;

// Frames hold the earliest sample in bit 7, DSF wants it in bit 0.
constexpr std::array<std::uint8_t, 256> kReverseBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (v & (1u << bit)) r |= 0x80u >> bit;
        t[v] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

#if defined(__SSE2__)
// Sixteen bytes' bit order reversed by the three swaps reverse_bits uses; the masks keep every
// bit inside its byte.
__m128i reverse_bits_16(__m128i x) {
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
    x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), m1), _mm_slli_epi16(_mm_and_si128(x, m1), 1));
    x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), m2), _mm_slli_epi16(_mm_and_si128(x, m2), 2));
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), m4), _mm_slli_epi16(_mm_and_si128(x, m4), 4));
}
#endif

// dst[k] = src[k] with its bit order reversed, eight bytes per step: swapping neighbouring bits,
// then pairs, then nibbles within each byte. Each byte keeps its place, so the host's byte order
// does not matter.
void reverse_bits(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), reverse_bits_16(x));
    }
#endif
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::memcpy(&x, src + k, 8);
        x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
        x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
        x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
        std::memcpy(dst + k, &x, 8);
    }
    for (; k < n; ++k) dst[k] = kReverseBits[src[k]];
}

// `pairs` byte pairs from `in` split into `left` (the first of each pair) and `right`, each byte
// bit-reversed: the disc's interleaved stereo made into DSF's two blocks in one pass. `k` pairs
// are done already.
void split_reversed_from(const std::uint8_t* in, std::size_t pairs, std::uint8_t* left, std::uint8_t* right,
                         std::size_t k) {
#if defined(__SSE2__)
    // Sixteen pairs at a time: the low bytes of the 16-bit lanes are the left channel's.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; k + 16 <= pairs; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 16));
        const __m128i l = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i r = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + k), reverse_bits_16(l));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + k), reverse_bits_16(r));
    }
#endif
    for (; k < pairs; ++k) {
        left[k] = kReverseBits[in[2 * k]];
        right[k] = kReverseBits[in[2 * k + 1]];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Every byte's bit order reversed: each nibble looked up reversed, the low one placed high.
__attribute__((target("avx2"))) inline __m256i reverse_bits_32(__m256i x) {
    const __m256i low_to_high = _mm256_setr_epi8(
        0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10, char(0x90), 0x50, char(0xD0),
        0x30, char(0xB0), 0x70, char(0xF0), 0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0),
        0x10, char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0));
    const __m256i high_to_low = _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB,
                                                 0x7, 0xF, 0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD,
                                                 0x3, 0xB, 0x7, 0xF);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    return _mm256_or_si256(_mm256_shuffle_epi8(low_to_high, _mm256_and_si256(x, nibble)),
                           _mm256_shuffle_epi8(high_to_low, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

// The same 32 pairs at a time on processors with AVX2, where most of the plain-DSD extraction's
// own time goes: bytes sorted into halves within each lane, the halves gathered across lanes,
// and each nibble reversed by a table lookup.
__attribute__((target("avx2"))) void split_reversed_avx2(const std::uint8_t* in, std::size_t pairs,
                                                         std::uint8_t* left, std::uint8_t* right) {
    const __m256i evens_first =
        _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9,
                         11, 13, 15);
    std::size_t k = 0;
    for (; k + 32 <= pairs; k += 32) {
        // Per lane: eight left bytes, then eight right bytes.
        const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k)),
                                              evens_first);
        const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 32)),
                                              evens_first);
        // Quadwords 0..3 of the unpacked halves hold pairs 0-7, 16-23, 8-15, 24-31: put them in order.
        const __m256i l = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
        const __m256i r = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + k), reverse_bits_32(l));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + k), reverse_bits_32(r));
    }
    split_reversed_from(in, pairs, left, right, k);
}
#endif

void split_reversed_portable(const std::uint8_t* in, std::size_t pairs, std::uint8_t* left, std::uint8_t* right) {
    split_reversed_from(in, pairs, left, right, 0);
}

using SplitReversed = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*);

// Chosen once, for the processor the program runs on.
const SplitReversed split_reversed = [] {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) return SplitReversed{split_reversed_avx2};
#endif
    return SplitReversed{split_reversed_portable};
}();

// The DSF channel type for the channel counts SACD areas have; 0 when there is none.
std::uint32_t dsf_channel_type(std::uint32_t channels) {
    switch (channels) {
        case 2: return 2;  // stereo
        case 5: return 6;  // 5 channels: front L, front R, centre, surround L, surround R
        case 6: return 7;  // 5.1
        default: return 0;
    }
}

ContainerError write_failure(platform::BufferedWriter& out) {
    auto flushed = out.flush();
    return ContainerError::write(flushed.ok() ? platform::IoError::custom("write failed") : flushed.error());
}

void put_id(std::uint8_t* p, const char (&id)[5]) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(id[i]);
}

std::array<std::uint8_t, kDsfHeaderSize> dsf_header(std::uint32_t channels, std::uint32_t frequency,
                                                    std::uint64_t frames, std::uint64_t blocks,
                                                    std::uint64_t tag_size) {
    const std::uint64_t data_bytes = std::uint64_t{channels} * blocks * kDsfBlockSize;
    std::array<std::uint8_t, kDsfHeaderSize> h{};
    put_id(&h[0], "DSD ");
    platform::write_u64_le(&h[4], 28);
    platform::write_u64_le(&h[12], kDsfHeaderSize + data_bytes + tag_size);
    platform::write_u64_le(&h[20], tag_size > 0 ? kDsfHeaderSize + data_bytes : 0);
    put_id(&h[28], "fmt ");
    platform::write_u64_le(&h[32], 52);
    platform::write_u32_le(&h[40], 1);  // format version
    platform::write_u32_le(&h[44], 0);  // raw DSD
    platform::write_u32_le(&h[48], dsf_channel_type(channels));
    platform::write_u32_le(&h[52], channels);
    platform::write_u32_le(&h[56], frequency);
    platform::write_u32_le(&h[60], 1);  // bits per sample: one, least significant bit first
    platform::write_u64_le(&h[64], frames * kSamplesPerFrame);  // the true length, without block padding
    platform::write_u32_le(&h[72], kDsfBlockSize);
    platform::write_u32_le(&h[76], 0);
    put_id(&h[80], "data");
    platform::write_u64_le(&h[84], 12 + data_bytes);
    return h;
}

}  // namespace

std::uint64_t dsf_blocks_per_channel(std::uint64_t frames) {
    // 128 frames are exactly 147 blocks; any other remainder leaves a partly filled last block.
    return frames * kFrameBytesPerChannel / kDsfBlockSize + (frames % 128 != 0 ? 1 : 0);
}

namespace {

// One block round at a time (channel 0's 4096-byte block, channel 1's, ...), bits reversed on
// the way in, each written as soon as it is full. Every channel receives the same number of
// bytes, so one fill level serves all.
class BlockRounds {
public:
    BlockRounds(platform::BufferedWriter& out, std::uint32_t channels)
        : out_(out), round_(std::size_t{channels} * kDsfBlockSize) {}

    // `n` bytes of every channel, channel c's at planes[c].
    void put_planar(const std::vector<std::vector<std::uint8_t>>& planes, std::size_t n) {
        for (std::size_t pos = 0; pos < n;) {
            const std::size_t take = std::min(kDsfBlockSize - fill_, n - pos);
            for (std::size_t c = 0; c < planes.size(); ++c)
                reverse_bits(planes[c].data() + pos, block(c) + fill_, take);
            advance(take);
            pos += take;
        }
    }

    // Stereo bytes as the disc stores them, left and right alternating; a piece may end between
    // the two bytes of a pair.
    void put_interleaved(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* in = bytes.data();
        std::size_t n = bytes.size();
        if (half_ && n > 0) {
            put_pair(carry_, in[0]);
            half_ = false;
            ++in;
            --n;
        }
        for (std::size_t pos = 0; pos + 2 <= n;) {
            const std::size_t pairs = std::min(kDsfBlockSize - fill_, (n - pos) / 2);
            split_reversed(in + pos, pairs, block(0) + fill_, block(1) + fill_);
            pos += 2 * pairs;
            advance(pairs);
        }
        if (n % 2 == 1) {
            carry_ = in[n - 1];
            half_ = true;
        }
    }

    // Pads the last round with zeros and writes it; the number of rounds written in all.
    std::uint64_t finish() {
        if (fill_ > 0) {
            for (std::size_t c = 0; c < round_.size() / kDsfBlockSize; ++c)
                std::fill(block(c) + fill_, block(c) + kDsfBlockSize, std::uint8_t{0});
            out_.write(round_.data(), round_.size());
            ++rounds_;
            fill_ = 0;
        }
        return rounds_;
    }

private:
    std::uint8_t* block(std::size_t c) { return round_.data() + c * kDsfBlockSize; }

    void put_pair(std::uint8_t left, std::uint8_t right) {
        block(0)[fill_] = kReverseBits[left];
        block(1)[fill_] = kReverseBits[right];
        advance(1);
    }

    void advance(std::size_t n) {
        fill_ += n;
        if (fill_ == kDsfBlockSize) {
            out_.write(round_.data(), round_.size());
            ++rounds_;
            fill_ = 0;
        }
    }

    platform::BufferedWriter& out_;
    std::vector<std::uint8_t> round_;
    std::size_t fill_ = 0;
    std::uint64_t rounds_ = 0;
    bool half_ = false;      // a left byte is waiting for its right one
    std::uint8_t carry_ = 0;
};

// The header, then the rounds `fill` writes, then the tag; `fill` returns the first error.
template <class Fill>
platform::Result<void, ContainerError> write_dsf_with(platform::BufferedWriter& out, const TrackMeta& meta,
                                                      std::uint32_t frame_count, Fill&& fill) {
    const std::uint32_t channels = meta.channel_count;
    if (dsf_channel_type(channels) == 0) return err(ContainerError(BadChannelCount{channels}));

    const std::vector<std::uint8_t> tag = meta.id3_v2();
    const std::uint64_t blocks = dsf_blocks_per_channel(frame_count);
    const auto header = dsf_header(channels, meta.sampling_frequency, frame_count, blocks, tag.size());
    out.write(header.data(), header.size());

    BlockRounds rounds(out, channels);
    if (auto filled = fill(rounds); !filled) return filled;
    if (const std::uint64_t written = rounds.finish(); written != blocks)
        return err(ContainerError(DsfBlockCount{written, blocks}));

    if (!tag.empty()) out.write(tag.data(), tag.size());
    if (out.failed()) return err(write_failure(out));
    return {};
}

}  // namespace

platform::Result<void, ContainerError> write_dsf(platform::BufferedWriter& out, const TrackMeta& meta,
                                                 std::uint32_t frame_count, const DsdFrameSource& source) {
    const std::uint32_t channels = meta.channel_count;
    return write_dsf_with(out, meta, frame_count, [&](BlockRounds& rounds) -> platform::Result<void, ContainerError> {
        DsdFrame frame;
        for (std::uint32_t i = 0; i < frame_count; ++i) {
            if (auto pulled = source(frame); !pulled) return err(std::move(pulled).error());
            if (frame.channels.size() != channels)
                return err(ContainerError(
                    ChannelCountMismatch{i, channels, static_cast<std::uint32_t>(frame.channels.size())}));
            for (const auto& ch : frame.channels)
                if (ch.size() != kFrameBytesPerChannel)
                    return err(ContainerError(FrameLengthMismatch{i, kFrameBytesPerChannel, ch.size()}));
            rounds.put_planar(frame.channels, kFrameBytesPerChannel);
            // Stop at the first write failure instead of draining the rest of the track.
            if (out.failed()) return err(write_failure(out));
        }
        return {};
    });
}

platform::Result<void, ContainerError> write_dsf_interleaved(platform::BufferedWriter& out, const TrackMeta& meta,
                                                             std::uint32_t frame_count,
                                                             const FramePieceSource& source) {
    // The disc stores plain DSD as stereo only.
    if (meta.channel_count != 2) return err(ContainerError(ChannelCountMismatch{0, 2, meta.channel_count}));
    return write_dsf_with(out, meta, frame_count, [&](BlockRounds& rounds) -> platform::Result<void, ContainerError> {
        std::uint64_t taken = 0;
        const FramePieces take = [&](std::span<const std::uint8_t> piece) {
            taken += piece.size();
            rounds.put_interleaved(piece);
        };
        for (std::uint32_t i = 0; i < frame_count; ++i) {
            taken = 0;
            if (auto pulled = source(take); !pulled) return err(std::move(pulled).error());
            if (taken != 2 * kFrameBytesPerChannel)
                return err(ContainerError(FrameLengthMismatch{i, 2 * kFrameBytesPerChannel, taken}));
            if (out.failed()) return err(write_failure(out));
        }
        return {};
    });
}

}  // namespace sacd::audio
