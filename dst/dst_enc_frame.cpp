// Frame assembly: the header writer, the arithmetic coder (the inverse of the decoder's) and
// the routine that turns a set of filters into a DST frame, or a plain frame when DST would
// not be smaller; and the single-design entry point dst_encode_frame.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "dst/dst_encoder.h"
#include "dst/dst_encoder_parts.h"
#include "dst/dst_encoder_work.h"

namespace dst_enc {

namespace {

constexpr int bit_length(unsigned v) { return v == 0 ? 0 : std::bit_width(v); }

bool valid_channel_count(int channels) { return channels == 2 || channels == 5 || channels == 6; }

// The bits the decoder reads past those the coder writes: it starts with 13 bits where the
// coder's termination leaves 2. Writing them as zeros keeps decoders that refuse to read past
// the end of A_Data (FFmpeg's) happy; the decoded samples are the same either way.
constexpr int kDecoderReadAhead = kCoderInitBits - 2;

// More wrong predictions than this (half of all samples) cannot pay for a DST header.
constexpr std::uint64_t wrong_limit(int channels) { return std::uint64_t{kSamples / 2} * channels; }

std::atomic<std::uint64_t> g_enc_prof[DST_PROF_COUNTERS];

// Writes a filter's coefficients or a table's entries, coded when allowed and shorter.
void emit_values(DstBitWriter& w, const int* values, int count, int kind, bool coded_tables) {
    int method = 0, rice = 0;
    if (coded_tables && dst_enc_cc_choose(values, count, kind, &method, &rice) >= 0) {
        w.put_bit(1);
        dst_enc_cc_emit(w, values, count, kind, method, rice);
        return;
    }
    w.put_bit(0);
    for (int j = 0; j < count; ++j) {
        if (kind == DST_CC_FILTER)
            w.put_signed(values[j], kCoefBits);
        else
            w.put(static_cast<std::uint32_t>(values[j] - 1), kTableEntryBits);
    }
}

}  // namespace

WorkArea& work_area() {
    thread_local std::unique_ptr<WorkArea> area;
    if (!area) area = std::make_unique<WorkArea>();
    return *area;
}

std::uint64_t prof_clock() {
#if defined(__GNUC__) && defined(__x86_64__)
    return __builtin_ia32_rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void prof_flush(WorkArea& wa) {
    for (int i = 0; i < DST_PROF_COUNTERS; ++i) {
        if (wa.prof[i] != 0) g_enc_prof[i].fetch_add(wa.prof[i], std::memory_order_relaxed);
        wa.prof[i] = 0;
    }
}

int dst_enc_emit_header(DstBitWriter& w, int channels, int filters, const std::uint8_t* map, const int* order,
                        const std::int16_t (*coef)[kMaxOrder], const int* table_length,
                        const std::uint8_t (*table)[kMaxTableLength], bool coded_tables) {
    if (!valid_channel_count(channels)) return -1;
    if (map == nullptr || order == nullptr || coef == nullptr || table_length == nullptr || table == nullptr ||
        filters < 1 || filters > channels)
        return -2;
    // The map must introduce filters in order, starting with filter 0, and use all of them.
    int introduced = 0;
    for (int c = 0; c < channels; ++c) {
        if (map[c] > introduced) return -2;
        if (map[c] == introduced) ++introduced;
    }
    if (introduced != filters) return -2;
    for (int f = 0; f < filters; ++f) {
        if (order[f] < 1 || order[f] > kMaxOrder || table_length[f] < 1 || table_length[f] > kMaxTableLength)
            return -2;
        for (int k = 0; k < order[f]; ++k)
            if (coef[f][k] < kCoefMin || coef[f][k] > kCoefMax) return -2;
        for (int k = 0; k < table_length[f]; ++k)
            if (table[f][k] < kTableEntryMin || table[f][k] > kTableEntryMax) return -2;
        if (table_length[f] == 1 && table[f][0] != kProbabilityHalf) return -2;
    }

    w.put_bit(1);  // DST_Coded
    w.put_bit(1);  // Same_Segmentation
    w.put_bit(1);  // Same_For_All_Channels
    w.put_bit(1);  // End_Of_Channel: one segment per channel
    w.put_bit(1);  // Same_Mapping
    if (filters == 1) {
        w.put_bit(1);  // Same_Map_For_All_Channels
    } else {
        w.put_bit(0);
        int count = 1;
        for (int c = 1; c < channels; ++c) {
            w.put(map[c], bit_length(static_cast<unsigned>(count)));
            if (map[c] == count) ++count;
        }
    }
    for (int c = 0; c < channels; ++c) w.put_bit(1);  // Half_Probability
    int values[kMaxOrder];
    for (int f = 0; f < filters; ++f) {
        w.put(static_cast<std::uint32_t>(order[f] - 1), kOrderBits);
        std::copy_n(coef[f], order[f], values);
        emit_values(w, values, order[f], DST_CC_FILTER, coded_tables);
    }
    for (int f = 0; f < filters; ++f) {
        w.put(static_cast<std::uint32_t>(table_length[f] - 1), kTableLengthBits);
        if (table_length[f] == 1) continue;
        std::copy_n(table[f], table_length[f], values);
        emit_values(w, values, table_length[f], DST_CC_TABLE, coded_tables);
    }
    return 0;
}

namespace {

// The coder without argument checks. Symbol 1 (a wrong prediction) takes the upper part of the
// interval, of size Q = p x (A >> 8, rounded), as the decoder reads it.
void ac_encode(DstBitWriter& w, const std::uint8_t* symbol, const std::uint8_t* probability, std::size_t count,
               unsigned p0) {
    unsigned a = kCoderTop - 15 * p0;  // the decoder's first, discarded bit, taken as right
    unsigned l = 0;
    std::size_t pending = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned q = ((a >> 8) | ((a >> 7) & 1u)) * probability[i];
        if (symbol[i]) {
            l += a - q;
            a = q;
        } else {
            a -= q;
        }
        while (a < kCoderHalf) {
            if ((l & 0x1800u) == 0x800u) {
                l &= ~0x800u;
                ++pending;
            } else {
                const unsigned bit = (l >> 12) & 1u;
                w.put_bit(bit);
                w.put_repeated(bit ^ 1u, pending);
                pending = 0;
                l &= 0xFFFu;
            }
            a <<= 1;
            l <<= 1;
        }
    }
    const unsigned h = l + 2047;
    unsigned b = (h >> 8) & 0xFFu;
    unsigned c;
    if (l >= 4097) {
        c = (h >> 12) & 1u;
    } else if (a + l > 4096) {
        b = 16;
        c = 1;
    } else {
        c = h >> 12;
    }
    w.put_bit(c);
    w.put_repeated(c ^ 1u, pending);
    w.put_bit((b >> 3) & 1u);
}

}  // namespace

void dst_enc_ac_encode(DstBitWriter* w, const std::uint8_t* symbol, const std::uint8_t* probability,
                       std::ptrdiff_t count, int p0) {
    if (w == nullptr || w->buffer == nullptr || count < 0 || p0 < 1 || p0 > kTableEntryMax) return;
    if (count > 0) {
        if (symbol == nullptr || probability == nullptr) return;
        for (std::ptrdiff_t i = 0; i < count; ++i)
            if (symbol[i] > 1 || probability[i] < kTableEntryMin || probability[i] > kTableEntryMax) return;
    }
    ac_encode(*w, symbol, probability, static_cast<std::size_t>(count), static_cast<unsigned>(p0));
}

std::uint64_t enc_run_filters(const std::uint8_t* frame, int channels, const Design& design, Residuals& residuals) {
    WorkArea& wa = work_area();
    ProfScope timing(wa, DST_PROF_RESIDUAL_CYCLES);
    for (int f = 0; f < design.filters; ++f) fir_lut_build(design.coef[f], design.order[f], wa.lut[f]);
    residuals.wrong = 0;
    for (int c = 0; c < channels; ++c) {
        const int f = design.map[c];
        Histogram& histogram = residuals.histogram[c];
        std::memset(histogram, 0, sizeof histogram);
        residuals.wrong += fir_run(frame + static_cast<std::size_t>(c) * kChannelBytes, wa.lut[f],
                                   residuals.symbol[c], residuals.bucket[c], histogram);
        // The first `order` samples are coded with probability 1/2 and must not bias the table.
        for (int i = 0; i < design.order[f]; ++i) histogram[residuals.bucket[c][i]][residuals.symbol[c][i]] -= 1;
    }
    return residuals.wrong;
}

int enc_write_plain(const std::uint8_t* frame, int channels, std::uint8_t* out) {
    out[0] = 0x00;
    std::uint8_t* p = out + 1;
    for (int i = 0; i < kChannelBytes; ++i)
        for (int c = 0; c < channels; ++c) *p++ = frame[static_cast<std::size_t>(c) * kChannelBytes + i];
    return static_cast<int>(plain_frame_bytes(channels));
}

int enc_code_with_designs(const std::uint8_t* frame, int channels, const Design& design, bool coded_tables,
                          bool trim_tables, const Residuals* residuals, std::uint8_t* out, std::size_t out_len,
                          int* dst_flag) {
    if (frame == nullptr || out == nullptr || dst_flag == nullptr) return DST_ENC_BAD_PARAMS;
    if (!valid_channel_count(channels)) return DST_ENC_BAD_CHANNELS;
    const std::size_t plain_bytes = plain_frame_bytes(channels);
    if (out_len < plain_bytes) return DST_ENC_BUFFER_TOO_SMALL;
    if (design.filters < 1 || design.filters > channels) return DST_ENC_INTERNAL;
    for (int c = 0; c < channels; ++c)
        if (design.map[c] >= design.filters) return DST_ENC_INTERNAL;

    WorkArea& wa = work_area();
    if (residuals == nullptr) {
        enc_run_filters(frame, channels, design, wa.scratch);
        residuals = &wa.scratch;
    }
    const auto plain = [&] {
        *dst_flag = 0;
        return enc_write_plain(frame, channels, out);
    };
    if (residuals->wrong > wrong_limit(channels)) return plain();

    std::uint8_t table[kMaxChannels][kMaxTableLength];
    int table_length[kMaxChannels];
    {
        ProfScope timing(wa, DST_PROF_TABLE_CYCLES);
        for (int f = 0; f < design.filters; ++f) {
            Histogram sum = {};
            for (int c = 0; c < channels; ++c)
                if (design.map[c] == f)
                    for (int b = 0; b < kBuckets; ++b)
                        for (int s = 0; s < 2; ++s) sum[b][s] += residuals->histogram[c][b][s];
            table_length[f] = dst_enc_ptable_from_hist(sum, trim_tables, table[f]);
            if (table_length[f] == 0) return DST_ENC_INTERNAL;
        }
    }

    DstBitWriter w{out, plain_bytes * 8};
    {
        ProfScope timing(wa, DST_PROF_HEADER_CYCLES);
        if (dst_enc_emit_header(w, channels, design.filters, design.map, design.order, design.coef, table_length,
                                table, coded_tables) != 0)
            return DST_ENC_INTERNAL;
    }
    const std::size_t header_bits = w.position;

    ProfScope timing(wa, DST_PROF_ENCODE_CYCLES);
    // The samples in coding order: sample times in turn, the channels within each.
    std::uint8_t* symbol = wa.coded_symbol;
    std::uint8_t* probability = wa.coded_probability;
    for (int c = 0; c < channels; ++c) {
        const int f = design.map[c];
        const std::uint8_t* s = residuals->symbol[c];
        const std::uint8_t* bk = residuals->bucket[c];
        const std::uint8_t* t = table[f];
        const unsigned last = static_cast<unsigned>(table_length[f] - 1);
        const int head = design.order[f];
        for (int i = 0; i < kSamples; ++i) {
            symbol[i * channels + c] = s[i];
            probability[i * channels + c] =
                i < head ? static_cast<std::uint8_t>(kProbabilityHalf) : t[std::min<unsigned>(bk[i], last)];
        }
    }
    ac_encode(w, symbol, probability, static_cast<std::size_t>(kSamples) * channels,
              first_bit_probability(design.coef[0][0]));
    w.put_repeated(0, kDecoderReadAhead);
    if (w.overflow || w.bytes() > plain_bytes) return plain();
    // The coder's first bit is the carry out of its 12-bit interval, which cannot occur.
    if (header_bits < w.position && (out[header_bits >> 3] >> (7 - (header_bits & 7))) & 1u) return DST_ENC_INTERNAL;
    *dst_flag = 1;
    return static_cast<int>(w.bytes());
}

int enc_check_params(const EncParams& p) {
    if (p.order < 1 || p.order > kMaxOrder) return DST_ENC_BAD_PARAMS;
    if (!(p.threshold > 0) || !std::isfinite(p.threshold)) return DST_ENC_BAD_PARAMS;
    const bool positive_zero = p.noise == 0.0f && !std::signbit(p.noise);
    const bool small_noise = p.noise > 0.0f && std::isfinite(p.noise) && p.noise <= 0.001f;
    if (!positive_zero && !small_noise) return DST_ENC_BAD_PARAMS;
    if (p.window >= kWindowTypes) return DST_ENC_BAD_PARAMS;
    if (p.smooth > 1 || p.guard > 1 || p.coded_tables > 1 || p.trim_tables > 1) return DST_ENC_BAD_PARAMS;
    if (p.grouping > DST_GROUP_PAIRED) return DST_ENC_BAD_PARAMS;
    return 0;
}

}  // namespace dst_enc

using namespace dst_enc;

int dst_encode_frame(const std::uint8_t* frame, int channels, const EncParams* params, std::uint8_t* out,
                     std::size_t out_len, int* dst_flag) {
    if (frame == nullptr || params == nullptr || out == nullptr || dst_flag == nullptr) return DST_ENC_BAD_PARAMS;
    if (!valid_channel_count(channels)) return DST_ENC_BAD_CHANNELS;
    if (enc_check_params(*params) != 0) return DST_ENC_BAD_PARAMS;
    if (out_len < plain_frame_bytes(channels)) return DST_ENC_BUFFER_TOO_SMALL;

    WorkArea& wa = work_area();
    const double* r[kMaxChannels];
    {
        ProfScope timing(wa, DST_PROF_AUTOCORR_CYCLES);
        for (int c = 0; c < channels; ++c) {
            dst_enc_autocorr(frame + static_cast<std::size_t>(c) * kChannelBytes, params->order, params->window,
                             wa.single_r[c]);
            r[c] = wa.single_r[c];
        }
    }
    Design design;
    design.filters = enc_grouping_map(channels, params->grouping, design.map);
    enc_design_from_autocorr(r, channels, *params, design);
    wa.prof[DST_PROF_DESIGNS] += 1;
    const int rc = enc_code_with_designs(frame, channels, design, params->coded_tables != 0, params->trim_tables != 0,
                                         nullptr, out, out_len, dst_flag);
    wa.prof[DST_PROF_FRAMES] += 1;
    prof_flush(wa);
    return rc;
}

void dst_enc_prof_snapshot(std::uint64_t* destination, bool reset) {
    if (destination == nullptr) return;
    for (int i = 0; i < DST_PROF_COUNTERS; ++i)
        destination[i] = reset ? g_enc_prof[i].exchange(0, std::memory_order_relaxed)
                               : g_enc_prof[i].load(std::memory_order_relaxed);
}
