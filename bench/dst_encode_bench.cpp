// DST encoding speed and size per compression mode, on music-like content (tones from bass to
// treble plus noise through the project's sigma-delta modulator), stereo and six channels:
//   bench_dst_encode [STEREO_FRAMES] [SIX_CHANNEL_FRAMES] [REPEATS]
// For every mode: frames per second on one thread and on two (the frames shared out in pairs
// from an atomic counter, as the encoding pipeline does), the coded size as a share of plain DSD,
// what the A_Data's trailing zero bits cost (written so that strict decoders never read past a
// frame), and where the cycles went by the encoder's profiling counters. Times are the best of
// REPEATS runs. The one-thread rate is also given per second of processor time, which another
// load on the machine disturbs far less than the wall-clock rate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "dst/dst_encoder.h"
#include "tests/support/sdm_test_signal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kFrame = 4704;

struct Material {
    int channels;
    std::vector<Bytes> frames;  // channel-major
};

Material make_material(int channels, std::size_t frames) {
    const auto whole = testsupport::sdm_signal(testsupport::SdmContent::Music, channels, frames * kFrame);
    Material m{channels, {}};
    for (std::size_t f = 0; f < frames; ++f) {
        Bytes frame;
        for (const Bytes& ch : whole)
            frame.insert(frame.end(), ch.begin() + static_cast<std::ptrdiff_t>(f * kFrame),
                         ch.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrame));
        m.frames.push_back(std::move(frame));
    }
    return m;
}

struct Outcome {
    std::size_t coded = 0;     // bytes of all frames
    std::size_t trimmed = 0;   // the same without the trailing zero bytes of DST frames
    std::size_t dst_frames = 0;
};

struct Times {
    double wall = 0, cpu = 0;  // seconds; processor time of the whole process
};

// Encodes every frame on `threads` threads.
Times run(const Material& m, int mode, int threads, Outcome* outcome) {
    std::atomic<std::size_t> next{0};
    std::vector<std::size_t> lengths(m.frames.size());
    std::vector<std::size_t> trimmed(m.frames.size());
    std::vector<int> flags(m.frames.size());
    std::atomic<bool> failed{false};
    const auto worker = [&] {
        Bytes out(kFrame * static_cast<std::size_t>(m.channels) + 1);
        for (;;) {
            const std::size_t first = next.fetch_add(2);
            if (first >= m.frames.size()) return;
            for (std::size_t i = first; i < std::min(first + 2, m.frames.size()); ++i) {
                int flag = 0;
                const int n = dst_encode_frame_mode(m.frames[i].data(), m.channels, mode, out.data(), out.size(), &flag);
                if (n <= 0) {
                    failed = true;
                    return;
                }
                std::size_t t = static_cast<std::size_t>(n);
                while (flag && t > 1 && out[t - 1] == 0) --t;
                lengths[i] = static_cast<std::size_t>(n);
                trimmed[i] = t;
                flags[i] = flag;
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    const Times times{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                      static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
    if (failed) {
        std::fprintf(stderr, "encoding failed\n");
        std::exit(1);
    }
    if (outcome) {
        *outcome = {};
        for (std::size_t i = 0; i < m.frames.size(); ++i) {
            outcome->coded += lengths[i];
            outcome->trimmed += trimmed[i];
            outcome->dst_frames += static_cast<std::size_t>(flags[i]);
        }
    }
    return times;
}

const char* mode_name(int mode) {
    static const char* const names[] = {"max", "high", "fast", "turbo"};
    return names[mode];
}

void report(const Material& m, int repeats) {
    std::printf("\n%d channels, %zu frames of music-like content (75 frames = 1 s)\n", m.channels, m.frames.size());
    std::printf("%-6s %10s %10s %8s %9s %10s %9s %10s %8s  cycles: autocorr design residual table header encode\n",
                "mode", "fps 1 thr", "fps 2 thr", "2/1", "x real 1", "fps/cpu 1", "size %", "tail B/fr", "tail %");
    const double plain = static_cast<double>(m.frames.size() * (kFrame * static_cast<std::size_t>(m.channels) + 1));
    for (int mode : {DST_MODE_MAX, DST_MODE_HIGH, DST_MODE_FAST, DST_MODE_TURBO}) {
        Outcome outcome;
        std::uint64_t prof[DST_PROF_COUNTERS];
        dst_enc_prof_snapshot(prof, true);
        double one = 1e30, two = 1e30, one_cpu = 1e30;
        for (int r = 0; r < repeats; ++r) {
            const Times t = run(m, mode, 1, &outcome);
            one = std::min(one, t.wall);
            one_cpu = std::min(one_cpu, t.cpu);
        }
        dst_enc_prof_snapshot(prof, true);
        for (int r = 0; r < repeats; ++r) two = std::min(two, run(m, mode, 2, nullptr).wall);
        const double frames = static_cast<double>(m.frames.size());
        double cycles = 0;
        for (int c = DST_PROF_AUTOCORR_CYCLES; c <= DST_PROF_ENCODE_CYCLES; ++c) cycles += static_cast<double>(prof[c]);
        std::printf("%-6s %10.1f %10.1f %8.2f %9.2f %10.1f %9.2f %10.2f %8.3f  ", mode_name(mode), frames / one,
                    frames / two, one / two, frames / one / 75.0, frames / one_cpu,
                    100.0 * static_cast<double>(outcome.coded) / plain,
                    static_cast<double>(outcome.coded - outcome.trimmed) / frames,
                    100.0 * static_cast<double>(outcome.coded - outcome.trimmed) / static_cast<double>(outcome.coded));
        for (int c = DST_PROF_AUTOCORR_CYCLES; c <= DST_PROF_ENCODE_CYCLES; ++c)
            std::printf(" %5.1f%%", 100.0 * static_cast<double>(prof[c]) / cycles);
        std::printf("  (%.0f designs/frame)\n", static_cast<double>(prof[DST_PROF_DESIGNS]) /
                                                    static_cast<double>(prof[DST_PROF_FRAMES]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t stereo_frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 150;
    const std::size_t six_frames = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 40;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    std::printf("DST encoder: frames per second on 1 and 2 threads, size as %% of plain DSD, the cost of the\n"
                "A_Data's trailing zero bits (bytes per frame and %% of the coded size), and the share of\n"
                "the encoder's cycles per phase (one-thread runs)\n");
    if (stereo_frames > 0) report(make_material(2, stereo_frames), repeats);
    if (six_frames > 0) report(make_material(6, six_frames), repeats);
    return 0;
}
