// The encoder's parts against independent references: the header against bit strings written
// from the frame layout, residuals against a tap-by-tap prediction, autocorrelations against
// their definitions, and the table and coefficient-coding rules on small fixtures.
#include "dst/dst_encoder_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/dst/dst_test_frames.h"

using namespace dst_enc;
using dst_test::Bytes;

namespace {

// The bits a writer holds, as '0' and '1'.
std::string bits_of(const DstBitWriter& w) {
    std::string s;
    // Bits are read most significant first: bit i is bit 7 - i % 8 of byte i / 8. Only `position`
    // bits are read, so unused bits of a partial last byte never appear.
    for (std::size_t i = 0; i < w.position; ++i) s += (w.buffer[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

std::string without_spaces(std::string s) {
    // Lets the expected bit strings be grouped by field with spaces.
    std::erase(s, ' ');
    return s;
}

// map gives each channel's filter index, and coefs and tables hold one entry per filter, in filter
// order.
struct HeaderCase {
    const char* name;
    int channels;
    int filters;
    std::vector<std::uint8_t> map;
    std::vector<std::vector<int>> coefs;
    std::vector<std::vector<int>> tables;
    std::string bits;  // from the layout, field by field
};

// Runs dst_enc_emit_header on a case's fields.
int emit(const HeaderCase& c, DstBitWriter& w, bool coded_tables = false) {
    int order[6] = {}, table_length[6] = {};
    std::int16_t coef[6][kMaxOrder] = {};
    std::uint8_t table[6][kMaxTableLength] = {};
    for (std::size_t f = 0; f < c.coefs.size(); ++f) {
        order[f] = static_cast<int>(c.coefs[f].size());
        // Oversized designs keep their stated size but only what the arrays hold is copied.
        for (std::size_t k = 0; k < std::min<std::size_t>(c.coefs[f].size(), kMaxOrder); ++k)
            coef[f][k] = static_cast<std::int16_t>(c.coefs[f][k]);
        // Like the order, the table length keeps the size that was asked for, even above
        // kMaxTableLength, so the header can refuse it.
        table_length[f] = static_cast<int>(c.tables[f].size());
        for (std::size_t k = 0; k < std::min<std::size_t>(c.tables[f].size(), kMaxTableLength); ++k)
            table[f][k] = static_cast<std::uint8_t>(c.tables[f][k]);
    }
    return dst_enc_emit_header(w, c.channels, c.filters, c.map.data(), order, coef, table_length, table, coded_tables);
}

const Bytes& music_channel() {
    // Built once on first use and shared by every test; 4704 bytes hold 37632 one-bit samples.
    static const Bytes channel = testsupport::sdm_signal(testsupport::SdmContent::Music, 1, 4704)[0];
    return channel;
}

// Window values by their definitions (N = 37632, D = 37631).
constexpr double kD = 37631.0;
// A parabola: 1 at the centre n = D / 2 and 0 at n = 0 and n = D.
double welch(double n) { return 1 - ((2 * n - kD) / kD) * ((2 * n - kD) / kD); }
double hann(double n) { return (1 - std::cos(2 * std::numbers::pi * n / kD)) / 2; }
// A cosine taper over the first and last quarter, flat at 1 in between: t = 0 gives (1 + cos(-π))
// / 2 = 0, and t = 0.25 gives 1.
double tukey(double n) {
    const double t = n / kD;
    if (t < 0.25) return (1 + std::cos(std::numbers::pi * (4 * t - 1))) / 2;
    if (t > 0.75) return (1 + std::cos(std::numbers::pi * (4 * (t - 1) + 1))) / 2;
    return 1;
}
// Type 1 is a linear ramp over 128 samples at each end, capped at 1, so n = 64 gives 0.5. Types 5,
// 6 and 7 hold the window constant over groups of 64, 64 and 16 samples, valued at each group's
// centre.
double window_value(int type, int n) {
    switch (type) {
        case 0: return 1;
        case 1: return std::min({static_cast<double>(n), kD - n, 128.0}) / 128;
        case 2: return welch(n);
        case 3: return hann(n);
        case 4: return tukey(n);
        // Integer division picks the group: n = 100 gives 64 * 1 + 32 = 96.
        case 5: return welch(64 * (n / 64) + 32);
        case 6: return tukey(64 * (n / 64) + 32);
        default: return welch(16 * (n / 16) + 8);
    }
}

}  // namespace

TEST(DstEncoderParts, HeaderFollowsTheLayout) {
    const HeaderCase cases[] = {
        {"stereo, a filter per channel",
         2, 2, {0, 1}, {{255}, {-3, 100}}, {{5, 9}, {1, 128, 64}},
         // DST_Coded, Same_Segmentation, Same_For_All_Channels, End_Of_Channel, Same_Mapping;
         // Same_Map_For_All_Channels 0 and channel 1's filter in 1 bit; Half_Probability x 2
         "11111 0 1 11"
         // order - 1, Coded 0, coefficients: 255; then -3, 100
         "0000000 0 011111111  0000001 0 111111101 001100100"
         // length - 1, Coded 0, entries - 1: 5, 9; then 1, 128, 64
         "000001 0 0000100 0001000  000010 0 0000000 1111111 0111111"},
        {"six channels sharing one filter: no map indices, a one-entry table",
         6, 1, {0, 0, 0, 0, 0, 0}, {{1}}, {{128}},
         "11111 1 111111  0000000 0 000000001  000000"},
        {"five channels paired: map indices in 1, 1, 2 and 2 bits",
         5, 3, {0, 0, 1, 2, 2}, {{7}, {7}, {7}}, {{128}, {128}, {128}},
         "11111 0 0 1 10 10 11111"
         "0000000 0 000000111  0000000 0 000000111  0000000 0 000000111  000000 000000 000000"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 512 bits, well beyond the longest expected header.
        std::uint8_t buffer[64];
        DstBitWriter w{buffer, sizeof buffer * 8};
        // Status 0 means the header was written.
        ASSERT_EQ(emit(c, w), 0);
        EXPECT_EQ(bits_of(w), without_spaces(c.bits));
    }

    // A smooth ramp is shorter coded; with the switch off it is written plain all the same.
    HeaderCase ramp{"ramp", 2, 1, {0, 0}, {{}}, {{}}, ""};
    for (int k = 0; k < 40; ++k) ramp.coefs[0].push_back(200 - 5 * k);
    for (int k = 0; k < 30; ++k) ramp.tables[0].push_back(100 - 2 * k);
    std::uint8_t plain_buffer[256], coded_buffer[256];
    DstBitWriter plain{plain_buffer, sizeof plain_buffer * 8}, coded{coded_buffer, sizeof coded_buffer * 8};
    ASSERT_EQ(emit(ramp, plain, false), 0);
    ASSERT_EQ(emit(ramp, coded, true), 0);
    // Channel flags take 8 bits, the order and its Coded flag 7 + 1, the coefficients 9 bits each,
    // the table length and its Coded flag 6 + 1, and each entry 7 bits: 8 + 8 + 360 + 7 + 210 =
    // 593. So bit 15 is the filter's Coded flag and bit 382 is the table's.
    EXPECT_EQ(plain.position, 8u + 8 + 40 * 9 + 7 + 30 * 7);
    EXPECT_EQ(bits_of(plain)[15], '0') << "filter Coded flag";
    EXPECT_EQ(bits_of(plain)[8 + 8 + 40 * 9 + 6], '0') << "table Coded flag";
    EXPECT_EQ(bits_of(coded)[15], '1');
    EXPECT_LT(coded.position, plain.position);
}

TEST(DstEncoderParts, HeaderRefusesInvalidDesigns) {
    // A valid design; each case below copies it and changes one thing.
    const HeaderCase good{"", 2, 2, {0, 1}, {{255}, {-3, 100}}, {{5, 9}, {128, 128}}, ""};
    struct Case {
        const char* name;
        HeaderCase c;
        int status;
    };
    // Returns a copy of `good` with one change applied.
    const auto with = [&](auto change) {
        HeaderCase c = good;
        change(c);
        return c;
    };
    // A channel count of 3 gives -1, and every other bad design gives -2. The cases mark the
    // limits: order up to 128, coefficients from -256 to 255, tables of 1 to 64 entries, entries
    // from 1 to 128, and a one-entry table must hold 128.
    const Case cases[] = {
        {"3 channels", with([](HeaderCase& c) { c.channels = 3; c.map = {0, 1, 1}; }), -1},
        {"no filter", with([](HeaderCase& c) { c.filters = 0; }), -2},
        {"more filters than channels", with([](HeaderCase& c) { c.filters = 3; }), -2},
        {"map not starting at 0", with([](HeaderCase& c) { c.map = {1, 0}; }), -2},
        {"map using fewer filters", with([](HeaderCase& c) { c.map = {0, 0}; }), -2},
        {"order 129", with([](HeaderCase& c) { c.coefs[0].assign(129, 1); }), -2},
        {"coefficient 256", with([](HeaderCase& c) { c.coefs[1][0] = 256; }), -2},
        {"coefficient -257", with([](HeaderCase& c) { c.coefs[1][0] = -257; }), -2},
        {"table of 65", with([](HeaderCase& c) { c.tables[0].assign(65, 5); }), -2},
        {"entry 0", with([](HeaderCase& c) { c.tables[0][1] = 0; }), -2},
        {"entry 129", with([](HeaderCase& c) { c.tables[0][1] = 129; }), -2},
        {"one-entry table not 128", with([](HeaderCase& c) { c.tables[0] = {127}; }), -2},
        {"coefficient -256 is the format's own", with([](HeaderCase& c) { c.coefs[1][0] = -256; }), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::uint8_t buffer[512];
        DstBitWriter w{buffer, sizeof buffer * 8};
        EXPECT_EQ(emit(k.c, w), k.status);
        if (k.status != 0) {
            // A refused design leaves the writer at position 0, so checking comes before any bit
            // is written.
            EXPECT_EQ(w.position, 0u) << "nothing written";
        }
    }
}

TEST(DstEncoderParts, ArithmeticCoderWritesNothingForInvalidInput) {
    const std::uint8_t symbols[] = {0, 1, 0, 0};
    // Valid probabilities lie in 1..128; the bad arrays below each step just outside that range.
    const std::uint8_t probs[] = {10, 128, 1, 64};
    const std::uint8_t bad_symbols[] = {0, 2, 0, 0};
    const std::uint8_t bad_probs_low[] = {10, 0, 1, 64};
    const std::uint8_t bad_probs_high[] = {10, 129, 1, 64};
    struct Case {
        const char* name;
        bool no_buffer;
        const std::uint8_t* s;
        const std::uint8_t* p;
        std::ptrdiff_t count;
        int p0;
    };
    // Each case breaks exactly one argument, with p0 = 65 and count 4 as otherwise valid values.
    const Case cases[] = {
        {"no buffer", true, symbols, probs, 4, 65},
        {"negative count", false, symbols, probs, -1, 65},
        {"initial probability 0", false, symbols, probs, 4, 0},
        {"initial probability 129", false, symbols, probs, 4, 129},
        {"no symbols", false, nullptr, probs, 4, 65},
        {"no probabilities", false, symbols, nullptr, 4, 65},
        {"symbol 2", false, bad_symbols, probs, 4, 65},
        {"probability 0", false, symbols, bad_probs_low, 4, 65},
        {"probability 129", false, symbols, bad_probs_high, 4, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t buffer[16] = {};
        // A capacity of 128 bits, matching the 16-byte buffer.
        DstBitWriter w{c.no_buffer ? nullptr : buffer, 128};
        dst_enc_ac_encode(&w, c.s, c.p, c.count, c.p0);
        EXPECT_EQ(w.position, 0u);
    }
    // A null writer must simply return.
    dst_enc_ac_encode(nullptr, symbols, probs, 4, 65);  // no writer: nothing to crash on

    // The first byte starts as all ones, so reading "00" shows that the termination bits are
    // actually stored, not only counted.
    std::uint8_t buffer[16] = {0xFF};
    DstBitWriter w{buffer, 128};
    dst_enc_ac_encode(&w, nullptr, nullptr, 0, 65);
    EXPECT_EQ(bits_of(w), "00") << "no symbols: the termination's two bits";
}

namespace {

// The coder in its textbook form: undecided bits held back as pending, one doubling at a time.
std::string textbook_coder(const std::vector<std::uint8_t>& symbol, const std::vector<std::uint8_t>& probability,
                           unsigned p0) {
    std::string bits;
    // `a` is the interval width and `l` its low end. With p0 = 65 the start is 4095 - 975 = 3120.
    unsigned a = 4095 - 15 * p0, l = 0;
    std::size_t pending = 0;
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        // The top bits of `a`, rounded by bit 7, scale the probability. For a = 3120: 3120 >> 8 =
        // 12 and bit 7 is 0, so q = 12 * p. Symbol 1 takes the upper q of the interval, and symbol
        // 0 keeps the rest.
        const unsigned q = ((a >> 8) | ((a >> 7) & 1u)) * probability[i];
        if (symbol[i]) {
            l += a - q;
            a = q;
        } else {
            a -= q;
        }
        // Doubling repeats until the width exceeds 2047, emitting or holding back one bit per
        // doubling.
        while (a <= 2047) {
            // When bit 12 of l is 0 and bit 11 is 1, the next output bit is undecided: bit 11 is
            // cleared and a pending bit is counted. Otherwise bit 12 is the output bit, and every
            // pending bit is its opposite.
            if ((l & 0x1800) == 0x800) {
                l &= ~0x800u;
                ++pending;
            } else {
                const char bit = (l >> 12) & 1 ? '1' : '0';
                bits += bit;
                bits.append(pending, bit == '1' ? '0' : '1');
                pending = 0;
                l &= 0xFFF;
            }
            a <<= 1;
            l <<= 1;
        }
    }
    // The ending chooses one bit c from three cases, writes the pending opposites after it, then
    // bit 3 of b. The b = 16 case therefore always ends with 0.
    const unsigned h = l + 2047;
    unsigned b = (h >> 8) & 0xFF, c;
    if (l >= 4097) {
        c = (h >> 12) & 1;
    } else if (a + l > 4096) {
        b = 16;
        c = 1;
    } else {
        c = h >> 12;
    }
    bits += c ? '1' : '0';
    bits.append(pending, c ? '0' : '1');
    bits += (b >> 3) & 1 ? '1' : '0';
    return bits;
}

}  // namespace

TEST(DstEncoderParts, ArithmeticCoderWritesTheTextbookBits) {
    // Many short runs with every mix of likely and unlikely symbols, so that long held-back
    // runs, carries and every termination case occur.
    std::uint64_t state = 12345;
    // A xorshift generator with a fixed seed, so every run draws the same inputs.
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int run = 0; run < 3000; ++run) {
        // Lengths range from 0 to 199, so empty runs are included.
        const std::size_t n = next() % 200;
        const unsigned skew = static_cast<unsigned>(next() % 4);
        std::vector<std::uint8_t> symbol(n), probability(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Skew 0 draws any probability from 1 to 128, and skew 1 tiny ones from 1 to 4 while
            // symbol 1 still comes a quarter of the time. Skew 2 draws probabilities from 120 to
            // 128, and skew 3 fixes them at 64. Otherwise symbol 1 occurs with chance p / 256.
            const unsigned p = skew == 0 ? 1 + next() % 128 : skew == 1 ? 1 + next() % 4 : skew == 2 ? 120 + next() % 9 : 64;
            probability[i] = static_cast<std::uint8_t>(p);
            symbol[i] = next() % 256 < (skew == 1 ? 64 : p) ? 1 : 0;
        }
        // Initial probabilities range from 65 to 128.
        const unsigned p0 = static_cast<unsigned>(65 + next() % 64);
        std::uint8_t buffer[256];
        DstBitWriter w{buffer, sizeof buffer * 8};
        dst_enc_ac_encode(&w, symbol.data(), probability.data(), static_cast<std::ptrdiff_t>(n), static_cast<int>(p0));
        // The first mismatching run stops the test and is named by its index.
        ASSERT_EQ(bits_of(w), textbook_coder(symbol, probability, p0)) << "run " << run;
    }
}

TEST(DstEncoderParts, ResidualsMatchTapByTapPrediction) {
    const Bytes& channel = music_channel();
    struct Case {
        const char* name;
        std::vector<int> coefs;
    };
    std::vector<int> extremes, mixed;
    // Every third tap is -256 and the rest 255, the two ends of the coefficient range.
    for (int k = 0; k < 128; ++k) extremes.push_back(k % 3 == 0 ? -256 : 255);
    // Taps spread over -255..255; k = 1 gives 97 - 255 = -158.
    for (int k = 0; k < 9; ++k) mixed.push_back((k * 97) % 511 - 255);
    const Case cases[] = {{"order 1", {201}}, {"order 9", mixed}, {"order 128 at the coefficient limits", extremes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> coef(c.coefs.begin(), c.coefs.end());
        std::vector<std::uint8_t> symbol(kSamples), bucket(kSamples);
        const int wrong = dst_enc_fir_residual(channel.data(), coef.data(), static_cast<int>(coef.size()),
                                               symbol.data(), bucket.data());
        int expected_wrong = 0;
        // A prediction p ≥ 0 stands for a 1 bit, and the symbol is 1 when the actual bit differs.
        // The bucket is |p| >> 3 capped at 63: p = -500 gives 62, and p = 600 gives 75, capped to
        // 63.
        for (int i = 0; i < kSamples; ++i) {
            const int p = dst_test::reference_prediction(c.coefs, channel, static_cast<std::size_t>(i));
            const int bit = (channel[i / 8] >> (7 - i % 8)) & 1;
            const int s = bit != (p >= 0 ? 1 : 0);
            expected_wrong += s;
            ASSERT_EQ(symbol[i], s) << "sample " << i;
            ASSERT_EQ(bucket[i], std::min(std::abs(p) >> 3, 63)) << "sample " << i;
        }
        EXPECT_EQ(wrong, expected_wrong);
    }

    // Null pointers, an order of 0 or 129, and a coefficient of 256 are all refused with -1.
    std::int16_t coef[2] = {1, 2}, too_big[1] = {256};
    std::vector<std::uint8_t> s(kSamples), b(kSamples);
    EXPECT_EQ(dst_enc_fir_residual(nullptr, coef, 2, s.data(), b.data()), -1);
    EXPECT_EQ(dst_enc_fir_residual(channel.data(), nullptr, 2, s.data(), b.data()), -1);
    EXPECT_EQ(dst_enc_fir_residual(channel.data(), coef, 2, nullptr, b.data()), -1);
    EXPECT_EQ(dst_enc_fir_residual(channel.data(), coef, 2, s.data(), nullptr), -1);
    EXPECT_EQ(dst_enc_fir_residual(channel.data(), coef, 0, s.data(), b.data()), -1);
    EXPECT_EQ(dst_enc_fir_residual(channel.data(), coef, 129, s.data(), b.data()), -1);
    EXPECT_EQ(dst_enc_fir_residual(channel.data(), too_big, 1, s.data(), b.data()), -1);
}

TEST(DstEncoderParts, ProbabilityTableRule) {
    struct Case {
        const char* name;
        std::vector<std::array<std::uint64_t, 3>> counts;  // bucket, right, wrong
        std::vector<int> head;                             // the table's first entries
        int untrimmed;
        int trimmed;
    };
    // Bucket 0, with 3 wrong out of 10, gives 77, about 3/10 of 256. No wrong samples gives the
    // minimum 1, and all wrong is capped at 128. Buckets 3 and 4 are empty and copy bucket 5's 64.
    // In the equal case 10 out of 100 gives 26. A count above 2^53 is refused with 0.
    const Case cases[] = {
        {"rounded rates, empty buckets from the next populated one, 128 above the last",
         {{0, 7, 3}, {1, 10, 0}, {2, 0, 4}, {5, 3, 1}}, {77, 1, 128, 64, 64, 64, 128, 128}, 64, 7},
        {"no samples at all: two entries of 128 (never the one-entry table)", {}, {128, 128}, 64, 2},
        {"equal everywhere", {{63, 90, 10}}, {26, 26}, 64, 2},
        {"a count above 2^53", {{4, (std::uint64_t{1} << 53) + 1, 0}}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Histogram h = {};
        for (const auto& [bucket, right, wrong] : c.counts) {
            h[bucket][0] = right;
            h[bucket][1] = wrong;
        }
        // Zeroed so the head check sees only entries that were written.
        std::uint8_t table[64] = {};
        EXPECT_EQ(dst_enc_ptable_from_hist(h, false, table), c.untrimmed);
        for (std::size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(table[i], c.head[i]) << "entry " << i;
        EXPECT_EQ(dst_enc_ptable_from_hist(h, true, table), c.trimmed);
    }

    // Building from residuals: samples before the start are left out, buckets above 63 clamped.
    std::vector<std::uint8_t> symbol(kSamples, 0), bucket(kSamples, 70);
    for (int i = 0; i < 8; ++i) symbol[i] = 1;  // wrong, but before the start
    std::uint8_t table[64];
    // The eight wrong samples lie before start 8, leaving only right samples, which give the
    // minimum 1 everywhere and a trimmed length of 2.
    EXPECT_EQ(dst_enc_build_ptable(symbol.data(), bucket.data(), 8, true, table), 2);
    EXPECT_EQ(table[0], 1) << "below the only populated bucket: its value";
    EXPECT_EQ(table[1], 1);
    EXPECT_EQ(dst_enc_build_ptable(symbol.data(), bucket.data(), 8, false, table), 64);
    EXPECT_EQ(table[63], 1);
    EXPECT_EQ(dst_enc_build_ptable(symbol.data(), bucket.data(), 0, true, table), 0);
    EXPECT_EQ(dst_enc_build_ptable(symbol.data(), bucket.data(), 129, true, table), 0);
    EXPECT_EQ(dst_enc_build_ptable(nullptr, bucket.data(), 8, true, table), 0);
    Histogram h = {};
    // A start at kSamples adds nothing, and a null histogram is ignored.
    dst_enc_residual_histogram(symbol.data(), bucket.data(), kSamples, &h);
    dst_enc_residual_histogram(symbol.data(), bucket.data(), 0, nullptr);
    EXPECT_EQ(h[63][0] + h[63][1], 0u) << "a start past the last sample adds nothing";
    // Starting 10 samples before the end adds exactly those 10 right samples.
    dst_enc_residual_histogram(symbol.data(), bucket.data(), kSamples - 10, &h);
    EXPECT_EQ(h[63][0], 10u);
}

TEST(DstEncoderParts, CoefficientCodingChoice) {
    std::vector<int> rising, wild, table_ramp;
    // `rising` steps by 6 from -200 to 178; `wild` alternates between the two ends of the range
    // and is hard to predict.
    for (int k = 0; k < 64; ++k) rising.push_back(-200 + 6 * k);
    for (int k = 0; k < 64; ++k) wild.push_back(k % 2 ? 255 : -256);
    for (int k = 0; k < 40; ++k) table_ramp.push_back(1 + 3 * k);
    struct Case {
        const char* name;
        const std::vector<int>& values;
        int kind;
    };
    for (const Case& c : {Case{"rising filter", rising, DST_CC_FILTER}, Case{"rising table", table_ramp, DST_CC_TABLE}}) {
        SCOPED_TRACE(c.name);
        int method = -1, rice = -1;
        // The cost is in bits. For these smooth ramps the chosen method is at least 1 and the Rice
        // parameter at most 2.
        const int cost = dst_enc_cc_choose(c.values.data(), static_cast<int>(c.values.size()), c.kind, &method, &rice);
        ASSERT_GT(cost, 0);
        EXPECT_GE(method, 1);
        EXPECT_LE(rice, 2);
        std::uint8_t buffer[256];
        DstBitWriter w{buffer, sizeof buffer * 8};
        dst_enc_cc_emit(w, c.values.data(), static_cast<int>(c.values.size()), c.kind, method, rice);
        EXPECT_EQ(static_cast<int>(w.position), cost) << "the choice's cost is what is written";
    }
    int method, rice;
    // -1 means the values are valid but no coded form is chosen, as for `wild` or a single value.
    // -2 means invalid input: empty, out of range, an unknown kind, too long, or null.
    EXPECT_EQ(dst_enc_cc_choose(wild.data(), 64, DST_CC_FILTER, &method, &rice), -1);
    const int one = 5, out_of_range = 256, entry_zero = 0;
    EXPECT_EQ(dst_enc_cc_choose(&one, 1, DST_CC_FILTER, &method, &rice), -1) << "nothing to predict";
    EXPECT_EQ(dst_enc_cc_choose(rising.data(), 0, DST_CC_FILTER, &method, &rice), -2);
    EXPECT_EQ(dst_enc_cc_choose(&out_of_range, 1, DST_CC_FILTER, &method, &rice), -2);
    EXPECT_EQ(dst_enc_cc_choose(&entry_zero, 1, DST_CC_TABLE, &method, &rice), -2);
    // Kind 2 is neither filter nor table.
    EXPECT_EQ(dst_enc_cc_choose(table_ramp.data(), 40, 2, &method, &rice), -2);
    std::vector<int> long_table(65, 5), long_filter(129, 5);
    EXPECT_EQ(dst_enc_cc_choose(long_table.data(), 65, DST_CC_TABLE, &method, &rice), -2);
    EXPECT_EQ(dst_enc_cc_choose(long_filter.data(), 129, DST_CC_FILTER, &method, &rice), -2);
    EXPECT_EQ(dst_enc_cc_choose(nullptr, 3, DST_CC_FILTER, &method, &rice), -2);
}

TEST(DstEncoderParts, AutocorrelationMatchesItsDefinition) {
    const Bytes& channel = music_channel();
    std::vector<double> x(kSamples);
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE("window " + std::to_string(type));
        for (int n = 0; n < kSamples; ++n)
            x[n] = window_value(type, n) * ((channel[n / 8] >> (7 - n % 8)) & 1 ? 1.0 : -1.0);
        double r[kLags];
        dst_enc_autocorr(channel.data(), 128, type, r);
        // Type 7 interpolates the lagged window between group centres: exact at whole groups.
        const std::vector<int> lags = type == 7 ? std::vector<int>{0, 16, 64, 128}
                                                : std::vector<int>{0, 1, 2, 31, 63, 64, 65, 100, 127, 128};
        for (int k : lags) {
            double expected = 0;
            for (int n = 0; n + k < kSamples; ++n) expected += x[n] * x[n + k];
            // The tolerance grows with length: 1e-9 × 37632 is about 3.8e-5.
            EXPECT_NEAR(r[k], expected, 1e-9 * x.size()) << "lag " << k;
        }
    }
    double r1[kLags], r5[kLags], r6[kLags], single[kLags];
    // Types 1, 5 and 6 are computed together, and each must equal its single-type result.
    enc_autocorr3(channel.data(), r1, r5, r6);
    for (const auto& [type, r] : {std::pair{1, r1}, std::pair{5, r5}, std::pair{6, r6}}) {
        dst_enc_autocorr(channel.data(), 128, type, single);
        for (int k = 0; k < kLags; ++k) EXPECT_NEAR(r[k], single[k], 1e-9 * kSamples) << type << " lag " << k;
    }

    double untouched[kLags];
    std::fill(std::begin(untouched), std::end(untouched), 7.0);
    // Order 129, type 8, null input and null output are each refused without writing, so the 7.0
    // stays.
    dst_enc_autocorr(channel.data(), 129, 0, untouched);
    dst_enc_autocorr(channel.data(), 8, 8, untouched);
    dst_enc_autocorr(nullptr, 8, 0, untouched);
    dst_enc_autocorr(channel.data(), 8, 0, nullptr);
    EXPECT_EQ(untouched[0], 7.0);
}

TEST(DstEncoderParts, ConstantChannelGivesOneFullTap) {
    // Every sample is +1 and the window is flat, so r[k] counts the pairs: 37632 - k.
    const Bytes ones(4704, 0xFF);
    double r[kLags];
    dst_enc_autocorr(ones.data(), 128, 0, r);
    for (int k : {0, 1, 64, 128}) EXPECT_EQ(r[k], kSamples - k);
    std::int16_t coef[kMaxOrder];
    // Although order 128 is allowed, the design returns order 1 with one tap at the top value 255.
    EXPECT_EQ(dst_enc_design_filter(r, 128, CAND_TURBO_STEREO[0], coef), 1);
    EXPECT_EQ(coef[0], 255);
}

TEST(DstEncoderParts, SmoothingLeavesTheOuterCoefficients) {
    double r[kLags];
    dst_enc_autocorr(music_channel().data(), 128, 1, r);
    // The guard is zero on both sides and smoothing is off only in `rough`, so smoothing is the
    // one difference.
    EncParams rough = CAND_TURBO_STEREO[0], smooth = rough;
    rough.smooth = 0;
    rough.guard = smooth.guard = 0;
    std::int16_t a[kMaxOrder], b[kMaxOrder];
    ASSERT_EQ(dst_enc_design_filter(r, 2, rough, a), 2);
    ASSERT_EQ(dst_enc_design_filter(r, 2, smooth, b), 2);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]) << "order 2: nothing to smooth";
    // At order 3 only the middle coefficient may change; the first and last must stay equal.
    ASSERT_EQ(dst_enc_design_filter(r, 3, rough, a), 3);
    ASSERT_EQ(dst_enc_design_filter(r, 3, smooth, b), 3);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[1], b[1]) << "order 3: the middle one is smoothed";
    EXPECT_EQ(a[2], b[2]);
}
