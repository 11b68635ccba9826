// The encoder's per-thread work area and its profiling helpers (internal to dst/).
#pragma once

#include <cstdint>

#include "dst/dst_encoder_parts.h"

namespace dst_enc {

// Autocorrelations of the window types a candidate search uses (1, 5 and 6), per channel,
// valid for the frame being searched.
enum : int { kCacheTrapezoid = 0, kCacheWelchWords = 1, kCacheTukeyWords = 2, kCacheTypes = 3 };

struct AutocorrCache {
    double r[kMaxChannels][kCacheTypes][kLags];
    bool have[kMaxChannels][kCacheTypes];
};

// The cheapest filter a search has seen for one slot of a grouping.
struct SlotBest {
    bool have = false;
    double cost = 0;  // bits
    int order = 0;
    std::int16_t coef[kMaxOrder] = {};
};

inline constexpr int kMaxCandidates = 64;
inline constexpr int kGroupings = 3;

struct SearchState {
    double cost[kMaxCandidates];
    std::uint64_t hash[kMaxCandidates];
    // The two cheapest candidates so far: their index (-1: none), design and residual slot.
    int kept[2];
    int kept_slot[2];
    Design kept_design[2];
    SlotBest best[kGroupings][kMaxChannels];
    bool fixed_known[kGroupings];
    double fixed_cost[kGroupings];  // a grouping's header bits outside its filters and tables
};

struct WorkArea {
    AutocorrCache autocorr;
    double single_r[kMaxChannels][kLags];  // a single design's autocorrelations
    double windowed[kSamples];             // samples of the exact window types
    FirLut lut[kMaxChannels];
    Residuals scratch;   // residuals of an exact encode that was given none
    Residuals slot[3];   // a search's current candidate and its two kept ones
    std::uint8_t coded_symbol[kMaxChannels * kSamples];  // in coding order
    std::uint8_t coded_probability[kMaxChannels * kSamples];
    std::uint8_t second[kMaxChannels * kChannelBytes + 1];  // a search's second option
    std::uint8_t header[4096];                              // a header written to learn its size
    SearchState search;
    std::uint64_t prof[DST_PROF_COUNTERS];  // this frame's share, added to the shared counters at its end
};

// The calling thread's work area, created on its first use.
WorkArea& work_area();

// A cycle count for the profiling counters (the time-stamp counter where there is one).
std::uint64_t prof_clock();

// Adds the time from its construction to its destruction to one of the frame's counters.
class ProfScope {
public:
    ProfScope(WorkArea& wa, int counter) : slot_(wa.prof[counter]), start_(prof_clock()) {}
    ~ProfScope() { slot_ += prof_clock() - start_; }
    ProfScope(const ProfScope&) = delete;
    ProfScope& operator=(const ProfScope&) = delete;

private:
    std::uint64_t& slot_;
    std::uint64_t start_;
};

// Adds the frame's counters to the process-wide ones and clears them.
void prof_flush(WorkArea& wa);

}  // namespace dst_enc
