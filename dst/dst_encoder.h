// DST frame encoder (Direct Stream Transfer, ISO/IEC 14496-3): turns one frame of plain one-bit
// audio (2, 5 or 6 channels of 4704 bytes) into a DST frame that dst_decode_frame_c reads back
// exactly, or into a plain frame when DST would not be smaller. A plain function interface
// with integer status codes, depending on the C++ standard library only.
//
// Every thread keeps its own working memory (autocorrelations, look-up tables, residuals),
// created on its first call and reused for later frames, so any number of threads may encode
// at the same time. The profiling counters are the only state shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

// The settings of one filter design (one candidate of the search).
struct EncParams {
    float threshold;           // Levinson stops when the prediction error falls below threshold x r[0]; > 0
    std::uint8_t order;        // maximum prediction order, 1..128
    std::uint8_t window;       // autocorrelation window type, 0..7 (1, 5 or 6 in a candidate search)
    std::uint8_t smooth;       // smooth the coefficients: 0, 1
    std::uint8_t guard;        // limit coefficient growth: 0, 1
    std::uint8_t coded_tables; // allow Rice-coded filters and tables: 0, 1
    std::uint8_t trim_tables;  // shorten probability tables: 0, 1
    std::uint8_t grouping;     // DST_GROUP_*
    float noise;               // white-noise term, r[0] x (1 + noise): +0, or 0 < noise <= 0.001
};

// Channel-to-filter groupings.
enum : std::uint8_t {
    DST_GROUP_PER_CHANNEL = 0,  // a filter per channel
    DST_GROUP_SHARED = 1,       // one filter for all channels
    DST_GROUP_PAIRED = 2,       // 5 channels: 0,0,1,2,2; 6 channels: 0,0,1,2,3,3; stereo as shared
};

// Status codes of the encoder; a positive result is the frame's length in bytes.
enum : int {
    DST_ENC_BAD_CHANNELS = -1,      // channel count not 2, 5 or 6
    DST_ENC_BAD_PARAMS = -2,        // an argument or EncParams field out of range
    DST_ENC_BUFFER_TOO_SMALL = -3,  // output smaller than 4704 x channels + 1 bytes
    DST_ENC_INTERNAL = -4,          // an internal invariant failed
};

// Encodes `frame` (the channels one after another, 4704 bytes each, the earliest sample in the
// most significant bit) with one design. Writes the frame to `out` (never more than `out_len`
// bytes), sets `*dst_flag` to 1 for a DST frame or 0 for a plain one, and returns its length or
// a negative status.
int dst_encode_frame(const std::uint8_t* frame, int channels, const EncParams* params, std::uint8_t* out,
                     std::size_t out_len, int* dst_flag);

// The same with a search over `count` (1..64) candidates, which must all use window 1, 5 or 6
// and the same coded_tables and trim_tables; the smallest frame found is returned.
int dst_encode_frame_best(const std::uint8_t* frame, int channels, const EncParams* candidates, int count,
                          std::uint8_t* out, std::size_t out_len, int* dst_flag);

// Compression modes and their candidate lists. `turbo` encodes its single entry with
// dst_encode_frame; the others search their list.
enum : int { DST_MODE_MAX = 0, DST_MODE_HIGH = 1, DST_MODE_FAST = 2, DST_MODE_TURBO = 3 };

struct DstCandidateList {
    const EncParams* entries;
    int count;
};

// The list of a mode for a channel count (stereo lists for 2 channels, multichannel for 5 and
// 6); an empty list for an unknown mode.
DstCandidateList dst_enc_candidates(int mode, int channels);

// Encodes a frame in a compression mode; the result as for dst_encode_frame (an unknown mode is
// DST_ENC_BAD_PARAMS).
int dst_encode_frame_mode(const std::uint8_t* frame, int channels, int mode, std::uint8_t* out, std::size_t out_len,
                          int* dst_flag);

// Process-wide profiling counters, updated with atomic additions once per encoded frame.
enum : int {
    DST_PROF_AUTOCORR_CYCLES = 0,
    DST_PROF_DESIGN_CYCLES,
    DST_PROF_RESIDUAL_CYCLES,
    DST_PROF_TABLE_CYCLES,
    DST_PROF_HEADER_CYCLES,
    DST_PROF_ENCODE_CYCLES,  // the exact encodes: arithmetic coding and frame assembly
    DST_PROF_DESIGNS,        // filter designs evaluated
    DST_PROF_FRAMES,
    DST_PROF_COUNTERS,
};

// Copies the DST_PROF_COUNTERS counters to `destination` and, when `reset` is true, clears them.
void dst_enc_prof_snapshot(std::uint64_t* destination, bool reset);

// ---------------------------------------------------------------------------------------------
// Candidate lists: (window, smooth, grouping, noise); every entry has threshold 0.003, order 128,
// guard, coded tables and trimmed tables. The order of a list decides ties.

namespace dst_candidates {
inline constexpr std::uint8_t kShared = DST_GROUP_SHARED;
inline constexpr std::uint8_t kPaired = DST_GROUP_PAIRED;
inline constexpr std::uint8_t kPerChannel = DST_GROUP_PER_CHANNEL;
constexpr EncParams make(std::uint8_t window, std::uint8_t smooth, std::uint8_t grouping, float noise) {
    return EncParams{0.003f, 128, window, smooth, 1, 1, 1, grouping, noise};
}
}  // namespace dst_candidates

inline constexpr EncParams CAND_TURBO_STEREO[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
};

inline constexpr EncParams CAND_TURBO_MCH[] = {
    dst_candidates::make(1, 1, dst_candidates::kPaired, 0),
};

inline constexpr EncParams CAND_FAST_STEREO[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 3e-6f),
};

inline constexpr EncParams CAND_FAST_MCH[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 0),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 0),
};

inline constexpr EncParams CAND_HIGH_STEREO[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 0),
    dst_candidates::make(1, 0, dst_candidates::kPerChannel, 0),
};

inline constexpr EncParams CAND_HIGH_MCH[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 0),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 3e-6f),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 1e-5f),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 0),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 3e-6f),
    dst_candidates::make(1, 0, dst_candidates::kPerChannel, 0),
};

inline constexpr EncParams PROD_CANDIDATES_STEREO[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(5, 1, dst_candidates::kShared, 0),
    dst_candidates::make(5, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(5, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(6, 1, dst_candidates::kShared, 0),
    dst_candidates::make(6, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(6, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 0),
    dst_candidates::make(1, 0, dst_candidates::kPerChannel, 0),
};

inline constexpr EncParams PROD_CANDIDATES_MCH[] = {
    dst_candidates::make(1, 1, dst_candidates::kShared, 0),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(1, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(1, 0, dst_candidates::kShared, 0),
    dst_candidates::make(5, 1, dst_candidates::kShared, 0),
    dst_candidates::make(5, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(5, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(6, 1, dst_candidates::kShared, 0),
    dst_candidates::make(6, 1, dst_candidates::kShared, 3e-6f),
    dst_candidates::make(6, 1, dst_candidates::kShared, 1e-5f),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 0),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 3e-6f),
    dst_candidates::make(1, 1, dst_candidates::kPaired, 1e-5f),
    dst_candidates::make(1, 0, dst_candidates::kPaired, 0),
    dst_candidates::make(5, 1, dst_candidates::kPaired, 0),
    dst_candidates::make(5, 1, dst_candidates::kPaired, 3e-6f),
    dst_candidates::make(5, 1, dst_candidates::kPaired, 1e-5f),
    dst_candidates::make(6, 1, dst_candidates::kPaired, 0),
    dst_candidates::make(6, 1, dst_candidates::kPaired, 3e-6f),
    dst_candidates::make(6, 1, dst_candidates::kPaired, 1e-5f),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 0),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 1e-6f),
    dst_candidates::make(1, 1, dst_candidates::kPerChannel, 3e-6f),
    dst_candidates::make(1, 0, dst_candidates::kPerChannel, 0),
};
