// The candidate search: every candidate design of a frame is costed from its residual
// statistics (the exact header size plus an entropy estimate of the A_Data), the best filter
// of every slot is remembered per grouping so that filters of different candidates can be
// combined, and only the two most promising options are really encoded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dst/dst_encoder.h"
#include "dst/dst_encoder_parts.h"
#include "dst/dst_encoder_work.h"

namespace dst_enc {

namespace {

// Any cost at or above this marks an option that must not be picked: the option ranking skips it,
// and composites that cannot be built are given it too.
constexpr double kDuplicate = 1e300;  // the cost of a design seen before: never chosen
// Bits every filter costs besides its coefficient and table values: its order field, the Coded
// flag for its coefficients and its table-length field.
constexpr int kFilterFixedBits = kOrderBits + 1 + kTableLengthBits;  // order, Coded flag, table length

bool valid_channel_count(int channels) { return channels == 2 || channels == 5 || channels == 6; }

// Bits to code a right and a wrong prediction with probability p/256 of a wrong one, built once.
struct BitCosts {
    double right[kTableEntryMax + 1];
    double wrong[kTableEntryMax + 1];
    // Entry 0 is left at zero because no probability table entry can be 0. Example: p = 128 gives
    // 1 bit for either outcome; p = 32 gives 3 bits for a wrong prediction and about 0.19 bits for
    // a right one.
    BitCosts() {
        right[0] = wrong[0] = 0;
        for (int p = 1; p <= kTableEntryMax; ++p) {
            wrong[p] = -std::log2(p / 256.0);
            right[p] = -std::log2(1.0 - p / 256.0);
        }
    }
};

// The function-local static is built on the first call only, and C++ makes that first construction
// thread-safe.
const BitCosts& bit_costs() {
    static const BitCosts costs;
    return costs;
}

// Paired on stereo is the shared grouping in every respect.
int effective_grouping(int grouping, int channels) {
    return grouping == DST_GROUP_PAIRED && channels == 2 ? DST_GROUP_SHARED : grouping;
}

// Uses FNV-1a style mixing (xor, then multiply by the 64-bit FNV prime), applied to whole values
// rather than bytes. Coefficients are cast to 16 bits, so a negative coefficient is mixed as its
// two's-complement pattern. Designs with equal hashes are treated as the same design.
std::uint64_t design_hash(int grouping, const EncParams& p, const Design& d) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 0x100000001b3ull;
    };
    mix(static_cast<std::uint64_t>(grouping));
    mix(p.coded_tables);
    mix(p.trim_tables);
    mix(static_cast<std::uint64_t>(d.filters));
    for (int f = 0; f < d.filters; ++f) {
        mix(static_cast<std::uint64_t>(d.order[f]));
        for (int k = 0; k < d.order[f]; ++k) mix(static_cast<std::uint16_t>(d.coef[f][k]));
    }
    return h;
}

// Header bits of a filter's coefficients or a table's entries (after the Coded flag's bit).
int value_bits(const int* values, int count, int kind, bool coded_tables) {
    // Falls back to the plain size when coded tables are off, or when dst_enc_cc_choose returns -1
    // because the coded form is not cheaper than plain.
    int method, rice;
    const int coded = coded_tables ? dst_enc_cc_choose(values, count, kind, &method, &rice) : -1;
    return coded >= 0 ? coded : count * (kind == DST_CC_FILTER ? kCoefBits : kTableEntryBits);
}

struct Costing {
    double total;                  // header plus A_Data estimate, at most the plain size
    double filter[kMaxChannels];   // every filter's own share
    double fixed;                  // the header bits outside the filters and tables
};

// Costs a design from its residuals; DST_ENC_INTERNAL for a broken invariant, else 0.
int cost_design(WorkArea& wa, int channels, const Design& d, const Residuals& res, bool coded_tables,
                bool trim_tables, double plain_bits, Costing& out) {
    std::uint8_t table[kMaxChannels][kMaxTableLength];
    int table_length[kMaxChannels];
    double adata[kMaxChannels] = {};
    {
        ProfScope timing(wa, DST_PROF_TABLE_CYCLES);
        const BitCosts& bits = bit_costs();
        for (int f = 0; f < d.filters; ++f) {
            Histogram sum = {};
            for (int c = 0; c < channels; ++c)
                if (d.map[c] == f)
                    for (int b = 0; b < kBuckets; ++b)
                        for (int s = 0; s < 2; ++s) sum[b][s] += res.histogram[c][b][s];
            table_length[f] = dst_enc_ptable_from_hist(sum, trim_tables, table[f]);
            // A return of 0 means some count was above the limit that dst_enc_ptable_from_hist
            // accepts.
            if (table_length[f] == 0) return DST_ENC_INTERNAL;
            double estimate = 0;
            int sharing = 0;
            for (int b = 0; b < kBuckets; ++b) {
                // Buckets past a trimmed table use its last entry, as the decoder does.
                const int p = table[f][std::min(b, table_length[f] - 1)];
                estimate += static_cast<double>(sum[b][1]) * bits.wrong[p] + static_cast<double>(sum[b][0]) * bits.right[p];
            }
            for (int c = 0; c < channels; ++c) sharing += d.map[c] == f;
            // Every channel using this filter codes its first order samples at half probability,
            // about one bit each.
            adata[f] = estimate + static_cast<double>(sharing) * d.order[f];  // the Half_Probability samples
        }
    }
    ProfScope timing(wa, DST_PROF_HEADER_CYCLES);
    DstBitWriter w{wa.header, sizeof wa.header * 8};
    if (dst_enc_emit_header(w, channels, d.filters, d.map, d.order, d.coef, table_length, table, coded_tables) != 0 ||
        w.overflow)
        return DST_ENC_INTERNAL;
    // The writer's position is the header's length in bits.
    const double header = static_cast<double>(w.position);
    double total = header;
    double parts = 0;
    for (int f = 0; f < d.filters; ++f) {
        int values[kMaxOrder];
        std::copy_n(d.coef[f], d.order[f], values);
        const int coef_bits = value_bits(values, d.order[f], DST_CC_FILTER, coded_tables);
        std::copy_n(table[f], table_length[f], values);
        const int table_bits =
            table_length[f] == 1 ? 0 : value_bits(values, table_length[f], DST_CC_TABLE, coded_tables) + 1;
        const double own = coef_bits + table_bits + kFilterFixedBits;
        out.filter[f] = adata[f] + own;
        parts += own;
        total += adata[f];
    }
    // The header bits not attributed to any filter. A composite's cost is this plus the per-filter
    // costs of the filters it combines.
    out.fixed = header - parts;
    // A design is never costed above the plain frame, since the plain frame can always be sent
    // instead.
    out.total = std::min(total, plain_bits);
    return 0;
}

}  // namespace

}  // namespace dst_enc

using namespace dst_enc;

// Every candidate must share coded_tables and trim_tables. Costs and filters from different
// candidates are later combined, and those combinations assume one table format.
int dst_encode_frame_best(const std::uint8_t* frame, int channels, const EncParams* candidates, int count,
                          std::uint8_t* out, std::size_t out_len, int* dst_flag) {
    if (frame == nullptr || candidates == nullptr || out == nullptr || dst_flag == nullptr) return DST_ENC_BAD_PARAMS;
    if (!valid_channel_count(channels)) return DST_ENC_BAD_CHANNELS;
    if (count < 1 || count > kMaxCandidates) return DST_ENC_BAD_PARAMS;
    const std::size_t plain_bytes = plain_frame_bytes(channels);
    if (out_len < plain_bytes) return DST_ENC_BUFFER_TOO_SMALL;
    unsigned used_windows = 0;
    for (int i = 0; i < count; ++i) {
        const EncParams& p = candidates[i];
        if (enc_check_params(p) != 0) return DST_ENC_BAD_PARAMS;
        if (p.window != 1 && p.window != 5 && p.window != 6) return DST_ENC_BAD_PARAMS;
        if (p.coded_tables != candidates[0].coded_tables || p.trim_tables != candidates[0].trim_tables)
            return DST_ENC_BAD_PARAMS;
        // Bitmask of the windows used across all candidates (bits 1, 5 and 6), given to each
        // design step.
        used_windows |= 1u << p.window;
    }
    const bool coded_tables = candidates[0].coded_tables != 0;
    const bool trim_tables = candidates[0].trim_tables != 0;
    const double plain_bits = static_cast<double>(plain_bytes) * 8;

    WorkArea& wa = work_area();
    SearchState& st = wa.search;
    enc_autocorr_cache_clear();
    // Residuals live in three slots. The two kept candidates own kept_slot[0] and kept_slot[1],
    // and current is the free one. Ownership moves by swapping slot indices, so residuals are
    // never copied.
    st.kept[0] = st.kept[1] = -1;
    st.kept_slot[0] = 0;
    st.kept_slot[1] = 1;
    int current = 2;  // the residual slot the candidate being costed writes into
    for (auto& grouping : st.best)
        for (SlotBest& slot : grouping) slot.have = false;
    std::fill_n(st.fixed_known, kGroupings, false);

    const auto finish = [&](int rc) {
        wa.prof[DST_PROF_FRAMES] += 1;
        prof_flush(wa);
        return rc;
    };

    Design design;
    for (int i = 0; i < count; ++i) {
        // A copy, so that paired grouping on stereo can be rewritten as shared before designing
        // and hashing.
        EncParams p = candidates[i];
        p.grouping = static_cast<std::uint8_t>(effective_grouping(p.grouping, channels));
        batch_design_from_cache(frame, channels, p, used_windows, design);
        st.hash[i] = design_hash(p.grouping, p, design);
        // Candidate 0 can never be a duplicate, so at least one option always has a cost below
        // kDuplicate.
        if (std::find(st.hash, st.hash + i, st.hash[i]) != st.hash + i) {
            st.cost[i] = kDuplicate;
            continue;
        }
        wa.prof[DST_PROF_DESIGNS] += 1;
        Residuals& res = wa.slot[current];
        const std::uint64_t wrong = enc_run_filters(frame, channels, design, res);
        double cost = plain_bits;
        // A design that is wrong on more than half of all samples keeps the plain cost. It is not
        // costed further, and its filters are not offered to composites.
        if (wrong <= std::uint64_t{kSamples / 2} * channels) {
            Costing costing;
            if (cost_design(wa, channels, design, res, coded_tables, trim_tables, plain_bits, costing) != 0)
                return finish(DST_ENC_INTERNAL);
            cost = costing.total;
            const int g = p.grouping;
            for (int f = 0; f < design.filters; ++f) {
                SlotBest& best = st.best[g][f];
                // Only a strictly cheaper filter replaces a slot's best, so ties keep the earlier
                // candidate's filter.
                if (best.have && !(costing.filter[f] < best.cost)) continue;
                best.have = true;
                best.cost = costing.filter[f];
                best.order = design.order[f];
                std::copy_n(design.coef[f], design.order[f], best.coef);
            }
            // The fixed cost of a grouping is overwritten by each costed candidate of that
            // grouping, so the last one counts.
            st.fixed_known[g] = true;
            st.fixed_cost[g] = costing.fixed;
        }
        st.cost[i] = cost;
        // Keep the two cheapest, the earlier one on equal cost.
        const auto keep = [&](int rank) {
            // Swapping hands the slot just written to this rank, and the rank's old slot becomes
            // the free one.
            st.kept[rank] = i;
            st.kept_design[rank] = design;
            std::swap(st.kept_slot[rank], current);
        };
        if (st.kept[0] < 0 || cost < st.cost[st.kept[0]]) {
            st.kept[1] = st.kept[0];
            st.kept_design[1] = st.kept_design[0];
            // Trace: the slots are {A, B} with C free. After this swap they are {B, A}. keep(0)
            // then makes them {C, A} with B free, so the old second's residuals are the ones
            // dropped.
            std::swap(st.kept_slot[1], st.kept_slot[0]);
            // The old second's residuals become the free slot.
            keep(0);
        } else if (st.kept[1] < 0 || cost < st.cost[st.kept[1]]) {
            keep(1);
        }
    }

    // Options: the candidates in list order, then the per-channel and the paired composite.
    constexpr int kComposites = 2;
    const int composite_grouping[kComposites] = {DST_GROUP_PER_CHANNEL, DST_GROUP_PAIRED};
    double composite_cost[kComposites];
    for (int k = 0; k < kComposites; ++k) {
        const int g = composite_grouping[k];
        composite_cost[k] = kDuplicate;
        // A composite needs at least one costed candidate of its grouping. Paired on stereo is the
        // shared grouping, so it adds nothing as a composite.
        if (!st.fixed_known[g] || (g == DST_GROUP_PAIRED && channels == 2)) continue;
        std::uint8_t map[kMaxChannels];
        const int filters = enc_grouping_map(channels, g, map);
        double cost = st.fixed_cost[g];
        for (int f = 0; f < filters; ++f) cost += st.best[g][f].cost;
        composite_cost[k] = std::min(cost, plain_bits);
    }
    const int options = count + kComposites;
    const auto option_cost = [&](int o) { return o < count ? st.cost[o] : composite_cost[o - count]; };
    int first = -1, second = -1;
    // Strict comparisons rank options: on equal cost the earlier option wins, and candidates come
    // before composites.
    for (int o = 0; o < options; ++o) {
        const double c = option_cost(o);
        if (c >= kDuplicate) continue;
        if (first < 0 || c < option_cost(first)) {
            second = first;
            first = o;
        } else if (second < 0 || c < option_cost(second)) {
            second = o;
        }
    }

    const auto encode_option = [&](int o, std::uint8_t* dest, std::size_t dest_len, int* flag) {
        if (o < count) {
            // A candidate among the two cheapest options is among the two cheapest candidates
            // (ties go to the earlier one in both rankings), so its design and residuals are kept.
            for (int rank = 0; rank < 2; ++rank)
                if (st.kept[rank] == o)
                    return enc_code_with_designs(frame, channels, st.kept_design[rank], coded_tables, trim_tables,
                                                 &wa.slot[st.kept_slot[rank]], dest, dest_len, flag);
            // Reached only if the chosen candidate was not among the two kept ones.
            return static_cast<int>(DST_ENC_INTERNAL);
        }
        const int g = composite_grouping[o - count];
        Design combined;
        // A composite takes every slot's best filter of its grouping. It is coded without stored
        // residuals, since no single candidate's residuals match it.
        combined.filters = enc_grouping_map(channels, g, combined.map);
        for (int f = 0; f < combined.filters; ++f) {
            combined.order[f] = st.best[g][f].order;
            std::copy_n(st.best[g][f].coef, combined.order[f], combined.coef[f]);
        }
        combined.coef[0][0] = static_cast<std::int16_t>(combined.coef[0][0] | 1);
        return enc_code_with_designs(frame, channels, combined, coded_tables, trim_tables, nullptr, dest, dest_len,
                                     flag);
    };

    // The first option is coded straight into out. The second is coded into wa.second and copied
    // over only when strictly shorter, so on equal length the first is kept.
    const int length = encode_option(first, out, out_len, dst_flag);
    // When the first coding fails, its error is returned and the second option is not tried.
    if (length < 0 || second < 0) return finish(length);
    int second_flag = 0;
    const int second_length = encode_option(second, wa.second, sizeof wa.second, &second_flag);
    if (second_length < 0) return finish(second_length);
    if (second_length >= length) return finish(length);
    std::memcpy(out, wa.second, static_cast<std::size_t>(second_length));
    *dst_flag = second_flag;
    return finish(second_length);
}

// The list is chosen by mode and by stereo versus multichannel. An unknown mode gives an empty
// list, which dst_encode_frame_mode rejects.
DstCandidateList dst_enc_candidates(int mode, int channels) {
    const bool stereo = channels == 2;
    const auto list = [](const auto& entries) {
        return DstCandidateList{entries, static_cast<int>(std::size(entries))};
    };
    switch (mode) {
        case DST_MODE_MAX: return stereo ? list(PROD_CANDIDATES_STEREO) : list(PROD_CANDIDATES_MCH);
        case DST_MODE_HIGH: return stereo ? list(CAND_HIGH_STEREO) : list(CAND_HIGH_MCH);
        case DST_MODE_FAST: return stereo ? list(CAND_FAST_STEREO) : list(CAND_FAST_MCH);
        case DST_MODE_TURBO: return stereo ? list(CAND_TURBO_STEREO) : list(CAND_TURBO_MCH);
        default: return DstCandidateList{nullptr, 0};
    }
}

int dst_encode_frame_mode(const std::uint8_t* frame, int channels, int mode, std::uint8_t* out, std::size_t out_len,
                          int* dst_flag) {
    const DstCandidateList list = dst_enc_candidates(mode, channels);
    if (list.count == 0) return DST_ENC_BAD_PARAMS;
    // Turbo mode goes to dst_encode_frame, which is given the list's entries but not its count.
    if (mode == DST_MODE_TURBO) return dst_encode_frame(frame, channels, list.entries, out, out_len, dst_flag);
    return dst_encode_frame_best(frame, channels, list.entries, list.count, out, out_len, dst_flag);
}
