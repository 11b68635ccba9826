/*
 * Builds DST-coded test frames from an explicit FrameSpec. write_header appends every header field
 * to one BitWriter, so its call order is the frame's bit order. expand_layout turns segment units
 * and mapping indices into one filter index and one table index per byte of each channel.
 * encode_frame uses that layout to predict every sample bit tap by tap through
 * reference_prediction. It turns each bit into a wrong-prediction symbol with a probability and
 * hands the lot to the encoder's arithmetic coder. design_spec derives a usable spec from the
 * samples themselves, and plain_frame writes the uncoded form.
 */
#include "tests/support/dst_test_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "dst/dst_format.h"

namespace dst_test {

namespace {

// Bits needed to hold v, with 0 giving 0: the width of a field whose largest value is v, e.g. 5
// gives 3.
int bit_length(unsigned v) { return std::bit_width(v); }

// Counts from the top bit of byte 0, so sample 9 is bit 6 of byte 1.
int sample_bit(const Bytes& channel, std::size_t i) { return (channel[i / 8] >> (7 - i % 8)) & 1; }

// Writes a shared flag, then one description (shared) or one per channel: a 0 bit before each
// explicit segment and a closing 1 bit. The 13-bit resolution appears once, before the first
// explicit segment of any description, and not at all when no description has one.
void write_segmentation(const Segmentation& seg, int channels, int frame_length, int min_segment, BitWriter& w) {
    w.put(seg.same_for_all ? 1 : 0, 1);
    const int descriptions = seg.same_for_all ? 1 : channels;
    bool resolution_written = false;
    for (int ch = 0; ch < descriptions; ++ch) {
        int remaining = frame_length;
        for (int units : seg.units.at(ch)) {
            w.put(0, 1);  // End_Of_Channel
            if (!resolution_written) {
                w.put(static_cast<std::uint32_t>(seg.resolution), 13);
                resolution_written = true;
            }
            // A resolution of 0 is only written to be refused; nothing after it is read.
            const int quotient = seg.resolution > 0 ? (remaining - min_segment) / seg.resolution : 0;
            // The unit field is as wide as the largest count still possible, e.g. frame 4704, min
            // 128 and resolution 8 give (4704 - 128) / 8 = 572, a 10-bit field.
            w.put(static_cast<std::uint32_t>(units), bit_length(static_cast<unsigned>(std::max(quotient, 0))));
            // Later segments get narrower fields as the frame fills, because remaining drops by
            // each segment's length.
            remaining -= units * seg.resolution;
        }
        w.put(1, 1);
    }
}

// Explicit segments plus the implied closing one; a shared segmentation always reads description
// 0.
int segment_count(const Segmentation& seg, int ch) {
    return static_cast<int>(seg.units.at(seg.same_for_all ? 0 : ch).size()) + 1;
}

// Each index after the implied [0][0] takes bit_length(count) bits, where count is how many
// distinct indices have appeared; an index equal to count introduces a new one. E.g. index 1 in
// the second segment takes 1 bit and raises count to 2, so the next field takes 2 bits.
void write_mapping(const Mapping& map, const Segmentation& seg, int channels, BitWriter& w) {
    w.put(map.same_for_all ? 1 : 0, 1);
    const int coded = map.same_for_all ? 1 : channels;
    int count = 1;
    for (int ch = 0; ch < coded; ++ch) {
        for (int s = 0; s < segment_count(seg, ch); ++s) {
            if (ch == 0 && s == 0) continue;
            const auto& row = map.index.at(ch);
            const int index = static_cast<std::size_t>(s) < row.size() ? row[s] : 0;
            w.put(static_cast<std::uint32_t>(index), bit_length(static_cast<unsigned>(count)));
            if (index == count) ++count;
        }
    }
}

// A coded form whose Method the decoder knows is written by the encoder's own routine; a
// reserved Method is followed by nothing the decoder could read.
void write_coded(const std::vector<int>& values, int kind, int method, int rice, BitWriter& w) {
    if (method > 2) {
        w.put(static_cast<std::uint32_t>(method), 2);
        return;
    }
    const int count = static_cast<int>(values.size());
    if (count < method + 1) {  // too few values for the Method: what there is, and the parameter
        w.put(static_cast<std::uint32_t>(method), 2);
        // Short coded forms use the same raw encodings as the uncoded branches: filter
        // coefficients as 9-bit signed values, table entries as entry - 1 in 7 bits.
        for (int k = 0; k < count; ++k) {
            if (kind == dst_enc::DST_CC_FILTER)
                w.put_signed(values[k], 9);
            else
                w.put(static_cast<std::uint32_t>(values[k] - 1), 7);
        }
        w.put(static_cast<std::uint32_t>(rice), 3);
        return;
    }
    // With enough values, the encoder's dst_enc_cc_emit writes the coded form from the same
    // values, kind, method and Rice parameter.
    dst_enc::dst_enc_cc_emit(w.writer(), values.data(), count, kind, method, rice);
}

// Order - 1 goes in 7 bits (orders 1 to 128), then the coded flag, then raw 9-bit signed
// coefficients or the coded form.
void write_filter(const Filter& f, BitWriter& w) {
    const int order = static_cast<int>(f.coefs.size());
    w.put(static_cast<std::uint32_t>(order - 1), 7);
    w.put(f.coded ? 1 : 0, 1);
    if (!f.coded) {
        for (int c : f.coefs) w.put_signed(c, 9);
        return;
    }
    write_coded(f.coefs, dst_enc::DST_CC_FILTER, f.method, f.rice, w);
}

// Length - 1 goes in 6 bits (1 to 64); a one-entry table ends there, with no coded flag and no
// entry.
void write_table(const Table& t, BitWriter& w) {
    const int length = static_cast<int>(t.entries.size());
    w.put(static_cast<std::uint32_t>(length - 1), 6);
    if (length == 1) return;
    w.put(t.coded ? 1 : 0, 1);
    if (!t.coded) {
        for (int e : t.entries) w.put(static_cast<std::uint32_t>(e - 1), 7);
        return;
    }
    write_coded(t.entries, dst_enc::DST_CC_TABLE, t.method, t.rice, w);
}

// Explicit segments are units * resolution bytes and the closing one takes the rest, e.g. units
// {2} at resolution 8 in a 4704-byte frame give {16, 4688}.
std::vector<int> segment_lengths(const Segmentation& seg, int ch, int frame_length) {
    std::vector<int> lengths;
    int used = 0;
    for (int units : seg.units.at(seg.same_for_all ? 0 : ch)) {
        lengths.push_back(units * seg.resolution);
        used += units * seg.resolution;
    }
    lengths.push_back(frame_length - used);
    return lengths;
}

// Unlike write_mapping, this needs a mapping entry for every segment; index.at throws
// std::out_of_range otherwise.
std::vector<std::vector<int>> expand(const Segmentation& seg, const Mapping& map, int channels, int frame_length) {
    std::vector<std::vector<int>> per_byte(static_cast<std::size_t>(channels));
    for (int ch = 0; ch < channels; ++ch) {
        const auto lengths = segment_lengths(seg, ch, frame_length);
        const auto& index = map.index.at(map.same_for_all ? 0 : ch);
        for (std::size_t s = 0; s < lengths.size(); ++s)
            per_byte[ch].insert(per_byte[ch].end(), static_cast<std::size_t>(lengths[s]), index.at(s));
        // Segments that do not sum to frame_length would leave byte positions without a filter or
        // table.
        if (static_cast<int>(per_byte[ch].size()) != frame_length)
            throw std::logic_error("segments do not cover the frame");
    }
    return per_byte;
}

}  // namespace

// E.g. 40 bits writes 8 zeros, then the 32 bits of value.
void BitWriter::put(std::uint32_t value, int bits) {
    if (bits > 32) {
        w_.put_repeated(0, static_cast<std::size_t>(bits - 32));
        bits = 32;
    }
    for (int i = bits - 1; i >= 0; --i) w_.put_bit((value >> i) & 1u);
}

void write_header(const FrameSpec& spec, BitWriter& w) {
    w.put(1, 1);  // DST_Coded
    w.put(spec.same_segmentation ? 1 : 0, 1);
    write_segmentation(spec.filter_seg, spec.channels, spec.frame_length, 128, w);
    // The table segmentation and table mapping appear only when their same_ flags are 0, and the
    // table mapping is sized by the segmentation the tables actually use.
    if (!spec.same_segmentation) write_segmentation(spec.table_seg, spec.channels, spec.frame_length, 4, w);
    w.put(spec.same_mapping ? 1 : 0, 1);
    write_mapping(spec.filter_map, spec.filter_seg, spec.channels, w);
    if (!spec.same_mapping)
        write_mapping(spec.table_map, spec.same_segmentation ? spec.filter_seg : spec.table_seg, spec.channels, w);
    // One half-probability bit per channel, then every filter and every table in spec order.
    for (int ch = 0; ch < spec.channels; ++ch) w.put(spec.half_probability.at(ch) ? 1 : 0, 1);
    for (const Filter& f : spec.filters) write_filter(f, w);
    for (const Table& t : spec.tables) write_table(t, w);
}

Layout expand_layout(const FrameSpec& spec) {
    Layout layout;
    layout.filter_of = expand(spec.filter_seg, spec.filter_map, spec.channels, spec.frame_length);
    // The same_ flags are resolved here, so table_of always comes from the segmentation and
    // mapping the tables use.
    const Segmentation& table_seg = spec.same_segmentation ? spec.filter_seg : spec.table_seg;
    const Mapping& table_map = spec.same_mapping ? spec.filter_map : spec.table_map;
    layout.table_of = expand(table_seg, table_map, spec.channels, spec.frame_length);
    return layout;
}

int reference_prediction(const std::vector<int>& coefs, const Bytes& channel, std::size_t i) {
    int sum = 0;
    for (std::size_t k = 0; k < coefs.size(); ++k) {
        int bit;
        if (i >= k + 1) {
            bit = sample_bit(channel, i - k - 1);
        } else {
            // k - i steps back into the alternating history, so at i = 0 tap 0 reads 0 and tap 1
            // reads 1.
            bit = static_cast<int>((k - i) & 1u);  // the initial history byte 0xAA, newest bit in bit 0
        }
        sum += bit ? coefs[k] : -coefs[k];
    }
    return sum;
}

// Symbols go bit index first and channel second, so channels interleave bit by bit; symbol 1 means
// the bit differs from the prediction's sign, where a non-negative prediction means 1.
Bytes encode_frame(const FrameSpec& spec, const Planar& samples, const EncodeOptions& options) {
    BitWriter w;
    write_header(spec, w);
    // Rounded up to whole bytes, so the trimming below never cuts into the header.
    const std::size_t header_bytes = w.writer().bytes();
    const Layout layout = expand_layout(spec);
    const Mapping& filter_map = spec.filter_map;

    // Every sample's symbol (1 = prediction wrong) and probability, in coding order.
    const std::size_t total = static_cast<std::size_t>(spec.frame_length) * 8;
    std::vector<std::uint8_t> symbol, probability;
    for (std::size_t i = 0; i < total; ++i) {
        for (int ch = 0; ch < spec.channels; ++ch) {
            const Filter& f = spec.filters.at(static_cast<std::size_t>(layout.filter_of[ch][i / 8]));
            const Table& t = spec.tables.at(static_cast<std::size_t>(layout.table_of[ch][i / 8]));
            const int prediction = reference_prediction(f.coefs, samples[ch], i);
            const int first_filter = filter_map.index.at(filter_map.same_for_all ? 0 : ch).at(0);
            // Half probability covers a channel's first bits up to the order of the filter mapped
            // to that channel's first segment.
            const std::size_t half_end = spec.filters.at(static_cast<std::size_t>(first_filter)).coefs.size();
            unsigned p;
            if (spec.half_probability.at(ch) && i < half_end) {
                p = 128;
            } else {
                // Bucket is |prediction| >> 3, capped at the table's last entry, e.g. prediction
                // -70 gives bucket 8.
                const std::size_t bucket = std::min<std::size_t>(static_cast<std::size_t>(std::abs(prediction)) >> 3,
                                                                 t.entries.size() - 1);
                p = static_cast<unsigned>(t.entries[bucket]);
            }
            const int predicted = prediction >= 0 ? 1 : 0;
            symbol.push_back(sample_bit(samples[ch], i) == predicted ? 0 : 1);
            probability.push_back(static_cast<std::uint8_t>(p));
        }
    }
    const std::size_t before = w.size();
    dst_enc::dst_enc_ac_encode(&w.writer(), symbol.data(), probability.data(),
                               static_cast<std::ptrdiff_t>(symbol.size()),
                               static_cast<int>(dst_format::first_bit_probability(spec.filters.at(0).coefs.at(0))));
    // A coder that wrote no bits at all is taken as refusing the samples.
    if (w.size() == before) throw std::logic_error("the arithmetic coder refused the samples");
    // The decoder reads 13 bits ahead where the coder ends with 2: written too, it never reads
    // past the frame.
    w.put(0, dst_format::kCoderInitBits - 2);
    Bytes out = w.bytes();
    if (options.trim_trailing_zeros)
        while (out.size() > header_bytes && out.back() == 0) out.pop_back();
    out.insert(out.end(), options.extra_zero_bytes, 0);
    return out;
}

Bytes plain_frame(const Planar& samples, std::uint8_t first_byte) {
    Bytes out{first_byte};
    // Channel 0 decides how many byte positions are written.
    for (std::size_t i = 0; i < samples.at(0).size(); ++i)
        for (const Bytes& ch : samples) out.push_back(ch[i]);
    return out;
}

// One segment per channel with no explicit segments, so the resolution stays 0. Every channel gets
// half probability, and each filter, shared or per channel, gets one matching table. Tables share
// the filter mapping through the default same_mapping.
FrameSpec design_spec(const Planar& samples, int order, bool shared_filter) {
    FrameSpec spec;
    spec.channels = static_cast<int>(samples.size());
    spec.frame_length = static_cast<int>(samples.at(0).size());
    spec.filter_seg.units.assign(1, {});
    spec.half_probability.assign(static_cast<std::size_t>(spec.channels), true);
    const std::size_t total = static_cast<std::size_t>(spec.frame_length) * 8;

    // Autocorrelation of the +-1 signal, summed over the channels a filter serves.
    const int filters = shared_filter ? 1 : spec.channels;
    spec.filter_map.same_for_all = shared_filter;
    // Shared: one row for all channels; otherwise channel ch maps its only segment to filter ch.
    for (int ch = 0; ch < (shared_filter ? 1 : spec.channels); ++ch) spec.filter_map.index.push_back({ch});
    for (int f = 0; f < filters; ++f) {
        std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
        for (int ch = 0; ch < spec.channels; ++ch) {
            // A per-channel filter f sees only channel f; a shared one sums every channel's
            // autocorrelation.
            if (!shared_filter && ch != f) continue;
            std::vector<double> x(total);
            for (std::size_t i = 0; i < total; ++i) x[i] = sample_bit(samples[ch], i) ? 1.0 : -1.0;
            for (int lag = 0; lag <= order; ++lag)
                for (std::size_t i = static_cast<std::size_t>(lag); i < total; ++i) r[lag] += x[i] * x[i - lag];
        }
        // Levinson-Durbin to the full order (a filter that stops early is padded with zeros).
        std::vector<double> a(static_cast<std::size_t>(order), 0.0);
        dst_enc::enc_levinson(r.data(), r[0] * (1 + 1e-9), order, 1e-12, a.data());
        // Starting at 1e-9 keeps an all-zero solution from dividing by zero; the scale maps the
        // largest magnitude to 255 but never exceeds 256.
        double largest = 1e-9;
        for (double c : a) largest = std::max(largest, std::fabs(c));
        const double scale = std::min(256.0, 255.0 / largest);
        Filter filter;
        for (double c : a) filter.coefs.push_back(std::clamp(static_cast<int>(std::lround(c * scale)), -256, 255));
        spec.filters.push_back(filter);
    }

    // One table per filter from the frame's own wrong-prediction rates per bucket.
    for (int f = 0; f < filters; ++f) {
        dst_enc::Histogram histogram = {};
        for (int ch = 0; ch < spec.channels; ++ch) {
            if (!shared_filter && ch != f) continue;
            // Starting at sample order keeps the history pattern out of the statistics; index 1 of
            // a bucket counts wrong predictions and index 0 counts right ones.
            for (std::size_t i = static_cast<std::size_t>(order); i < total; ++i) {
                const int prediction = reference_prediction(spec.filters[f].coefs, samples[ch], i);
                const std::size_t bucket =
                    std::min<std::size_t>(static_cast<std::size_t>(std::abs(prediction)) >> 3, 63);
                histogram[bucket][sample_bit(samples[ch], i) != (prediction >= 0 ? 1 : 0)] += 1;
            }
        }
        std::uint8_t entries[64];
        // The returned length decides how many of the 64 entries the uncoded table keeps.
        const int length = dst_enc::dst_enc_ptable_from_hist(histogram, false, entries);
        spec.tables.push_back(Table{std::vector<int>(entries, entries + length), false, 0, 0});
    }
    return spec;
}

}  // namespace dst_test
