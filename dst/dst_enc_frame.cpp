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

// Output bits gathered in a register and handed to the writer 32 at a time; a carry adds one
// to the bits out so far.
class BitGatherer {
public:
    explicit BitGatherer(DstBitWriter& w) : w_(w) {}
    // Appends the low `count` (<= 32) bits of `bits`.
    void push(std::uint64_t bits, int count) {
        held_ = (held_ << count) | bits;
        count_ += count;
        if (count_ >= 32) {
            count_ -= 32;
            w_.put(static_cast<std::uint32_t>(held_ >> count_), 32);
        }
    }
    void carry() {
        const std::uint64_t mask = (std::uint64_t{1} << count_) - 1;
        if ((held_ & mask) != mask) {
            held_ += 1;
            return;
        }
        held_ &= ~mask;
        // Through the bits already written: the coder's first bit is 0, so it ends within them.
        if (w_.overflow) return;
        for (std::size_t p = w_.position; p-- > 0;) {
            std::uint8_t& byte = w_.buffer[p >> 3];
            const unsigned bit = 0x80u >> (p & 7);
            if (!(byte & bit)) {
                byte = static_cast<std::uint8_t>(byte | bit);
                return;
            }
            byte = static_cast<std::uint8_t>(byte & ~bit);
        }
    }
    void flush() {
        w_.put(static_cast<std::uint32_t>(held_) & static_cast<std::uint32_t>((std::uint64_t{1} << count_) - 1), count_);
        count_ = 0;
    }

private:
    DstBitWriter& w_;
    std::uint64_t held_ = 0;
    int count_ = 0;  // below 32 between calls
};

// The arithmetic coder without argument checks, the inverse of the decoder's. Symbol 1 (a wrong
// prediction) takes the upper part of the interval, of size Q = p x (A >> 8, rounded).
//
// The coder keeps the low end of the interval as a 13-bit window whose bit 12 is the next bit
// out, and adds to it exactly: a carry out of the window adds one to the bits already out. This
// writes the same bits as the textbook form that holds back undecided bits as "pending" and
// renormalises one bit at a time, without its data-dependent branch per bit: whether a
// prediction was wrong is as unpredictable as the audio. Only the termination needs to know
// whether bits would be pending; that follows from the bits that leave the window.
void ac_encode(DstBitWriter& w, const std::uint8_t* symbol, const std::uint8_t* probability, std::size_t count,
               unsigned p0) {
    BitGatherer out(w);
    unsigned a = kCoderTop - 15 * p0;  // the decoder's first, discarded bit, taken as right
    unsigned low = 0;                  // the window, below 2^13 between symbols
    unsigned pending = 0;              // 1 where the textbook form would hold back bits
    unsigned carried = 0;              // a carry has left the window since the last doubling
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned q = ((a >> 8) | ((a >> 7) & 1u)) * probability[i];
        const unsigned wrong = 0u - static_cast<unsigned>(symbol[i]);  // all ones for a wrong prediction
        const unsigned lower = a - q;
        low += lower & wrong;
        a = (q & wrong) | (lower & ~wrong);
        if (low >= 0x2000u) {
            out.carry();
            low -= 0x2000u;
            carried = 1;
        }
        // a >= 8 (p >= 1, the rounded A >> 8 >= 8): 0..8 doublings bring it to 2048 or more.
        const int n = std::countl_zero(a) - std::countl_zero(kCoderHalf);
        const unsigned x = low >> (12 - n);  // window bits 12 down to 12 - n
        out.push(x >> 1, n);                 // the n bits that leave
        // Bits are held back after a 0 followed by a 1 and while 1s follow; a 0 in between
        // ends it. With only 1s in between, the state carries over (inverted by a leading 0).
        const unsigned last = x & 1u, first = (x >> n) & 1u;
        const unsigned zero_between = (~x & ((1u << n) - 2u)) != 0;
        const unsigned after = last & (zero_between | (pending ^ first ^ 1u));
        pending = n > 0 ? after : pending;
        carried = n > 0 ? 0u : carried;
        low = (low << n) & 0x1FFFu;
        a <<= n;
    }
    // The textbook form's window, and its choice of the final value: 4096 when the interval
    // holds it and the window is not above it, else the next multiple of 2048 from the window.
    const unsigned l = low + 0x2000u * carried - 0x1000u * pending;
    const unsigned final_value = (l >= 4097 || a + l <= 4096) ? (l + 2047) & ~2047u : 4096;
    unsigned end = low + (final_value - l);
    if (end >= 0x2000u) {
        out.carry();
        end -= 0x2000u;
    }
    out.push((end >> 11) & 3u, 2);
    out.flush();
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
