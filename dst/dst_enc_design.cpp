// Prediction filter design: autocorrelation of the one-bit signal (samples taken as +1 and -1)
// under a window, Levinson-Durbin, optional guard and smoothing, quantisation to 9-bit integers.
//
// The bit-counting windows work on 64-bit words: for lag k the signal shifted by k is formed a
// word at a time, and the products x(n) x(n + k) of a word are its length minus twice the
// population count of the XOR. Windows held constant over a word (types 5, 6) split each word's
// products at the boundary of the lagged word they meet.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dst/dst_encoder_parts.h"
#include "dst/dst_encoder_work.h"

namespace dst_enc {

namespace {

constexpr int kWords = kSamples / 64;  // 588
constexpr int kGroups16 = kSamples / 16;
constexpr double kLast = kSamples - 1;  // D

// The trapezoid's ramps (window type 1), and the correction's integer unit: w = W / 128.
constexpr int kRamp = 128;
constexpr std::int64_t kRampUnit = std::int64_t{kRamp} * kRamp;  // 1/16384

// The window types and the cache slot of the search's three types.
enum : int {
    kRectangular = 0,
    kTrapezoid = 1,
    kWelch = 2,
    kHann = 3,
    kTukey = 4,
    kWelchWords = 5,
    kTukeyWords = 6,
    kWelchGroups = 7,
};

double welch(double n) {
    const double u = (2.0 * n - kLast) / kLast;
    return 1.0 - u * u;
}

double hann(double n) { return (1.0 - std::cos(2.0 * std::numbers::pi * n / kLast)) / 2.0; }

// Half of the frame flat, the rest raised-cosine tapers.
double tukey(double n) {
    const double t = n / kLast;
    if (t < 0.25) return (1.0 + std::cos(std::numbers::pi * (4.0 * t - 1.0))) / 2.0;
    if (t > 0.75) return (1.0 + std::cos(std::numbers::pi * (4.0 * (t - 1.0) + 1.0))) / 2.0;
    return 1.0;
}

int trapezoid_units(int n) { return std::min({n, kSamples - 1 - n, kRamp}); }

// Read-only window tables, built once: the values at the word centres (types 5, 6, with a
// zero past the end that meets only the padding word) and at the 16-sample group centres
// (type 7, continued past the end for the interpolation).
struct WindowTables {
    double welch_words[kWords + 1];
    double tukey_words[kWords + 1];
    double welch_groups[kGroups16 + 10];
    WindowTables() {
        for (int w = 0; w < kWords; ++w) {
            welch_words[w] = welch(64.0 * w + 32.0);
            tukey_words[w] = tukey(64.0 * w + 32.0);
        }
        welch_words[kWords] = tukey_words[kWords] = 0.0;
        for (int g = 0; g < kGroups16 + 10; ++g) welch_groups[g] = std::max(0.0, welch(16.0 * g + 8.0));
    }
};

const WindowTables& window_tables() {
    static const WindowTables tables;
    return tables;
}

// The channel as big-endian 64-bit words (bit 63 of word w is sample 64w), one zero word after.
void load_words(const std::uint8_t* channel, std::uint64_t* x) {
    for (int w = 0; w < kWords; ++w) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | channel[8 * w + i];
        x[w] = v;
    }
    x[kWords] = 0;
}

// The 64 samples n + k for n in word w (k = 64q + s); past the end they read as 0.
inline std::uint64_t lagged(const std::uint64_t* x, int w, int q, int s) {
    return (x[w + q] << s) | ((x[w + q + 1] >> 1) >> (63 - s));
}

int sample(const std::uint8_t* channel, int n) { return (channel[n >> 3] >> (7 - (n & 7))) & 1 ? 1 : -1; }

// The kernels are compiled twice: once for processors with a population-count instruction and
// once without, chosen at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELMORA_POPCNT_TARGET __attribute__((target("popcnt")))
#define VELMORA_INLINE inline __attribute__((always_inline))
bool have_popcnt() {
    static const bool have = __builtin_cpu_supports("popcnt");
    return have;
}
#else
#define VELMORA_POPCNT_TARGET
#define VELMORA_INLINE inline
bool have_popcnt() { return false; }
#endif

// Rectangular: the number of differing pairs (n, n + k), n + k < N, for k = 0..order.
VELMORA_INLINE void differences_kernel(const std::uint64_t* x, int order, std::int64_t* diff) {
    for (int k = 0; k <= order; ++k) {
        const int q = k >> 6, s = k & 63;
        const int last = kWords - 1 - q;  // its products past the end are masked off
        std::int64_t count = 0;
        for (int w = 0; w < last; ++w) count += std::popcount(x[w] ^ lagged(x, w, q, s));
        count += std::popcount((x[last] ^ lagged(x, last, q, s)) & (~std::uint64_t{0} << s));
        diff[k] = count;
    }
}

// Types 1 (its differences), 5 and 6 in one pass over the words.
VELMORA_INLINE void three_kernel(const std::uint64_t* x, std::int64_t* diff, double* r5, double* r6) {
    const WindowTables& wt = window_tables();
    for (int k = 0; k <= kMaxOrder; ++k) {
        const int q = k >> 6, s = k & 63;
        const int last = kWords - 1 - q;
        const std::uint64_t low = (std::uint64_t{1} << s) - 1;
        std::int64_t count = 0;
        double a5 = 0, a6 = 0;
        for (int w = 0; w <= last; ++w) {
            const std::uint64_t d = x[w] ^ lagged(x, w, q, s);
            const int high_pop = std::popcount(d >> s);
            const int low_pop = std::popcount(d & low);
            count += high_pop + (w < last ? low_pop : 0);
            // Products with word w + q and with word w + q + 1 (its weight is 0 past the end).
            const double same = 64 - s - 2 * high_pop;
            const double next = s - 2 * low_pop;
            a5 += wt.welch_words[w] * (wt.welch_words[w + q] * same + wt.welch_words[w + q + 1] * next);
            a6 += wt.tukey_words[w] * (wt.tukey_words[w + q] * same + wt.tukey_words[w + q + 1] * next);
        }
        diff[k] = count;
        r5[k] = a5;
        r6[k] = a6;
    }
}

// Type 5 or type 6 alone.
VELMORA_INLINE void word_window_kernel(const std::uint64_t* x, int order, const double* weight, double* r) {
    for (int k = 0; k <= order; ++k) {
        const int q = k >> 6, s = k & 63;
        const int last = kWords - 1 - q;
        const std::uint64_t low = (std::uint64_t{1} << s) - 1;
        double acc = 0;
        for (int w = 0; w <= last; ++w) {
            const std::uint64_t d = x[w] ^ lagged(x, w, q, s);
            const double same = 64 - s - 2 * std::popcount(d >> s);
            const double next = s - 2 * std::popcount(d & low);
            acc += weight[w] * (weight[w + q] * same + weight[w + q + 1] * next);
        }
        r[k] = acc;
    }
}

// Type 7: 16-sample groups, the lagged window value interpolated between group centres.
VELMORA_INLINE void group_window_kernel(const std::uint64_t* x, int order, double* r) {
    const double* wg = window_tables().welch_groups;
    for (int k = 0; k <= order; ++k) {
        const int q = k >> 6, s = k & 63;
        const int shift = k >> 4;
        const double frac = (k & 15) / 16.0;
        const int valid_end = kSamples - k;  // products exist for n < N - k
        double acc = 0;
        for (int w = 0; w <= kWords - 1 - q; ++w) {
            const std::uint64_t d = x[w] ^ lagged(x, w, q, s);
            for (int i = 0; i < 4; ++i) {
                const int g = 4 * w + i;
                const int valid = std::clamp(valid_end - 16 * g, 0, 16);
                if (valid == 0) break;
                const unsigned field = static_cast<unsigned>(d >> (48 - 16 * i)) & 0xFFFFu;
                const unsigned mask = (0xFFFFu << (16 - valid)) & 0xFFFFu;
                const double products = valid - 2 * std::popcount(field & mask);
                const double lag_weight = wg[g + shift] * (1.0 - frac) + wg[g + shift + 1] * frac;
                acc += wg[g] * lag_weight * products;
            }
        }
        r[k] = acc;
    }
}

VELMORA_POPCNT_TARGET void differences_hw(const std::uint64_t* x, int order, std::int64_t* diff) {
    differences_kernel(x, order, diff);
}
void differences_sw(const std::uint64_t* x, int order, std::int64_t* diff) { differences_kernel(x, order, diff); }
VELMORA_POPCNT_TARGET void three_hw(const std::uint64_t* x, std::int64_t* diff, double* r5, double* r6) {
    three_kernel(x, diff, r5, r6);
}
void three_sw(const std::uint64_t* x, std::int64_t* diff, double* r5, double* r6) { three_kernel(x, diff, r5, r6); }
VELMORA_POPCNT_TARGET void word_window_hw(const std::uint64_t* x, int order, const double* weight, double* r) {
    word_window_kernel(x, order, weight, r);
}
void word_window_sw(const std::uint64_t* x, int order, const double* weight, double* r) {
    word_window_kernel(x, order, weight, r);
}
VELMORA_POPCNT_TARGET void group_window_hw(const std::uint64_t* x, int order, double* r) {
    group_window_kernel(x, order, r);
}
void group_window_sw(const std::uint64_t* x, int order, double* r) { group_window_kernel(x, order, r); }

void differences(const std::uint64_t* x, int order, std::int64_t* diff) {
    have_popcnt() ? differences_hw(x, order, diff) : differences_sw(x, order, diff);
}

// Type 1 from the rectangular differences: the window is 1 except on the first and last 128
// samples, so only products that involve those differ, corrected exactly in units of 1/16384.
void trapezoid_from_differences(const std::uint8_t* channel, int order, const std::int64_t* diff, double* r) {
    for (int k = 0; k <= order; ++k) {
        std::int64_t correction = 0;
        const auto add = [&](int n) {
            const std::int64_t weight = std::int64_t{trapezoid_units(n)} * trapezoid_units(n + k) - kRampUnit;
            correction += weight * sample(channel, n) * sample(channel, n + k);
        };
        for (int n = 0; n < kRamp; ++n) add(n);
        for (int n = kSamples - kRamp - k; n < kSamples - k; ++n) add(n);
        const std::int64_t rectangular = (kSamples - k) - 2 * diff[k];
        r[k] = static_cast<double>(rectangular * kRampUnit + correction) / static_cast<double>(kRampUnit);
    }
}

// Exact floating-point products under a window function.
void exact_window(const std::uint8_t* channel, int order, double (*window)(double), double* r) {
    double* x = work_area().windowed;
    for (int n = 0; n < kSamples; ++n) x[n] = window(n) * sample(channel, n);
    for (int k = 0; k <= order; ++k) {
        double acc = 0;
        for (int n = 0; n + k < kSamples; ++n) acc += x[n] * x[n + k];
        r[k] = acc;
    }
}

double largest_magnitude(const double* c, int n) {
    double g = 0;
    for (int i = 0; i < n; ++i) g = std::max(g, std::fabs(c[i]));
    return g;
}

// Coefficients above this magnitude are taken as a sign of an ill-conditioned design.
constexpr double kGuardLimit = 10.0;
constexpr double kGuardLift = 1.0000041;  // r[0] is raised by this factor to condition it

}  // namespace

void dst_enc_autocorr(const std::uint8_t* channel, int order, int window, double* r) {
    if (channel == nullptr || r == nullptr || order < 0 || order > kMaxOrder || window < 0 || window >= kWindowTypes)
        return;
    std::uint64_t x[kWords + 1];
    std::int64_t diff[kLags];
    const bool hw = have_popcnt();
    switch (window) {
        case kRectangular:
            load_words(channel, x);
            differences(x, order, diff);
            for (int k = 0; k <= order; ++k) r[k] = static_cast<double>((kSamples - k) - 2 * diff[k]);
            break;
        case kTrapezoid:
            load_words(channel, x);
            differences(x, order, diff);
            trapezoid_from_differences(channel, order, diff, r);
            break;
        case kWelch: exact_window(channel, order, welch, r); break;
        case kHann: exact_window(channel, order, hann, r); break;
        case kTukey: exact_window(channel, order, tukey, r); break;
        case kWelchWords:
        case kTukeyWords: {
            load_words(channel, x);
            const WindowTables& wt = window_tables();
            const double* weight = window == kWelchWords ? wt.welch_words : wt.tukey_words;
            hw ? word_window_hw(x, order, weight, r) : word_window_sw(x, order, weight, r);
            break;
        }
        default:
            load_words(channel, x);
            hw ? group_window_hw(x, order, r) : group_window_sw(x, order, r);
            break;
    }
}

void enc_autocorr3(const std::uint8_t* channel, double* r1, double* r5, double* r6) {
    std::uint64_t x[kWords + 1];
    std::int64_t diff[kLags];
    load_words(channel, x);
    have_popcnt() ? three_hw(x, diff, r5, r6) : three_sw(x, diff, r5, r6);
    trapezoid_from_differences(channel, kMaxOrder, diff, r1);
}

int enc_levinson(const double* r, double r0, int order, double threshold, double* c) {
    double a[kLags] = {};
    double next[kLags];
    double error = r0;
    int reached = 0;
    for (int j = 1; j <= order; ++j) {
        double acc = r[j];
        for (int i = 1; i < j; ++i) acc += a[i] * r[j - i];
        if (std::fabs(acc) > error || error < threshold * r0 || error <= 0) break;
        const double k = -acc / error;
        for (int i = 1; i < j; ++i) next[i] = a[i] + k * a[j - i];
        std::copy(next + 1, next + j, a + 1);
        a[j] = k;
        error += k * acc;
        reached = j;
    }
    for (int i = 0; i < reached; ++i) c[i] = -a[i + 1];
    return reached;
}

int dst_enc_design_filter(const double* r, int order, const EncParams& params, std::int16_t* coef) {
    double c[kMaxOrder];
    const double threshold = params.threshold;
    int reached = enc_levinson(r, r[0], order, threshold, c);
    if (params.guard && reached > 0 && largest_magnitude(c, reached) > kGuardLimit) {
        const double lifted = r[0] * kGuardLift;
        reached = enc_levinson(r, lifted, order, threshold, c);
        if (reached > 0 && largest_magnitude(c, reached) > kGuardLimit) {
            const int reduced = reached > 89 ? 80 : (8 * reached + 8) / 9;
            reached = enc_levinson(r, lifted, reduced, threshold, c);
        }
    }
    if (reached == 0) return 0;
    if (params.smooth && reached > 2)
        for (int i = 1; i <= reached - 2; ++i) c[i] = (c[i - 1] + 2 * c[i] + c[i + 1]) / 4;
    const double g = largest_magnitude(c, reached);
    if (!(g > 1e-30)) return 0;
    for (int i = 0; i < reached; ++i) {
        const double q = std::floor(c[i] / g * 255.0 + 0.5);
        coef[i] = static_cast<std::int16_t>(std::clamp(q, -255.0, 255.0));
    }
    return reached;
}

int enc_grouping_map(int channels, int grouping, std::uint8_t* map) {
    static constexpr std::uint8_t kPaired5[5] = {0, 0, 1, 2, 2};
    static constexpr std::uint8_t kPaired6[6] = {0, 0, 1, 2, 3, 3};
    if (grouping == DST_GROUP_PAIRED && channels == 5) {
        std::copy_n(kPaired5, 5, map);
        return 3;
    }
    if (grouping == DST_GROUP_PAIRED && channels == 6) {
        std::copy_n(kPaired6, 6, map);
        return 4;
    }
    if (grouping == DST_GROUP_PER_CHANNEL) {
        for (int c = 0; c < channels; ++c) map[c] = static_cast<std::uint8_t>(c);
        return channels;
    }
    std::fill_n(map, channels, std::uint8_t{0});  // shared, and paired on stereo
    return 1;
}

void enc_design_from_autocorr(const double* const* r, int channels, const EncParams& params, Design& design) {
    WorkArea& wa = work_area();
    ProfScope timing(wa, DST_PROF_DESIGN_CYCLES);
    const int order = params.order;
    for (int f = 0; f < design.filters; ++f) {
        double sum[kLags] = {};
        for (int c = 0; c < channels; ++c)
            if (design.map[c] == f)
                for (int k = 0; k <= order; ++k) sum[k] += r[c][k];
        if (params.noise > 0) sum[0] *= 1.0 + static_cast<double>(params.noise);
        design.order[f] = dst_enc_design_filter(sum, order, params, design.coef[f]);
        if (design.order[f] == 0) {
            design.order[f] = 1;
            design.coef[f][0] = 1;
        }
    }
    // Keeps the probability of the coder's first bit at 65 or more.
    design.coef[0][0] = static_cast<std::int16_t>(design.coef[0][0] | 1);
}

void enc_autocorr_cache_clear() {
    AutocorrCache& cache = work_area().autocorr;
    std::fill(&cache.have[0][0], &cache.have[0][0] + kMaxChannels * kCacheTypes, false);
}

int batch_design_from_cache(const std::uint8_t* frame, int channels, const EncParams& params, unsigned used_windows,
                            Design& design) {
    WorkArea& wa = work_area();
    AutocorrCache& cache = wa.autocorr;
    const int slot = params.window == kTrapezoid ? kCacheTrapezoid
                     : params.window == kWelchWords ? kCacheWelchWords
                                                    : kCacheTukeyWords;
    constexpr unsigned kAllThree = (1u << kTrapezoid) | (1u << kWelchWords) | (1u << kTukeyWords);
    constexpr int kTypeOfSlot[kCacheTypes] = {kTrapezoid, kWelchWords, kTukeyWords};
    const double* r[kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        if (!cache.have[c][slot]) {
            ProfScope timing(wa, DST_PROF_AUTOCORR_CYCLES);
            const std::uint8_t* channel = frame + static_cast<std::size_t>(c) * kChannelBytes;
            if ((used_windows & kAllThree) == kAllThree) {
                enc_autocorr3(channel, cache.r[c][kCacheTrapezoid], cache.r[c][kCacheWelchWords],
                              cache.r[c][kCacheTukeyWords]);
                for (bool& have : cache.have[c]) have = true;
            } else {
                for (int s = 0; s < kCacheTypes; ++s) {
                    if (cache.have[c][s] || (s != slot && !(used_windows & (1u << kTypeOfSlot[s])))) continue;
                    dst_enc_autocorr(channel, kMaxOrder, kTypeOfSlot[s], cache.r[c][s]);
                    cache.have[c][s] = true;
                }
            }
        }
        r[c] = cache.r[c][slot];
    }
    design.filters = enc_grouping_map(channels, params.grouping, design.map);
    enc_design_from_autocorr(r, channels, params, design);
    return design.filters;
}

}  // namespace dst_enc
