// Writing edits back into a 4 GiB image, in one run (a plain program: each measurement runs in a
// child process of its own, so that its peak memory and I/O counts are its own).
//   bench_writeback [WORK_FOLDER] [GIB] [--in-place-only]
// Builds a dense image (every audio sector written) and a sparse copy of it whose audio is a
// hole, then measures:
//   1. an in-place edit of the album title on the sparse image: wall time, bytes read and
//      written (/proc/self/io), sectors written; the goal is a handful of sectors written and
//      only structure sectors read;
//   2. on each image: cp (and cp followed by a flush of the copy to the device), an assembled
//      new image of an edited model with its check (what `edit --output` does), and the grow
//      path (assemble beside the image, check, full backup, rename); goals: the new image within
//      1.2x of cp, the grow path within 2.3x, peak RSS under 64 MiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/file.h"
#include "sacd/edit/assemble.h"
#include "sacd/edit/layout.h"
#include "sacd/edit/save.h"
#include "sacd/fs/transform.h"
#include "tests/sacd/edit/hand_edits.h"
#include "tools/image_builder/image_builder.h"

namespace {

namespace fs = std::filesystem;

// rchar, wchar (bytes through read and write calls) and read_bytes, write_bytes (bytes that
// reached the storage layer) of this process.
std::map<std::string, long long> proc_io() {
    std::map<std::string, long long> out;
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) out[key.substr(0, key.size() - 1)] = value;
    return out;
}

struct Measured {
    double seconds = 0;
    long long peak_rss_kib = 0;
    long long rchar = 0, wchar = 0, read_bytes = 0, write_bytes = 0;
    long long note = 0;  // what the step reports (sectors written)
    bool ok = false;
};

// Runs `step` in a child process; it returns false on failure and may set `note`.
Measured in_child(const std::function<bool(long long& note)>& step) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Measured m;
        const auto before = proc_io();
        m.ok = step(m.note);
        const auto after = proc_io();
        for (auto [field, key] : {std::pair{&m.rchar, "rchar"}, {&m.wchar, "wchar"}, {&m.read_bytes, "read_bytes"},
                                  {&m.write_bytes, "write_bytes"}})
            *field = after.at(key) - before.at(key);
        (void)!::write(fds[1], &m, sizeof m);
        ::_exit(0);
    }
    ::close(fds[1]);
    Measured m;
    if (::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m.ok = false;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peak_rss_kib = usage.ru_maxrss;
    return m;
}

bool run_program(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool flush_file(const std::string& path) {
    auto f = platform::File::open_read_write(path);
    return f && f->flush_to_device().ok();
}

void report(const char* what, const Measured& m) {
    std::printf("  %-34s %7.2f s  peak RSS %5lld MiB  read %9.1f MiB (storage %9.1f)  "
                "written %9.1f MiB (storage %9.1f)%s\n",
                what, m.seconds, m.peak_rss_kib / 1024, m.rchar / 1048576.0, m.read_bytes / 1048576.0,
                m.wchar / 1048576.0, m.write_bytes / 1048576.0, m.ok ? "" : "  FAILED");
}

// An image of about `gib` GiB: one stereo area of 16 plain-DSD tracks whose audio repeats every
// two seconds (quick to make); every sector is written.
bool build_dense(const std::string& path, double gib, image_builder::BuiltImage& built) {
    constexpr double kBytesPerFrame = 2 * 4704 * 2048.0 / 2016.0;  // two channels, sector headers
    const auto frames = static_cast<std::uint32_t>(gib * (1ull << 30) / kBytesPerFrame / 16);
    auto spec = image_builder::sample_spec(16, frames);
    spec.areas[0].audio_period_frames = 150;
    spec.tail_sectors = 4;
    auto r = image_builder::build_image(spec, path);
    if (!r) {
        std::fprintf(stderr, "build: %s\n", r.error().c_str());
        return false;
    }
    built = *r;
    return true;
}

// The same image with its audio left as a hole.
bool make_sparse(const std::string& dense, const std::string& sparse, const image_builder::BuiltArea& area,
                 std::uint64_t size) {
    auto in = platform::File::open_read(dense);
    auto out = platform::File::create_new(sparse);
    if (!in || !out || !out->set_size(size)) return false;
    std::vector<std::uint8_t> buffer(1 << 20);
    const std::uint64_t audio_begin = std::uint64_t{area.audio_start} * 2048;
    const std::uint64_t audio_end = (std::uint64_t{area.audio_end} + 1) * 2048;
    for (auto [from, to] : {std::pair{std::uint64_t{0}, audio_begin}, std::pair{audio_end, size}}) {
        auto copied = platform::copy_range(*in, from, *out, from, to - from, buffer);
        if (!copied || *copied != to - from) return false;
    }
    return out->flush_to_device().ok();
}

// What `edit --output` does after the plan: assemble the edited model into a new file, then open
// it, take its size and check a bridge when there is one.
bool write_new_image(const std::string& image, const std::string& out) {
    auto disc = sacd::import_iso(image);
    if (!disc) return false;
    sacd::Disc after = *disc;
    if (!handedit::set_album_title(after, "Harbour Lights (Remastered)").empty()) return false;
    if (!sacd::edit::assemble(sacd::edit::compile_layout(after), out)) return false;
    auto opened = sacd::ByteSource::open(out);
    if (!opened) return false;
    sacd::ByteSource& source = *opened;
    return !sacd::fs::classify(source);
}

bool write_back(const std::string& image, const std::string& parent, bool grow, long long& sectors) {
    auto disc = sacd::import_iso(image);
    if (!disc) return false;
    sacd::Disc after = *disc;
    const std::string e = grow ? handedit::grow_one_area(after, "Tide Chart - the long version, live")
                               : handedit::set_album_title(after, "Harbour Lights (Remastered)");
    if (!e.empty()) return false;
    auto saved = sacd::edit::write_edited(image, *disc, after, parent);
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return false;
    }
    sectors = static_cast<long long>(saved->sectors_written);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string work = argc > 1 ? argv[1] : (fs::temp_directory_path() / "velmora-writeback-bench").string();
    const double gib = argc > 2 ? std::atof(argv[2]) : 4.0;
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string dense = work + "/dense.iso", sparse = work + "/sparse.iso", parent = work + "/backups";

    const Measured made = in_child([&](long long&) {
        image_builder::BuiltImage b;
        if (!build_dense(dense, gib, b)) return false;
        return make_sparse(dense, sparse, b.areas[0], b.size);
    });
    if (!made.ok) return 1;
    const std::uint64_t size = fs::file_size(dense);
    std::printf("images: %.2f GiB, built in %.1f s\n\n", size / double(1ull << 30), made.seconds);

    std::printf("1. in-place edit of the album title (sparse image)\n");
    const Measured edit = in_child([&](long long& n) { return write_back(sparse, parent, false, n); });
    report("import + backup + write + check", edit);
    std::printf("  sectors written: %lld; through read calls %lld KiB, through write calls %lld KiB\n\n", edit.note,
                edit.rchar / 1024, edit.wchar / 1024);
    fs::remove_all(parent);
    if (argc > 3 && std::string(argv[3]) == "--in-place-only") {
        fs::remove_all(work);
        return 0;
    }

    for (const std::string& image : {sparse, dense}) {
        std::printf("2. %s image\n", image == sparse ? "sparse" : "dense");
        const std::string copy = work + "/copy.iso", out = work + "/out.iso";
        ::sync();
        const Measured cp = in_child([&](long long&) { return run_program({"cp", image, copy}); });
        report("cp", cp);
        const auto t0 = std::chrono::steady_clock::now();
        const bool flushed = flush_file(copy);
        const double flush_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  %-34s %7.2f s%s\n", "cp + flush of the copy", cp.seconds + flush_s, flushed ? "" : "  FAILED");
        fs::remove(copy);
        ::sync();
        const Measured output = in_child([&](long long&) { return write_new_image(image, out); });
        report("new image (--output)", output);
        fs::remove(out);
        ::sync();
        const Measured grown = in_child([&](long long& n) { return write_back(image, parent, true, n); });
        report("grow path (assemble + full backup)", grown);
        fs::remove_all(parent);
        const double cp_sync = cp.seconds + flush_s;
        std::printf("  ratios: new image %.2fx cp (%.2fx cp + flush), grow path %.2fx cp (%.2fx cp + flush)\n\n",
                    output.seconds / cp.seconds, output.seconds / cp_sync, grown.seconds / cp.seconds,
                    grown.seconds / cp_sync);
    }
    fs::remove_all(work);
    return 0;
}
