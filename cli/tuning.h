// The tuning switches of extraction and verification, read from the environment.
#pragma once

#include <cstddef>
#include <optional>

#include "sacd/audio/parallel_decoder.h"

namespace cli {

// A variable holding a decimal number with an optional leading "+" (nothing else, no overflow),
// as min(max(value, 1), max); nothing when it is missing or not such a number.
std::optional<std::size_t> env_usize_knob(const char* name, std::size_t max);
// SACD_DECODE_THREADS (1..256), else the number of logical processors, at least 1.
std::size_t decode_threads();
// Whether SACD_EXTRACT_TIMINGS exists, whatever its value.
bool extract_timings_on();
// All three, with SACD_CHUNK_MIB (1..1024).
sacd::audio::ExtractTuning tuning_from_environment();

}  // namespace cli
