/*
 * Maps a read-only range of an open file, starting at the page boundary at or below the requested
 * offset and keeping the leading bytes as a skip. When mmap fails, map reads the range into an
 * owned vector instead. The first non-empty map installs a SIGBUS handler that prints the stored
 * message and exits with status 1.
 */
#include "platform/mapped_range.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Set before the handler can run and never changed after: the handler only reads it.
std::string g_cut_message = "the file became shorter while it was being read";
std::once_flag g_handler_installed;

// Calls only write and _exit, which may be used inside a signal handler; the (void)! discards each
// write result without a warning.
extern "C" void on_mapped_read_failure(int) {
    (void)!::write(STDERR_FILENO, g_cut_message.data(), g_cut_message.size());
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(1);
}

void install_handler() {
    std::call_once(g_handler_installed, [] {
        struct sigaction action = {};
        action.sa_handler = on_mapped_read_failure;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

}  // namespace

// Call this before the first map, because the handler reads this string without any locking.
void set_mapped_file_cut_message(std::string message) { g_cut_message = std::move(message); }

MappedRange::~MappedRange() { release(); }

MappedRange::MappedRange(MappedRange&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      skip_(other.skip_),
      length_(std::exchange(other.length_, 0)),
      copy_(std::move(other.copy_)) {}

MappedRange& MappedRange::operator=(MappedRange&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        skip_ = other.skip_;
        length_ = std::exchange(other.length_, 0);
        copy_ = std::move(other.copy_);
    }
    return *this;
}

void MappedRange::release() {
    // Unmaps skip_ + length_ bytes from the page-aligned data_, the same size map gave mmap. A
    // copied range has a null data_ and is freed with copy_.
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), skip_ + length_);
    data_ = nullptr;
    length_ = 0;
}

IoResult<MappedRange> MappedRange::map(const File& file, std::uint64_t offset, std::size_t length) {
    MappedRange out;
    if (length == 0) return out;
    install_handler();
    static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // With a page of 4096 and an offset of 10000, start is 8192 and skip is 1808, so the mapping
    // covers 1808 + length bytes from 8192.
    const std::uint64_t start = offset / page * page;
    const std::size_t skip = static_cast<std::size_t>(offset - start);
    void* p = ::mmap(nullptr, skip + length, PROT_READ, MAP_SHARED, file.fd_, static_cast<off_t>(start));
    // If mapping fails, the range is read with read_at; a short read means the range ran past the
    // end of the file.
    if (p == MAP_FAILED) {
        out.copy_.resize(length);
        auto got = file.read_at(offset, out.copy_.data(), length);
        if (!got) return err(got.error());
        if (*got != length) return err(IoError::custom("the file ended before the range"));
        return out;
    }
    ::madvise(p, skip + length, MADV_SEQUENTIAL);
    out.data_ = static_cast<const std::uint8_t*>(p);
    out.skip_ = skip;
    out.length_ = length;
    return out;
}

}  // namespace platform
