// verify against extract --format dsf on the same DST area, with the same number of decode
// threads, in one run: both decode every frame; verify hashes where extract writes files.
//   bench_verify_vs_extract [SECONDS] [THREADS] [ORDER] [REPEATS]
// The image holds one DST-coded stereo area of SECONDS (default 120) in 4 tracks: 2 s of
// music-like frames coded by the test-only DST writer with ORDER-tap filters (default 128) and
// repeated. Times are wall times of the real binary, the best of REPEATS (default 3) runs each,
// taken in turn so that both see the same page cache.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dst_test_encoder.h"
#include "tests/support/sdm_test_signal.h"
#include "tools/image_builder/image_builder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kFrame = 4704;
constexpr std::uint32_t kUniqueFrames = 150;

double now_s() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
    double wall = 1e30, cpu = 1e30;
};

// Runs the binary with its output thrown away; its wall and CPU time, or the exit on failure.
Timing run(const std::vector<std::string>& args, const std::string& threads, int expected_status) {
    const double t0 = now_s();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        setenv("SACD_DECODE_THREADS", threads.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = now_s() - t0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
        std::fprintf(stderr, "%s %s failed\n", args[0].c_str(), args[1].c_str());
        std::exit(1);
    }
    auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return Timing{wall, secs(usage.ru_utime) + secs(usage.ru_stime)};
}

Timing best(Timing a, const Timing& b) { return Timing{std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)}; }

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 120;
    const std::string threads = argc > 2 ? argv[2] : "2";
    const int order = argc > 3 ? std::atoi(argv[3]) : 128;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
    std::string pattern = (fs::temp_directory_path() / "velmora-verify-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    const std::string image = (dir / "dst.iso").string();

    auto unique = std::make_shared<std::vector<Bytes>>();
    const auto whole = testsupport::sdm_signal(testsupport::SdmContent::Music, 2, kUniqueFrames * kFrame);
    std::size_t coded_bytes = 0;
    for (std::uint32_t f = 0; f < kUniqueFrames; ++f) {
        dst_test::Planar samples;
        for (const Bytes& ch : whole)
            samples.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(f * kFrame),
                                 ch.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrame));
        unique->push_back(dst_test::encode_frame(dst_test::design_spec(samples, order, false), samples));
        coded_bytes += unique->back().size();
    }
    image_builder::ImageSpec spec;
    image_builder::AreaSpec area;
    area.frame_format = 0;
    const auto track_frames = static_cast<std::uint32_t>(seconds * 75 / 4);
    for (int t = 0; t < 4; ++t) {
        image_builder::TrackSpec track;
        track.frames = track_frames;
        area.tracks.push_back(track);
    }
    area.dst_frame = [unique](std::uint32_t frame) { return (*unique)[frame % kUniqueFrames]; };
    spec.areas.push_back(area);
    auto built = image_builder::build_image(spec, image);
    if (!built) {
        std::fprintf(stderr, "image: %s\n", built.error().c_str());
        return 1;
    }
    std::printf("DST stereo area: %.0f s in 4 tracks (%u frames), coded to %.1f%% of plain DSD, image %.0f MiB\n",
                seconds, 4 * track_frames, 100.0 * static_cast<double>(coded_bytes) / (kUniqueFrames * 2.0 * kFrame),
                static_cast<double>(built->size) / 1048576);
    std::printf("decode threads: %s, prediction order %d, best of %d\n", threads.c_str(), order, repeats);
    std::fflush(stdout);

    Timing extract, verify;
    for (int r = 0; r < repeats; ++r) {
        fs::remove_all(dir / "out");
        extract = best(extract, run({VELMORA_CLI_BINARY, "extract", image, "--format", "dsf", "--area", "stereo", "-o",
                                     (dir / "out").string()},
                                    threads, 0));
        verify = best(verify, run({VELMORA_CLI_BINARY, "verify", image}, threads, 0));
    }
    std::printf("  extract --format dsf:  %6.2f s wall  %6.2f s cpu\n", extract.wall, extract.cpu);
    std::printf("  verify:                %6.2f s wall  %6.2f s cpu\n", verify.wall, verify.cpu);
    std::printf("  verify / extract:      %6.2f wall (goal: at most 1.10)  %6.2f cpu\n", verify.wall / extract.wall,
                verify.cpu / extract.cpu);
    fs::remove_all(dir);
    return 0;
}
