#include "platform/buffered_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

// One buffer at a time goes to the thread; the caller fills the other meanwhile.
struct BufferedWriter::Background {
    explicit Background(File& file) : thread([this, &file] { run(file); }) {}

    ~Background() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    // Gives `full` to the thread once it is free; `full` comes back as the thread's spare buffer.
    void hand_over(std::vector<std::uint8_t>& full) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !busy; });
        job.swap(full);
        busy = true;
        changed.notify_all();
    }

    void wait_idle() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !busy; });
    }

    // The thread's first error, once; nothing while a write is in flight.
    std::optional<IoError> take_error() {
        std::lock_guard lock(mutex);
        return std::exchange(error, std::nullopt);
    }

    void run(File& file) {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return busy || stopping; });
            if (!busy) return;
            lock.unlock();
            // After a failure the file is left alone; the error stands for every later buffer.
            std::optional<IoError> failure;
            if (!failed_once) {
                if (auto put = file.write_all(job.data(), job.size()); !put) failure = put.error();
            }
            job.clear();
            lock.lock();
            if (failure) {
                error = std::move(failure);
                failed_once = true;
            }
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> job;  // being written while busy, the spare buffer otherwise
    bool busy = false;
    bool stopping = false;
    bool failed_once = false;
    std::optional<IoError> error;
    std::thread thread;  // last: started once everything it uses exists
};

BufferedWriter::BufferedWriter(File& file, std::size_t capacity, Writes writes)
    : file_(file), capacity_(capacity ? capacity : 1) {
    buffer_.reserve(capacity_);
    if (writes == Writes::Background) background_ = std::make_unique<Background>(file_);
}

BufferedWriter::~BufferedWriter() = default;

bool BufferedWriter::failed() const {
    if (error_) return true;
    if (!background_) return false;
    std::lock_guard lock(background_->mutex);
    return background_->failed_once;
}

void BufferedWriter::take_background_error() {
    if (!background_) return;
    if (auto e = background_->take_error(); e && !error_) error_ = std::move(e);
}

void BufferedWriter::write_out() {
    if (buffer_.empty()) return;
    if (background_) {
        background_->hand_over(buffer_);
        buffer_.clear();
        buffer_.reserve(capacity_);
        take_background_error();
        return;
    }
    auto put = file_.write_all(buffer_.data(), buffer_.size());
    if (!put) error_ = put.error();
    buffer_.clear();
}

void BufferedWriter::write(const void* data, std::size_t n) {
    position_ += n;
    if (error_) return;
    auto* in = static_cast<const std::uint8_t*>(data);
    if (buffer_.size() + n > capacity_) {
        write_out();
        if (error_) return;
        if (n >= capacity_) {
            // Larger than a buffer: straight to the file, after what is in flight.
            if (background_) {
                background_->wait_idle();
                take_background_error();
                if (error_ || failed()) return;
            }
            auto put = file_.write_all(in, n);
            if (!put) error_ = put.error();
            return;
        }
    }
    buffer_.insert(buffer_.end(), in, in + n);
}

void BufferedWriter::write_zeros(std::uint64_t n) {
    static const std::uint8_t zeros[4096] = {};
    while (n > 0) {
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof zeros));
        write(zeros, step);
        n -= step;
    }
}

IoResult<void> BufferedWriter::flush() {
    if (!error_) write_out();
    buffer_.clear();
    if (background_) {
        background_->wait_idle();
        take_background_error();
    }
    if (error_) return err(*error_);
    return {};
}

}  // namespace platform
