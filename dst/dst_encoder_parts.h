// The DST encoder's parts, shared by its sources and its tests: filter design (autocorrelation,
// Levinson-Durbin, quantisation), residuals and probability tables, coefficient coding, the
// header writer, the arithmetic coder and frame assembly. Callers outside dst/ use
// dst_encoder.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dst/dst_encoder.h"
#include "dst/dst_format.h"

namespace dst_enc {

using namespace dst_format;

inline constexpr int kChannelBytes = kSacdFrameLength;
inline constexpr int kSamples = kSacdFrameSamples;  // per channel
inline constexpr int kLags = kMaxOrder + 1;          // r[0..128]
inline constexpr int kBuckets = kMaxTableLength;     // min(|prediction| >> 3, 63)
inline constexpr int kWindowTypes = 8;

// Samples per channel and bucket: [bucket][0] right predictions, [bucket][1] wrong ones.
using Histogram = std::uint64_t[kBuckets][2];

// The plain frame size in bytes: the ceiling of every encoded frame.
constexpr std::size_t plain_frame_bytes(int channels) {
    return static_cast<std::size_t>(kChannelBytes) * static_cast<std::size_t>(channels) + 1;
}

// The filters of one frame: how channels map to filters and every filter's coefficients.
struct Design {
    int filters = 0;                           // F, 1..channels
    std::uint8_t map[kMaxChannels] = {};       // filter of each channel, canonical
    int order[kMaxChannels] = {};              // 1..128
    std::int16_t coef[kMaxChannels][kMaxOrder] = {};
};

// Per channel: the residual symbol of every sample (1 = prediction wrong), its bucket, and the
// histogram of (bucket, symbol) without the first `order` samples.
struct Residuals {
    std::uint8_t symbol[kMaxChannels][kSamples];
    std::uint8_t bucket[kMaxChannels][kSamples];
    Histogram histogram[kMaxChannels];
    std::uint64_t wrong;  // wrong predictions of all channels and samples
};

// ---------------------------------------------------------------------------------------------
// Bit writer: most significant bit first. Once a write would pass the capacity the overflow
// flag is set and every further write is ignored. Each byte is cleared when its first bit is
// written, so the unused low bits of the last byte are 0.

struct DstBitWriter {
    std::uint8_t* buffer = nullptr;
    std::size_t capacity_bits = 0;
    std::size_t position = 0;  // bits written
    bool overflow = false;

    void put_bit(unsigned bit) {
        if (overflow || position >= capacity_bits) {
            overflow = true;
            return;
        }
        const unsigned shift = 7 - static_cast<unsigned>(position & 7);
        std::uint8_t& byte = buffer[position >> 3];
        byte = static_cast<std::uint8_t>(shift == 7 ? bit << 7 : byte | (bit << shift));
        ++position;
    }
    // The low `bits` bits of `value` (bits <= 32), most significant first.
    void put(std::uint32_t value, int bits) {
        if (overflow || static_cast<std::size_t>(bits) > capacity_bits - position) {
            for (int i = bits - 1; i >= 0; --i) put_bit((value >> i) & 1u);  // up to the capacity
            return;
        }
        while (bits > 0) {
            const int room = 8 - static_cast<int>(position & 7);
            const int take = bits < room ? bits : room;
            const unsigned chunk = static_cast<unsigned>(value >> (bits - take)) & ((1u << take) - 1);
            std::uint8_t& byte = buffer[position >> 3];
            const unsigned placed = chunk << (room - take);
            byte = static_cast<std::uint8_t>(room == 8 ? placed : byte | placed);
            position += static_cast<std::size_t>(take);
            bits -= take;
        }
    }
    void put_signed(int value, int bits) { put(static_cast<std::uint32_t>(value), bits); }
    void put_repeated(unsigned bit, std::size_t count) {
        for (; count >= 32; count -= 32) put(bit ? ~0u : 0u, 32);
        put(bit ? ~0u : 0u, static_cast<int>(count));
    }
    // Rice code with parameter m: |value| >> m zeros, a one, the low m bits of |value|, then a
    // sign bit (1 = negative) when value is not 0.
    void put_rice(int value, int m) {
        const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
        put_repeated(0, magnitude >> m);
        put_bit(1);
        put(magnitude & ((1u << m) - 1), m);
        if (value != 0) put_bit(value < 0 ? 1 : 0);
    }
    std::size_t bytes() const { return (position + 7) / 8; }
};

// ---------------------------------------------------------------------------------------------
// Filter design

// Autocorrelation r[0..order] of one channel's 4704 bytes (samples as +1 and -1) under window
// type 0..7. Writes nothing when the order exceeds 128, the window exceeds 7 or an array is
// missing.
void dst_enc_autocorr(const std::uint8_t* channel, int order, int window, double* r);

// The type 1, 5 and 6 autocorrelations r[0..128] of one channel in one pass.
void enc_autocorr3(const std::uint8_t* channel, double* r1, double* r5, double* r6);

// Levinson-Durbin on r[0..order] with r[0] replaced by `r0`: writes the prediction coefficients
// c[0..reached-1] (prediction = sum of c[i] x[n-1-i]) and returns the order reached (0 = failure).
int enc_levinson(const double* r, double r0, int order, double threshold, double* c);

// One filter from a summed autocorrelation r[0..order]: Levinson-Durbin, the guard and the
// smoothing of `params`, quantisation to -255..255. Returns the order (0 = failure).
int dst_enc_design_filter(const double* r, int order, const EncParams& params, std::int16_t* coef);

// The channel-to-filter map of a grouping; returns the number of filters.
int enc_grouping_map(int channels, int grouping, std::uint8_t* map);

// Designs every filter of `design` (its map and filter count already set) from the per-channel
// autocorrelations r[channel][0..128]. Filter 0's first coefficient is made odd.
void enc_design_from_autocorr(const double* const* r, int channels, const EncParams& params, Design& design);

// The same, reading the calling thread's per-frame autocorrelation cache (filled on demand for
// the window types of `used_windows`, a bit per type). Returns the filter count.
int batch_design_from_cache(const std::uint8_t* frame, int channels, const EncParams& params, unsigned used_windows,
                            Design& design);

// Forgets the calling thread's cached autocorrelations (a new frame starts).
void enc_autocorr_cache_clear();

// ---------------------------------------------------------------------------------------------
// Residuals, probability tables, coefficient coding

// Look-up table of one filter. The encoder knows every bit in advance, so it predicts the eight
// samples of a byte at once from the whole bytes before it: rows[g][v][j] is the share, in the
// prediction of sample j of byte b, of the taps that reach byte b - g when that byte is v
// (g = 0..16; of byte b itself only the bits before sample j count). The sum over g is the
// decoder's prediction exactly; any nine rows sum within 16 bits.
inline constexpr int kLutGroups = kMaxOrder / 8 + 1;
struct FirLut {
    alignas(64) std::int16_t rows[kLutGroups][256][8];
};
void fir_lut_build(const std::int16_t* coef, int order, FirLut& lut);

// Runs a filter over one channel: writes every sample's residual symbol and bucket, adds every
// sample to `histogram` and returns the number of wrong predictions.
std::uint32_t fir_run(const std::uint8_t* channel, const FirLut& lut, std::uint8_t* symbol, std::uint8_t* bucket,
                      Histogram& histogram);

// fir_run for given coefficients; -1 when an array is missing, the order is outside 1..128 or a
// coefficient outside -256..255.
int dst_enc_fir_residual(const std::uint8_t* channel, const std::int16_t* coef, int order, std::uint8_t* symbol,
                         std::uint8_t* bucket);

// Adds samples start..37631 to `histogram`; nothing for a start above 37631 or a missing array.
void dst_enc_residual_histogram(const std::uint8_t* symbol, const std::uint8_t* bucket, int start,
                                Histogram* histogram);

// The probability table (entries 1..128, wrong predictions in 256ths) of a histogram; returns
// its length, or 0 when a count exceeds 2^53.
int dst_enc_ptable_from_hist(const Histogram& histogram, bool trim, std::uint8_t* table);

// The table of one channel's samples from `start` (1..128) on; length 0 for invalid input.
int dst_enc_build_ptable(const std::uint8_t* symbol, const std::uint8_t* bucket, int start, bool trim,
                         std::uint8_t* table);

enum : int { DST_CC_FILTER = 0, DST_CC_TABLE = 1 };

// The cheapest coded form of filter coefficients (kind DST_CC_FILTER) or table entries
// (DST_CC_TABLE): returns its size in bits (Method, leading values, Rice parameter and
// residuals; not the Coded flag) and writes its method and Rice parameter; -1 when no coded
// form is shorter than plain, -2 for invalid input.
int dst_enc_cc_choose(const int* values, int count, int kind, int* method, int* rice);

// Writes the coded form chosen by dst_enc_cc_choose (everything after the Coded flag).
void dst_enc_cc_emit(DstBitWriter& w, const int* values, int count, int kind, int method, int rice);

// ---------------------------------------------------------------------------------------------
// Frame assembly

// Writes the header of a DST frame (one segment per channel, one table per filter under the
// filters' map, Half_Probability for every channel). Returns 0, -1 for a channel count other
// than 2, 5 or 6, or -2 for invalid input (then nothing is written).
int dst_enc_emit_header(DstBitWriter& w, int channels, int filters, const std::uint8_t* map, const int* order,
                        const std::int16_t (*coef)[kMaxOrder], const int* table_length,
                        const std::uint8_t (*table)[kMaxTableLength], bool coded_tables);

// Appends the A_Data of `count` symbols (1 = prediction wrong) with their probabilities (1..128,
// of a wrong prediction in 256ths) after the initial bit of probability `p0`. Writes nothing for
// invalid input.
void dst_enc_ac_encode(DstBitWriter* w, const std::uint8_t* symbol, const std::uint8_t* probability,
                       std::ptrdiff_t count, int p0);

// Encodes a frame with the given filters into `out` (at least the plain frame size): a DST
// frame, or a plain one when DST is not smaller. `residuals` may hold the filters' residuals
// already (as enc_run_filters leaves them); otherwise they are computed into the thread's work
// area. Returns the length or a negative status and sets `*dst_flag`.
int enc_code_with_designs(const std::uint8_t* frame, int channels, const Design& design, bool coded_tables,
                          bool trim_tables, const Residuals* residuals, std::uint8_t* out, std::size_t out_len,
                          int* dst_flag);

// Runs every channel through its filter; returns the wrong predictions of all channels.
std::uint64_t enc_run_filters(const std::uint8_t* frame, int channels, const Design& design,
                              Residuals& residuals);

// Writes the plain frame of `frame` into `out` (byte 0 = 0, then the channels interleaved byte
// by byte) and returns its length.
int enc_write_plain(const std::uint8_t* frame, int channels, std::uint8_t* out);

// Checks one EncParams for a single design (any window); DST_ENC_BAD_PARAMS or 0.
int enc_check_params(const EncParams& params);

}  // namespace dst_enc
