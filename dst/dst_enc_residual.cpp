// Residuals of a filter over a channel (was each prediction right, and how sure was it), the
// probability tables derived from their statistics, and the choice between plain and
// Rice-coded filter coefficients and table entries.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dst/dst_encoder_parts.h"

namespace dst_enc {

namespace {

constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 53;

// Bytes of history before the channel's first sample.
constexpr int kHistoryBytes = kMaxOrder / 8;

}  // namespace

void fir_lut_build(const std::int16_t* coef, int order, FirLut& lut) {
    for (int t = 0; t < 16; ++t) {
        int twice[8];
        int all_zero = 0;
        for (int k = 0; k < 8; ++k) {
            const int c = 8 * t + k < order ? coef[8 * t + k] : 0;
            all_zero -= c;
            twice[k] = 2 * c;
        }
        std::int16_t* entry = lut.lut[t];
        entry[0] = static_cast<std::int16_t>(all_zero);
        for (int v = 1; v < 256; ++v)
            entry[v] = static_cast<std::int16_t>(entry[v & (v - 1)] + twice[std::countr_zero(static_cast<unsigned>(v))]);
    }
}

std::uint32_t fir_run(const std::uint8_t* channel, const FirLut& lut, std::uint8_t* symbol, std::uint8_t* bucket,
                      Histogram& histogram) {
    // shifted[j][i] is the byte that starts j bits into byte i of the channel with its 16
    // history bytes in front: history byte t of sample 8b + j is shifted[j][15 + b - t].
    constexpr int kExtended = kHistoryBytes + kChannelBytes;
    std::uint8_t extended[kExtended + 1];
    std::memset(extended, kHistoryFill, kHistoryBytes);
    std::memcpy(extended + kHistoryBytes, channel, kChannelBytes);
    extended[kExtended] = 0;
    alignas(64) std::uint8_t shifted[8][kExtended];
    std::memcpy(shifted[0], extended, kExtended);
    for (int j = 1; j < 8; ++j)
        for (int i = 0; i < kExtended; ++i)
            shifted[j][i] = static_cast<std::uint8_t>((extended[i] << j) | (extended[i + 1] >> (8 - j)));

    std::uint32_t wrong = 0;
    for (int b = 0; b < kChannelBytes; ++b) {
        const unsigned actual = channel[b];
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t* h = shifted[j] + kHistoryBytes - 1 + b;
            // Two sums of eight groups, each within 16 bits, added in a wider integer.
            const int low = lut.lut[0][h[0]] + lut.lut[1][h[-1]] + lut.lut[2][h[-2]] + lut.lut[3][h[-3]] +
                            lut.lut[4][h[-4]] + lut.lut[5][h[-5]] + lut.lut[6][h[-6]] + lut.lut[7][h[-7]];
            const int high = lut.lut[8][h[-8]] + lut.lut[9][h[-9]] + lut.lut[10][h[-10]] + lut.lut[11][h[-11]] +
                             lut.lut[12][h[-12]] + lut.lut[13][h[-13]] + lut.lut[14][h[-14]] + lut.lut[15][h[-15]];
            const int prediction = low + high;
            const unsigned predicted = prediction >= 0 ? 1u : 0u;
            const unsigned s = ((actual >> (7 - j)) & 1u) ^ predicted;
            const unsigned magnitude = static_cast<unsigned>(prediction < 0 ? -prediction : prediction) >> 3;
            const unsigned bk = std::min(magnitude, 63u);
            symbol[8 * b + j] = static_cast<std::uint8_t>(s);
            bucket[8 * b + j] = static_cast<std::uint8_t>(bk);
            histogram[bk][s] += 1;
            wrong += s;
        }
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
    FirLut lut;
    fir_lut_build(coef, order, lut);
    Histogram scratch = {};
    return static_cast<int>(fir_run(channel, lut, symbol, bucket, scratch));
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
