// A read-only range of an open file mapped into memory: read straight from the system's file
// cache, without copying it into a buffer first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

// Reading a mapped byte that another program has since cut off the file raises SIGBUS. From the
// first mapping on, that signal writes `message` (set beforehand, in the user's language) and a
// newline to standard error and ends the process with status 1, instead of the bare "Bus error".
void set_mapped_file_cut_message(std::string message);

class MappedRange {
public:
    MappedRange() = default;
    ~MappedRange();
    MappedRange(MappedRange&& other) noexcept;
    MappedRange& operator=(MappedRange&& other) noexcept;
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;

    // `length` bytes from `offset`, which must lie inside the file; read in order from the start.
    // Where the file cannot be mapped (some network and special file systems), the bytes are
    // read into memory instead.
    static IoResult<MappedRange> map(const File& file, std::uint64_t offset, std::size_t length);

    std::span<const std::uint8_t> bytes() const {
        if (!data_) return copy_;
        return {data_ + skip_, length_};
    }

private:
    void release();
    const std::uint8_t* data_ = nullptr;  // the mapping, from a page boundary
    std::size_t skip_ = 0;                // bytes before `offset` in its first page
    std::size_t length_ = 0;
    std::vector<std::uint8_t> copy_;      // the bytes, where the file could not be mapped
};

}  // namespace platform
