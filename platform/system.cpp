/*
 * Wraps process services over POSIX and the standard library: arguments, environment, a config
 * folder chosen from environment variables, clocks and console output. Each write to standard
 * output is flushed at once, and only the first failure's errno is kept in an atomic.
 * finish_stdout flushes once more and reports that failure, so a run ends by calling it. Write
 * failures on standard error are ignored.
 */
#include "platform/system.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
    // Linux hands the program its arguments as bytes that are UTF-8 in every supported locale.
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

Path app_data_dir() {
    // A variable counts only when it is set and not empty. For example, HOME=/home/u with the
    // first two unset gives /home/u/.config; with none set, the result is relative to the current
    // folder.
    if (auto v = env("APPDATA"); v && !v->empty()) return Path(*v);
    if (auto v = env("XDG_CONFIG_HOME"); v && !v->empty()) return Path(*v);
    if (auto v = env("HOME"); v && !v->empty()) return Path(*v) / ".config";
    return Path(".config");
}

std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void sleep_ns(std::uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

UtcTime utc_now() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    ::gmtime_r(&ts.tv_sec, &tm);
    UtcTime t;
    // tm counts years from 1900 and months from 0, hence the offsets.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.nanosecond = static_cast<std::uint32_t>(ts.tv_nsec);
    return t;
}

unsigned logical_processor_count() {
    // hardware_concurrency returns 0 when the count is unknown, so callers always get at least
    // one.
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

namespace {

// The system's error number of the first failed write to standard output, 0 while none failed.
std::atomic<int> g_stdout_error{0};

void note_stdout_failure() {
    int none = 0;
    // The exchange succeeds only while the value is still 0, so the first failure is kept. A
    // failure that left errno at 0 is stored as EIO, so it is never read as no failure.
    g_stdout_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

}  // namespace

void write_stdout(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        note_stdout_failure();
}

IoResult<void> finish_stdout() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_stdout_failure();
    if (const int e = g_stdout_error.load(); e != 0) return err(IoError::from_errno(e));
    return {};
}

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
