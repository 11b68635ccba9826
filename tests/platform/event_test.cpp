/*
 * Checks that a timed wait on an unset event times out after no less than its timeout, and returns
 * true once another thread sets the event.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/system.h"

TEST(Event, TimedWaitsEndWhenTheEventIsSet) {
    platform::Event event;
    EXPECT_FALSE(event.is_set());
    const std::uint64_t t0 = platform::monotonic_ns();
    EXPECT_FALSE(event.wait_for_ns(20'000'000));
    EXPECT_GE(platform::monotonic_ns() - t0, 20'000'000u);

    std::thread setter([&] {
        platform::sleep_ns(10'000'000);
        event.set();
    });
    // Polls in 1 ms slices until the setter thread's set() is seen.
    while (!event.wait_for_ns(1'000'000)) {
    }
    setter.join();
    EXPECT_TRUE(event.is_set());
    EXPECT_TRUE(event.wait_for_ns(0));
}
