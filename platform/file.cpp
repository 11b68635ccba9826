/*
 * Wraps POSIX file access in File, which owns one descriptor, closes it when destroyed and can be
 * moved but not copied. Every failure is turned from errno into an IoError with a coarse kind. All
 * opening goes through open_with, which retries interrupted calls, sets close-on-exec and refuses
 * folders. Free functions rename, link, copy permissions, and list, create and remove folders
 * through std::filesystem with error codes. copy_range copies only the data parts of a source
 * file, by copy_file_range or by pread and pwrite through the caller's buffer.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace platform {

// The code and its strerror text are always kept; only the kind is grouped. EROFS counts as
// PermissionDenied, ENOTDIR as NotFound, and any errno not listed here as Other.
IoError IoError::from_errno(int errnum) {
    IoError e;
    e.code = errnum;
    e.text = std::strerror(errnum);
    switch (errnum) {
        case ENOENT: case ENOTDIR: e.kind = Kind::NotFound; break;
        case EACCES: case EPERM: case EROFS: e.kind = Kind::PermissionDenied; break;
        case EEXIST: e.kind = Kind::AlreadyExists; break;
        case EPIPE: e.kind = Kind::BrokenPipe; break;
        default: e.kind = Kind::Other; break;
    }
    return e;
}

namespace {

// Must run straight after the failing call, before any other call can change errno.
IoError last_error() { return IoError::from_errno(errno); }

// Treats the error_code's value as an errno number.
IoError from_error_code(const std::error_code& ec) { return IoError::from_errno(ec.value()); }

// `make` wraps the descriptor in a File. A folder is closed again and reported as EISDIR. When
// fstat itself fails, the descriptor is accepted as it is.
IoResult<File> open_with(const Path& path, int flags, mode_t mode, File (*make)(int)) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return err(last_error());
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return err(IoError::from_errno(EISDIR));
    }
    return make(fd);
}

}  // namespace

// A moved-from File holds -1 and closes nothing. An error from this close is lost; close() reports
// it.
File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The self-move check matters: without it the descriptor would be closed and then kept.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

IoResult<File> File::open_read(const Path& path) {
    return open_with(path, O_RDONLY, 0, [](int fd) { return File(fd); });
}

IoResult<File> File::open_read_write(const Path& path) {
    return open_with(path, O_RDWR, 0, [](int fd) { return File(fd); });
}

// Mode 0644, reduced by the umask, applies only when the file is created; an existing file keeps
// its mode and is emptied.
IoResult<File> File::create_truncate(const Path& path) {
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, [](int fd) { return File(fd); });
}

// O_EXCL makes an existing name fail with EEXIST, which maps to AlreadyExists, so nothing that
// exists under the name is ever overwritten.
IoResult<File> File::create_new(const Path& path) {
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, [](int fd) { return File(fd); });
}

// One read: it may return fewer than n bytes and returns 0 at end of file. Only EINTR is retried.
IoResult<std::size_t> File::read(void* buffer, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(fd_, buffer, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return err(last_error());
    }
}

// Loops until n bytes are read or end of file is reached, so a short count means end of file.
// pread leaves the file position where it was.
IoResult<std::size_t> File::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
    std::size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < n) {
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return err(last_error());
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Advances past each partial write until every byte is written.
IoResult<void> File::write_all(const void* data, std::size_t n) {
    auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t put = ::write(fd_, in, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return err(last_error());
        }
        in += put;
        n -= static_cast<std::size_t>(put);
    }
    return {};
}

// Like write_all, but at an explicit offset that moves with each partial write; the file position
// is unchanged.
IoResult<void> File::write_all_at(std::uint64_t offset, const void* data, std::size_t n) {
    auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t put = ::pwrite(fd_, in, n, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            return err(last_error());
        }
        in += put;
        offset += static_cast<std::uint64_t>(put);
        n -= static_cast<std::size_t>(put);
    }
    return {};
}

// Offsets above INT64_MAX would turn negative as off_t, so they are refused as EINVAL first.
IoResult<void> File::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return err(IoError::from_errno(EINVAL));
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return err(last_error());
    return {};
}

IoResult<std::uint64_t> File::size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return err(last_error());
    return static_cast<std::uint64_t>(st.st_size);
}

IoResult<void> File::set_size(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return err(last_error());
    return {};
}

// FALLOC_FL_KEEP_SIZE reserves space without changing the file size. A file system without
// fallocate still reports success, so callers cannot rely on the space being reserved.
IoResult<void> File::reserve(std::uint64_t size) {
    if (size == 0) return {};
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return {};
    if (errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return err(last_error());
}

IoResult<void> File::flush_to_device() {
    if (::fsync(fd_) != 0) return err(last_error());
    return {};
}

IoResult<void> File::flush_data_to_device() {
    if (::fdatasync(fd_) != 0) return err(last_error());
    return {};
}

IoResult<FileIdentity> File::identity() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return err(last_error());
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The descriptor is cleared before closing, so neither a second close nor the destructor closes it
// again, even when this close fails. EINTR counts as success.
IoResult<void> File::close() {
    if (fd_ < 0) return {};
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return err(last_error());
    return {};
}

IoResult<void> rename_replace(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(last_error());
    // Make the rename itself durable: flush the folder that holds the new name.
    Path dir = to.parent_path().empty() ? Path(".") : to.parent_path();
    // A failure to open or sync the folder is ignored, because the rename has already happened.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

IoResult<void> copy_permissions(const Path& from, const Path& to) {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return err(last_error());
    // Only root may give a file away; elsewhere the owner is already the caller.
    (void)!::chown(to.c_str(), st.st_uid, st.st_gid);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits of st_mode.
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return err(last_error());
    return {};
}

// The folder holding the new name is flushed so that the link survives a crash. A flush error is
// returned even though the link already exists.
IoResult<void> link_file(const Path& existing, const Path& new_name) {
    if (::link(existing.c_str(), new_name.c_str()) != 0) return err(last_error());
    Path dir = new_name.parent_path().empty() ? Path(".") : new_name.parent_path();
    return flush_folder(dir);
}

IoResult<void> remove_file(const Path& path) {
    if (::unlink(path.c_str()) != 0) return err(last_error());
    return {};
}

// The check afterwards turns a path that exists but is not a folder into ENOTDIR.
IoResult<void> make_directories(const Path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return err(from_error_code(ec));
    if (!std::filesystem::is_directory(path, ec)) return err(IoError::from_errno(ENOTDIR));
    return {};
}

namespace {

// Whether copy_file_range refused the pair of files as such (no kernel support, different file
// systems, a file system without it), so that a plain copy can take over where it stopped.
bool kernel_copy_unsupported(int errnum) {
    return errnum == ENOSYS || errnum == EXDEV || errnum == EINVAL || errnum == EOPNOTSUPP;
}

}  // namespace

namespace {

// Where the next data of `fd` at or after `offset` begins and where it ends, both clipped to
// `limit`. A file system that cannot tell holes says that everything is data.
struct DataSpan {
    std::uint64_t begin = 0, end = 0;
};

// Example: data from 4096 to 8192 and limit 10000 give {4096, 8192}; with limit 6000 they give
// {4096, 6000}. Data that starts past the limit gives {limit, limit}, an empty span.
DataSpan next_data(int fd, std::uint64_t offset, std::uint64_t limit) {
    off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        // ENXIO: nothing but a hole up to the end of the file.
        if (errno == ENXIO) return {limit, limit};
        return {offset, limit};
    }
    const std::uint64_t begin = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), limit);
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    const std::uint64_t end = hole < 0 ? limit : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), limit);
    return {begin, std::max(begin, end)};
}

}  // namespace

// Returns the bytes counted from from_offset. Holes in the source are skipped and not written, and
// a copy that ends early returns its short count as success.
IoResult<std::uint64_t> copy_range(File& from, std::uint64_t from_offset, File& to, std::uint64_t to_offset,
                                   std::uint64_t length, std::span<std::uint8_t> buffer) {
    auto size = from.size();
    if (!size) return err(size.error());
    // The range is clipped to the source size: size 100, from_offset 40 and length 100 give end
    // 100. A from_offset at or past the size copies nothing.
    const std::uint64_t end = from_offset + std::min(length, *size > from_offset ? *size - from_offset : 0);
    std::uint64_t pos = from_offset;
    bool kernel_copy = true;
    while (pos < end) {
        const DataSpan span = next_data(from.fd_, pos, end);
        pos = span.begin;
        while (pos < span.end) {
            // Each call moves at most 1 GiB.
            const std::uint64_t want = std::min<std::uint64_t>(span.end - pos, std::uint64_t{1} << 30);
            const std::uint64_t out = to_offset + (pos - from_offset);
            if (kernel_copy) {
                off_t in_off = static_cast<off_t>(pos), out_off = static_cast<off_t>(out);
                // Explicit offsets leave both files' positions untouched.
                ssize_t n = ::copy_file_range(from.fd_, &in_off, to.fd_, &out_off, want, 0);
                if (n > 0) {
                    pos += static_cast<std::uint64_t>(n);
                    continue;
                }
                if (n == 0) return pos - from_offset;  // `from` ended early
                if (errno == EINTR) continue;
                // Once the kernel refuses the pair, the plain copy takes over for the rest of the
                // range, starting with this same chunk, so no bytes are skipped. An empty buffer
                // makes the plain path read nothing and return the count so far.
                if (!kernel_copy_unsupported(errno)) return err(last_error());
                kernel_copy = false;
            }
            auto got = from.read_at(pos, buffer.data(), std::min<std::uint64_t>(want, buffer.size()));
            if (!got) return err(got.error());
            if (*got == 0) return pos - from_offset;
            auto put = to.write_all_at(out, buffer.data(), *got);
            if (!put) return err(put.error());
            pos += *got;
        }
    }
    // A hole at the end of the range was not written: the destination still has to reach over it.
    const std::uint64_t copied = end - from_offset;
    auto to_size = to.size();
    if (!to_size) return err(to_size.error());
    // The destination is only extended, never shrunk.
    if (copied > 0 && *to_size < to_offset + copied) {
        if (auto r = to.set_size(to_offset + copied); !r) return err(r.error());
    }
    return copied;
}

// The destination must not exist yet. The copy is synced to the device before closing, and a close
// error is returned.
IoResult<void> copy_whole_file(const Path& from, const Path& to) {
    auto in = File::open_read(from);
    if (!in) return err(in.error());
    auto size = in->size();
    if (!size) return err(size.error());
    auto out = File::create_new(to);
    if (!out) return err(out.error());
    // A copy that ends early is left as it is: callers compare its size with what they expect.
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    auto copied = copy_range(*in, 0, *out, 0, *size, buffer);
    if (!copied) return err(copied.error());
    auto flushed = out->flush_to_device();
    if (!flushed) return err(flushed.error());
    return out->close();
}

IoResult<FileIdentity> identity_of(const Path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return err(last_error());
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// std::filesystem::canonical resolves symbolic links and fails when the path does not exist.
IoResult<Path> canonical_path(const Path& path) {
    std::error_code ec;
    Path p = std::filesystem::canonical(path, ec);
    if (ec) return err(from_error_code(ec));
    return p;
}

// An error while checking counts as not existing; is_folder below treats errors the same way.
bool path_exists(const Path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool is_folder(const Path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

IoResult<std::uint64_t> size_of_file(const Path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return err(last_error());
    return static_cast<std::uint64_t>(st.st_size);
}

// An error in the middle of the listing discards the entries already gathered. The order is
// whatever directory_iterator yields.
IoResult<std::vector<Path>> list_directory(const Path& path) {
    std::error_code ec;
    std::vector<Path> entries;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return err(from_error_code(ec));
    return entries;
}

IoResult<void> create_folder(const Path& path) {
    if (::mkdir(path.c_str(), 0755) != 0) return err(last_error());
    return {};
}

// errno is saved before close can change it. EINVAL is ignored because some file systems cannot
// sync a folder.
IoResult<void> flush_folder(const Path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return err(last_error());
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (rc != 0 && saved != EINVAL) return err(IoError::from_errno(saved));
    return {};
}

IoResult<void> remove_tree(const Path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return err(from_error_code(ec));
    return {};
}

// The buffer is sized from fstat and trimmed to what was read, so a file that shrinks meanwhile
// gives fewer bytes; growth after the size check is not read.
IoResult<std::vector<std::uint8_t>> read_whole_file(const Path& path) {
    auto f = File::open_read(path);
    if (!f) return err(f.error());
    auto size = f->size();
    if (!size) return err(size.error());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
    auto got = f->read_at(0, bytes.data(), bytes.size());
    if (!got) return err(got.error());
    bytes.resize(*got);
    return bytes;
}

// Replaces any existing content. The data is not synced to the device; only the close error is
// checked.
IoResult<void> write_whole_file(const Path& path, const void* data, std::size_t n) {
    auto f = File::create_truncate(path);
    if (!f) return err(f.error());
    auto put = f->write_all(data, n);
    if (!put) return err(put.error());
    return f->close();
}

}  // namespace platform
