// A one-way signal between threads: one thread sets it once, another waits for it with a time
// limit, so that the waiting thread can do other work (report progress, notice a cancellation)
// at regular intervals instead of blocking until the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
public:
    void set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }

    bool is_set() {
        std::lock_guard lock(mutex_);
        return set_;
    }

    // Waits at most `ns` nanoseconds; true once the event is set (at once when it already is).
    bool wait_for_ns(std::uint64_t ns) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::nanoseconds(ns), [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace platform
