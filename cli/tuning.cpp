/*
 * Reads the extraction tuning from environment variables: env_usize_knob parses and clamps one
 * number, decode_threads falls back to the processor count, and tuning_from_environment packs the
 * thread count, the optional chunk size and the timings switch into one ExtractTuning.
 */
#include "cli/tuning.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/system.h"

namespace cli {

std::optional<std::size_t> env_usize_knob(const char* name, std::size_t max) {
    auto value = platform::env(name);
    if (!value) return std::nullopt;
    std::string_view s = *value;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    // Leading blanks, a "-", trailing text such as "12abc" and values past 64 bits all give
    // nothing; "0" becomes 1, and "300" with max 256 becomes 256.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(v, 1), max));
}

std::size_t decode_threads() {
    if (auto n = env_usize_knob("SACD_DECODE_THREADS", 256)) return *n;
    return std::max<std::size_t>(1, platform::logical_processor_count());
}

bool extract_timings_on() { return platform::env("SACD_EXTRACT_TIMINGS").has_value(); }

sacd::audio::ExtractTuning tuning_from_environment() {
    return sacd::audio::ExtractTuning{decode_threads(), env_usize_knob("SACD_CHUNK_MIB", 1024), extract_timings_on()};
}

}  // namespace cli
