// The tuning switches the command line reads from the environment for extraction and verify.
#include "cli/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system.h"
#include "tests/support/process.h"

using namespace cli;
using testsupport::ScopedEnv;

TEST(TuningSwitches, DecodeThreadsAndKnobs) {
    // The expected fallback is the platform's logical processor count, raised to at least 1 so
    // that a platform reporting 0 still gives a usable thread count.
    const std::size_t processors = std::max<std::size_t>(1, platform::logical_processor_count());
    struct Case {
        const char* value;  // nullptr: unset
        std::size_t threads;
    };
    // A value of 0 becomes 1, a leading plus sign is accepted, and anything above 256 is capped at
    // 256. Trailing junk, an empty string, a lone sign, a leading space, a negative value, an
    // overflowing number and an unset variable all fall back to the processor count.
    const Case cases[] = {{"0", 1},     {"+4", 4},         {"4", 4},           {"256", 256}, {"257", 256},
                          {"4x", processors}, {"", processors}, {"+", processors}, {" 4", processors},
                          {"-4", processors}, {"99999999999999999999999", processors}, {nullptr, processors}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("SACD_DECODE_THREADS", c.value);
        EXPECT_EQ(decode_threads(), c.threads);
    }
    {
        ScopedEnv env("SACD_CHUNK_MIB", "5000");
        // The second argument acts as a ceiling: 5000 comes back as 1024, and 0 is raised to 1
        // below.
        EXPECT_EQ(env_usize_knob("SACD_CHUNK_MIB", 1024), 1024u);
    }
    {
        ScopedEnv env("SACD_CHUNK_MIB", "0");
        EXPECT_EQ(env_usize_knob("SACD_CHUNK_MIB", 1024), 1u);
    }
    {
        ScopedEnv env("SACD_CHUNK_MIB", nullptr);
        // An unset variable gives nullopt rather than the ceiling, so the caller decides the
        // default.
        EXPECT_EQ(env_usize_knob("SACD_CHUNK_MIB", 1024), std::nullopt);
    }
    {
        ScopedEnv env("SACD_EXTRACT_TIMINGS", "");  // present, whatever its value
        EXPECT_TRUE(extract_timings_on());
    }
    {
        ScopedEnv env("SACD_EXTRACT_TIMINGS", nullptr);
        EXPECT_FALSE(extract_timings_on());
    }
}

TEST(TuningSwitches, AllThreeReachTheExtractionOptions) {
    ScopedEnv threads("SACD_DECODE_THREADS", "3");
    ScopedEnv chunk("SACD_CHUNK_MIB", "7");
    // Even "0" switches timings on, while 3 and 7 pass through unchanged into the extraction
    // tuning.
    ScopedEnv timings("SACD_EXTRACT_TIMINGS", "0");
    const sacd::audio::ExtractTuning t = tuning_from_environment();
    EXPECT_EQ(t.threads, 3u);
    EXPECT_EQ(t.chunk_mib, 7u);
    EXPECT_TRUE(t.timings);
}
