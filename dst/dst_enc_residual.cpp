// Residuals of a filter over a channel (was each prediction right, and how sure was it), the
// probability tables derived from their statistics, and the choice between plain and
// Rice-coded filter coefficients and table entries.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "dst/dst_encoder_parts.h"

namespace dst_enc {

namespace {

constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 53;

// Bytes of history before the channel's first sample.
constexpr int kHistoryBytes = kMaxOrder / 8;

}  // namespace

void fir_lut_build(const std::int16_t* coef, int order, FirLut& lut) {
    for (int g = 0; g < kLutGroups; ++g) {
        // Bit k of the byte (k = 0 the last sample, 7 the first) is tap 8g + j - 1 - (7 - k) of
        // sample j: +coefficient when the bit is 1, -coefficient when it is 0.
        std::int16_t twice[8][8];
        std::int16_t all_zero[8] = {};
        for (int k = 0; k < 8; ++k) {
            for (int j = 0; j < 8; ++j) {
                const int t = 8 * g + j - 1 - (7 - k);
                const int c = t >= 0 && t < order ? coef[t] : 0;
                twice[k][j] = static_cast<std::int16_t>(2 * c);
                all_zero[j] = static_cast<std::int16_t>(all_zero[j] - c);
            }
        }
        std::int16_t (*rows)[8] = lut.rows[g];
        std::memcpy(rows[0], all_zero, sizeof all_zero);
        for (int v = 1; v < 256; ++v) {
            const std::int16_t* from = rows[v & (v - 1)];
            const std::int16_t* add = twice[std::countr_zero(static_cast<unsigned>(v))];
            for (int j = 0; j < 8; ++j) rows[v][j] = static_cast<std::int16_t>(from[j] + add[j]);
        }
    }
}

namespace {

// Eight lanes, one per sample of a byte (GCC and Clang vector extensions).
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using I32x8 = std::int32_t __attribute__((vector_size(32)));
using U8x8 = std::uint8_t __attribute__((vector_size(8)));

inline I16x8 row(const FirLut& lut, int g, unsigned v) {
    I16x8 r;
    std::memcpy(&r, lut.rows[g][v], sizeof r);
    return r;
}

}  // namespace

std::uint32_t fir_run(const std::uint8_t* channel, const FirLut& lut, std::uint8_t* symbol, std::uint8_t* bucket,
                      Histogram& histogram) {
    // The channel behind its 16 history bytes.
    std::uint8_t extended[kHistoryBytes + kChannelBytes];
    std::memset(extended, kHistoryFill, kHistoryBytes);
    std::memcpy(extended + kHistoryBytes, channel, kChannelBytes);

    const I32x8 bit_shift = {7, 6, 5, 4, 3, 2, 1, 0};  // sample j is bit 7 - j
    const I32x8 last_bucket = {63, 63, 63, 63, 63, 63, 63, 63};
    // Counts by bucket and symbol, two sets so that neighbouring samples do not wait on each
    // other's increments.
    std::uint32_t counts[2][kBuckets * 2] = {};
    std::uint32_t wrong = 0;
    for (int b = 0; b < kChannelBytes; ++b) {
        const std::uint8_t* s = extended + kHistoryBytes + b;  // s[-g] is byte b - g
        // Two sums of at most nine rows each (within 16 bits), added in a wider integer.
        I16x8 near = row(lut, 0, s[0]);
#pragma GCC unroll 8
        for (int g = 1; g <= 8; ++g) near += row(lut, g, s[-g]);
        I16x8 far = row(lut, 9, s[-9]);
#pragma GCC unroll 8
        for (int g = 10; g < kLutGroups; ++g) far += row(lut, g, s[-g]);
        const I32x8 prediction = __builtin_convertvector(near, I32x8) + __builtin_convertvector(far, I32x8);
        const I32x8 negative = prediction >> 31;  // -1 where the predicted bit is 0
        const I32x8 actual = (I32x8{} + s[0]) >> bit_shift & 1;
        const I32x8 sym = actual ^ (negative + 1);
        const I32x8 magnitude = ((prediction ^ negative) - negative) >> 3;
        const I32x8 bk = magnitude < last_bucket ? magnitude : last_bucket;
        const U8x8 sym8 = __builtin_convertvector(sym, U8x8);
        const U8x8 bk8 = __builtin_convertvector(bk, U8x8);
        std::memcpy(symbol + 8 * b, &sym8, 8);
        std::memcpy(bucket + 8 * b, &bk8, 8);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            counts[j & 1][2 * bk8[j] + sym8[j]] += 1;
            wrong += sym8[j];
        }
    }
    for (int k = 0; k < kBuckets; ++k) {
        histogram[k][0] += counts[0][2 * k] + counts[1][2 * k];
        histogram[k][1] += counts[0][2 * k + 1] + counts[1][2 * k + 1];
    }
    return wrong;
}

int dst_enc_fir_residual(const std::uint8_t* channel, const std::int16_t* coef, int order, std::uint8_t* symbol,
                         std::uint8_t* bucket) {
    if (channel == nullptr || coef == nullptr || symbol == nullptr || bucket == nullptr || order < 1 ||
        order > kMaxOrder)
        return -1;
    for (int k = 0; k < order; ++k)
        if (coef[k] < kCoefMin || coef[k] > kCoefMax) return -1;
    const auto lut = std::make_unique<FirLut>();
    fir_lut_build(coef, order, *lut);
    Histogram scratch = {};
    return static_cast<int>(fir_run(channel, *lut, symbol, bucket, scratch));
}

void dst_enc_residual_histogram(const std::uint8_t* symbol, const std::uint8_t* bucket, int start,
                                Histogram* histogram) {
    if (symbol == nullptr || bucket == nullptr || histogram == nullptr || start < 0 || start >= kSamples) return;
    for (int i = start; i < kSamples; ++i) (*histogram)[std::min<int>(bucket[i], kBuckets - 1)][symbol[i] ? 1 : 0] += 1;
}

int dst_enc_ptable_from_hist(const Histogram& histogram, bool trim, std::uint8_t* table) {
    int filled[kBuckets];
    int highest = -1;
    for (int b = 0; b < kBuckets; ++b) {
        const std::uint64_t right = histogram[b][0], wrong = histogram[b][1];
        if (right > kCountLimit || wrong > kCountLimit) return 0;
        const std::uint64_t total = right + wrong;
        if (total == 0) {
            filled[b] = 0;
            continue;
        }
        // The rounded value of 256 x wrong / total.
        const std::uint64_t p = (wrong * 512 + total) / (2 * total);
        filled[b] = static_cast<int>(std::clamp<std::uint64_t>(p, kTableEntryMin, kTableEntryMax));
        highest = b;
    }
    // Buckets no sample reached take the next populated bucket's value; those above the last
    // populated one take 128.
    int next = kTableEntryMax;
    for (int b = kBuckets - 1; b >= 0; --b) {
        if (b > highest) {
            table[b] = kTableEntryMax;
            continue;
        }
        if (filled[b] != 0) next = filled[b];
        table[b] = static_cast<std::uint8_t>(next);
    }
    if (!trim) return kBuckets;
    // The decoder clamps the bucket to the last entry, so a trailing run of equal entries can
    // be one entry. Two entries are kept at least: the format's one-entry table ({128}) would
    // save 15 bits, but FFmpeg's DST decoder (5.1) reads frames holding one wrongly.
    int length = kBuckets;
    while (length > 2 && table[length - 2] == table[length - 1]) --length;
    return length;
}

int dst_enc_build_ptable(const std::uint8_t* symbol, const std::uint8_t* bucket, int start, bool trim,
                         std::uint8_t* table) {
    if (symbol == nullptr || bucket == nullptr || table == nullptr || start < 1 || start > kMaxOrder) return 0;
    Histogram histogram = {};
    dst_enc_residual_histogram(symbol, bucket, start, &histogram);
    return dst_enc_ptable_from_hist(histogram, trim, table);
}

namespace {

// The residual of value j under a coded form's predictor: what the decoder adds back.
int cc_residual(const int* v, int j, int kind, int method) {
    int x = 0;
    if (kind == DST_CC_FILTER) {
        for (int k = 0; k <= method; ++k) x += kCoefPredictor[method][k] * v[j - k - 1];
        return v[j] + ((x + 4) >> 3);  // the predictor is in eighths, rounded down
    }
    for (int k = 0; k <= method; ++k) x += kTablePredictor[method][k] * v[j - k - 1];
    return v[j] + x;
}

constexpr int kMethods = 3;
constexpr int kCodedFormBits = kMethodBits + kRiceBits;

}  // namespace

int dst_enc_cc_choose(const int* values, int count, int kind, int* method, int* rice) {
    if (values == nullptr || method == nullptr || rice == nullptr) return -2;
    const bool filter = kind == DST_CC_FILTER;
    if (!filter && kind != DST_CC_TABLE) return -2;
    const int max_count = filter ? kMaxOrder : kMaxTableLength;
    const int lowest = filter ? kCoefMin : kTableEntryMin;
    const int highest = filter ? kCoefMax : kTableEntryMax;
    if (count < 1 || count > max_count) return -2;
    for (int j = 0; j < count; ++j)
        if (values[j] < lowest || values[j] > highest) return -2;

    const int width = filter ? kCoefBits : kTableEntryBits;
    const int max_rice = filter ? kMaxFilterRice : kMaxTableRice;
    const int plain = count * width;
    int best = -1, best_method = 0, best_rice = 0;
    for (int m = 0; m < kMethods; ++m) {
        if (count <= m + 1) break;
        int magnitude[kMaxOrder];
        int nonzero = 0;
        for (int j = m + 1; j < count; ++j) {
            const int r = cc_residual(values, j, kind, m);
            magnitude[j] = r < 0 ? -r : r;
            nonzero += r != 0;
        }
        const int residuals = count - m - 1;
        for (int r = 0; r <= max_rice; ++r) {
            int cost = kCodedFormBits + (m + 1) * width + nonzero + residuals * (r + 1);
            for (int j = m + 1; j < count; ++j) cost += magnitude[j] >> r;
            if (best < 0 || cost < best) {
                best = cost;
                best_method = m;
                best_rice = r;
            }
        }
    }
    if (best < 0 || best >= plain) return -1;
    *method = best_method;
    *rice = best_rice;
    return best;
}

void dst_enc_cc_emit(DstBitWriter& w, const int* values, int count, int kind, int method, int rice) {
    const bool filter = kind == DST_CC_FILTER;
    w.put(static_cast<std::uint32_t>(method), kMethodBits);
    for (int k = 0; k <= method; ++k) {
        if (filter)
            w.put_signed(values[k], kCoefBits);
        else
            w.put(static_cast<std::uint32_t>(values[k] - 1), kTableEntryBits);
    }
    w.put(static_cast<std::uint32_t>(rice), kRiceBits);
    for (int j = method + 1; j < count; ++j) w.put_rice(cc_residual(values, j, kind, method), rice);
}

}  // namespace dst_enc
