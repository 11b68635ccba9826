// Plain DSD compressed to DST by the real binary, end to end:
//   bench_dst_extract [SECONDS] [MODE...]
// An image with one stereo track of SECONDS (default 120) of music-like content (the project's
// sigma-delta modulator playing the Music test signal; the audio repeats every 10 s so that the
// image is quick to build, which costs the encoder nothing: it keeps nothing from frame to frame)
// is extracted with --format dsdiff-dst in every mode (or the modes named) on 1 and 2 threads.
// For each run: wall time, frames per second, the DST file's size against plain DSD, and the
// process's peak resident memory. Then turbo on 2 threads for tracks of a quarter, the whole and
// twice SECONDS, and an edit-master-dst of the longest: the peak should not grow with the length.
// Needs free space for an image of about 1.7 MB per second of the longest track.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sdm_test_signal.h"
#include "tools/image_builder/image_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPlainFrameBytes = 2 * 4704;

struct Outcome {
    bool ok = false;
    double seconds = 0;
    double peak_mib = 0;
};

// Runs the binary with SACD_DECODE_THREADS set, its output discarded; times it and takes its
// peak resident set from the kernel.
Outcome run(const std::vector<std::string>& args, int threads) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("SACD_DECODE_THREADS=", 0) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("SACD_DECODE_THREADS=" + std::to_string(threads));
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings = {VELMORA_CLI_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Outcome out;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return out;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.peak_mib = usage.ru_maxrss / 1024.0;  // KiB on Linux
    return out;
}

// One track of `frames` frames of the Music signal, repeating every 10 s.
bool build(const std::string& path, std::uint32_t frames) {
    image_builder::ImageSpec spec = image_builder::sample_spec(1, frames);
    spec.areas[0].tracks[0].signal = {testsupport::music_signal(0), testsupport::music_signal(1)};
    spec.areas[0].audio_period_frames = 750;
    auto built = image_builder::build_image(spec, path);
    if (!built.ok()) std::fprintf(stderr, "building the image failed: %s\n", built.error().c_str());
    return built.ok();
}

std::uint64_t size_of(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

struct Row {
    std::string what;
    int threads;
    std::uint32_t frames;
    Outcome outcome;
    std::uint64_t bytes;
};

void print(const Row& r) {
    if (!r.outcome.ok) {
        std::printf("%-22s %3d  %7u  failed\n", r.what.c_str(), r.threads, r.frames);
        return;
    }
    std::printf("%-22s %3d  %7u  %8.1f  %8.1f  %7.2f  %9.1f\n", r.what.c_str(), r.threads, r.frames, r.outcome.seconds,
                r.frames / r.outcome.seconds, 100.0 * static_cast<double>(r.bytes) / (r.frames * kPlainFrameBytes),
                r.outcome.peak_mib);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t seconds = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 120;
    std::vector<std::string> modes;
    for (int i = 2; i < argc; ++i) modes.emplace_back(argv[i]);
    if (modes.empty()) modes = {"max", "high", "fast", "turbo"};
    if (seconds < 4) {
        std::fprintf(stderr, "usage: bench_dst_extract [SECONDS >= 4] [MODE...]\n");
        return 2;
    }

    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    std::printf("Plain DSD to DST through velmora-cli extract: one stereo track of music-like content\n"
                "size %% = output files against plain DSD; peak = the process's peak resident set\n\n");
    std::printf("%-22s %3s  %7s  %8s  %8s  %7s  %9s\n", "run", "thr", "frames", "wall s", "fps", "size %",
                "peak MiB");

    auto extract = [&](const std::string& iso, const std::string& format, const std::string& mode, int threads,
                       std::uint32_t frames, const std::string& label) {
        const fs::path out = dir / "out";
        fs::remove_all(out);
        Row row{label, threads, frames, {}, 0};
        row.outcome = run({"extract", iso, "--format", format, "--area", "stereo", "-o", out.string(), "--compression",
                           mode, "--overwrite"},
                          threads);
        row.bytes = size_of(out);
        print(row);
    };

    const std::uint32_t frames = seconds * 75;
    const std::string iso = (dir / "disc.iso").string();
    if (!build(iso, frames)) return 1;
    for (const std::string& mode : modes)
        for (int threads : {1, 2}) extract(iso, "dsdiff-dst", mode, threads, frames, "dsdiff-dst " + mode);

    // Memory against length.
    std::printf("\n");
    for (std::uint32_t length : {frames / 4, frames, 2 * frames}) {
        fs::remove(iso);
        if (!build(iso, length)) return 1;
        extract(iso, "dsdiff-dst", "turbo", 2, length, "dsdiff-dst turbo");
        if (length == 2 * frames) extract(iso, "edit-master-dst", "turbo", 2, length, "edit-master-dst turbo");
    }
    fs::remove_all(dir);
    return 0;
}
