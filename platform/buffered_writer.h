// Buffered sequential writing to a file that remembers its first error, so that a format
// writer can emit field after field and check once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file.h"

namespace platform {

class BufferedWriter {
public:
    // Where full buffers are written: by the caller's thread, or by a thread of the writer's own
    // while the caller fills the next buffer (a long sequential output then costs the caller
    // little more than its own work on a second processor).
    enum class Writes { Inline, Background };

    explicit BufferedWriter(File& file, std::size_t capacity = std::size_t{1} << 20, Writes writes = Writes::Inline);
    // Waits for a write in flight; what is still buffered is not written (call flush for that).
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    void write(const void* data, std::size_t n);
    void write_byte(std::uint8_t b) { write(&b, 1); }
    void write_zeros(std::uint64_t n);

    // Bytes handed to the writer so far, buffered or not.
    std::uint64_t position() const { return position_; }
    // True once a write has failed; with background writes, once the failure has been seen,
    // which is at the latest one buffer later.
    bool failed() const;

    // Writes out what is buffered and waits until it is written; returns the first error of the
    // writer's life, if any. Only then may the file be used directly.
    IoResult<void> flush();

private:
    struct Background;
    // Writes the full buffer, or hands it to the background thread and takes its spare.
    void write_out();
    void take_background_error();

    File& file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t capacity_;
    std::uint64_t position_ = 0;
    std::optional<IoError> error_;
    std::unique_ptr<Background> background_;
};

}  // namespace platform
