// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "files/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "files/decimal.hpp"

namespace pelmak {
namespace {

// Resolves where an output path leads and writes bytes there through a 64 KiB buffer.
// find_output() turns a path into a target or a one-line error, and open() turns that target into
// a descriptor: a copy of the program's own, the device itself, or a temporary file beside the
// target. write() collects bytes that flush() hands to write_out(), while write_at() and
// make_room() flush first and then work by offset. close() syncs and renames the temporary file,
// or passes its name to the batch for place(). The first failure stays in error_ and turns later
// writes and flushes into no-ops.
constexpr std::size_t buffer_size = 1 << 16;
constexpr int most_links = 40;

std::string cannot_write(const std::string& path, const std::string& reason) {
    return path + ": cannot write: " + reason;
}

std::string cannot_write(const std::string& path, int error) {
    return cannot_write(path, std::strerror(error));
}

// The folder part of a path ("." for a bare name) and the name.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor that a path names, as /dev/stdout or /dev/fd/N do; -1 for any other path.
int descriptor_of(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    // With "/dev/fd/5" the text after the prefix is "5", giving descriptor 5. The upper bound
    // INT_MAX keeps the cast to int exact.
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix)) continue;
        if (const auto n = whole_number(std::string_view(path).substr(prefix.size()), 0, INT_MAX))
            return static_cast<int>(*n);
    }
    return -1;
}

// A kind of file no output can be.
const char* refused_kind(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISBLK(mode)) return "a disk device";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

// A name for the file beside the target: hidden, in the same folder. Its
// letters are drawn anew each time (and nothing is kept between calls, so
// that threads may make files at once); O_EXCL makes sure it is new.
std::string temporary_name(const std::string& file) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    // The cut leaves space for the 12 characters added below: two dots, six letters and ".tmp". A
    // name thus has at most 212 bytes, within the 255 that common file systems allow. For
    // "out.png" the result looks like ".out.png.k3x9ab.tmp".
    std::string name = name_of(file).substr(0, 200);
    std::string suffix(6, 'x');
    for (char& c : suffix) {
        // sizeof counts the closing null character, so one is taken off to draw from the 36 real
        // letters. Each step uses up one base-36 digit of the 64 random bits.
        c = letters[bits % (sizeof letters - 1)];
        bits /= sizeof letters - 1;
    }
    const std::string folder = folder_of(file);
    // The root folder is dropped here since the slash that follows already stands for it;
    // otherwise the name would begin with "//".
    return (folder == "/" ? "" : folder) + "/." + name + "." + suffix + ".tmp";
}

}  // namespace

// The words "inode" and "new" keep the two forms apart, so an existing file never equals one still
// to be made. Two new files match when their folder's real path and their name agree, however the
// paths were spelled.
std::string output_target::identity() const {
    if (shared) return {};
    if (exists) return "inode " + std::to_string(device) + ":" + std::to_string(inode);
    return "new " + where;
}

bool output_target::same_file(const output_target& other) const {
    const std::string id = identity();
    return !id.empty() && id == other.identity();
}

// stat() follows symbolic links, so an input that is a link to this file counts as the same file.
// An input that can't be examined counts as different.
bool output_target::same_file(const std::string& input) const {
    struct stat st;
    if (!exists || ::stat(input.c_str(), &st) != 0 || S_ISCHR(st.st_mode)) return false;
    return !shared && st.st_dev == device && st.st_ino == inode;
}

// The checks come before any file is created, so a caller can compare targets and refuse a run
// early. On success the result holds either device and inode (exists) or the real path in where (a
// new file), which identity() relies on.
std::variant<output_target, std::string> find_output(const std::string& path,
                                                     existing_path existing) {
    output_target t;
    t.path = path;
    t.file = path;
    if (path.empty()) return cannot_write("''", ENOENT);
    struct stat st;
    if (existing == existing_path::replaced) {
        // Only a regular file there counts as the file; anything else (a link,
        // a pipe) goes when the new file is renamed over it.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return cannot_write(path, errno);
        } else if (S_ISDIR(st.st_mode)) {
            return cannot_write(path, EISDIR);
        } else if (S_ISREG(st.st_mode)) {
            t.exists = true;
            t.device = st.st_dev;
            t.inode = st.st_ino;
            t.mode = st.st_mode & 07777;
            t.owner = st.st_uid;
            t.group = st.st_gid;
        }
        const std::string folder = folder_of(path);
        // Making the temporary file and renaming it both need write and search permission on the
        // folder. The old file's own permissions play no part in this mode.
        if (::access(folder.c_str(), W_OK | X_OK) != 0) return cannot_write(path, errno);
        if (!t.exists) {
            char real[PATH_MAX];
            if (!::realpath(folder.c_str(), real)) return cannot_write(path, errno);
            t.where = std::string(real) + "/" + name_of(path);
        }
        return t;
    }
    // This comes before the links are followed, because such names are often links themselves, and
    // following them would lead to replacing the file behind the descriptor instead of writing to
    // it.
    if (const int fd = descriptor_of(path); fd >= 0) {
        if (::fstat(fd, &st) != 0) return cannot_write(path, errno);
        if (const char* refused = refused_kind(st.st_mode)) return cannot_write(path, refused);
        t.how = output_target::kind::descriptor;
        t.descriptor = fd;
        t.exists = true;
        t.shared = S_ISCHR(st.st_mode);
        t.device = st.st_dev;
        t.inode = st.st_ino;
        return t;
    }
    // Follow the name's own symbolic links, so that the file they lead to is
    // replaced and the links stay.
    for (int links = 0;; ++links) {
        if (::lstat(t.file.c_str(), &st) != 0) {
            if (errno != ENOENT) return cannot_write(path, errno);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            t.exists = true;
            break;
        }
        if (links == most_links) return cannot_write(path, ELOOP);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(t.file.c_str(), target, sizeof target - 1);
        if (n < 0) return cannot_write(path, errno);
        // readlink() writes no closing null character, so the length must come from n.
        const std::string to(target, static_cast<std::size_t>(n));
        t.file = to.starts_with('/') ? to : folder_of(t.file) + "/" + to;
    }
    const std::string folder = folder_of(t.file);
    if (t.exists) {
        if (const char* refused = refused_kind(st.st_mode)) return cannot_write(path, refused);
        // A rename would succeed even over a read-only file, as it needs rights on the folder
        // alone. This check makes such a file refuse output, as it would if opened for writing.
        if (::access(t.file.c_str(), W_OK) != 0) return cannot_write(path, errno);
        t.device = st.st_dev;
        t.inode = st.st_ino;
        // Anything not regular that got past refused_kind() is opened in place, so the folder's
        // permissions, checked at the end, don't matter for it.
        if (!S_ISREG(st.st_mode)) {
            t.how = output_target::kind::direct;
            t.shared = S_ISCHR(st.st_mode);
            return t;
        }
        t.mode = st.st_mode & 07777;
        t.owner = st.st_uid;
        t.group = st.st_gid;
    } else {
        if (t.file.ends_with('/')) return cannot_write(path, EISDIR);
        char real[PATH_MAX];
        if (!::realpath(folder.c_str(), real)) return cannot_write(path, errno);
        struct stat dir;
        if (::stat(real, &dir) != 0) return cannot_write(path, errno);
        if (!S_ISDIR(dir.st_mode)) return cannot_write(path, ENOTDIR);
        t.where = std::string(real) + "/" + name_of(t.file);
    }
    // The file beside it is made in its folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return cannot_write(path, errno);
    return t;
}

// Only files that place() has not dealt with are still listed, because it empties the list.
output_batch::~output_batch() {
    for (const waiting& w : waiting_) ::unlink(w.temporary.c_str());
}

std::vector<std::string> output_batch::place() {
    std::vector<std::string> failures;
    for (const waiting& w : waiting_) {
        // A failed rename doesn't stop the loop: the remaining files are still tried, and those
        // already renamed stay. The message is built before the unlink, which could change errno.
        if (::rename(w.temporary.c_str(), w.target.c_str()) != 0) {
            failures.push_back(w.path + ": write failed: " + std::strerror(errno));
            ::unlink(w.temporary.c_str());
        }
    }
    waiting_.clear();
    return failures;
}

// The batch is borrowed, not owned, and must live until close() has run, which adds to its list.
// When no target is found, the path is still kept for path(), and is_open() stays false.
output_file::output_file(const std::string& path, output_batch* batch) : batch_(batch) {
    auto found = find_output(path);
    if (auto* e = std::get_if<std::string>(&found)) {
        target_.path = path;
        error_ = *e;
        return;
    }
    open(std::get<output_target>(found));
}

output_file::output_file(const output_target& target, output_batch* batch) : batch_(batch) {
    open(target);
}

output_file::~output_file() {
    abandon();
}

void output_file::open(const output_target& target) {
    target_ = target;
    switch (target.how) {
        case output_target::kind::descriptor:
            // A copy is taken so that closing it leaves the program's own descriptor open. The
            // copy shares its file position, so output goes on where earlier output stopped.
            // Starting at 3 keeps the copy off the standard numbers even if one of them is closed.
            fd_ = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3);
            break;
        case output_target::kind::direct:
            fd_ = ::open(target.file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            // A pipe can't seek, so lseek() fails and write_at() will refuse. Position 0 is
            // required because write_at() counts offsets from the start.
            rewritable_ = fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) == 0;
            break;
        case output_target::kind::replaced:
            // A new name each time, created here and nowhere else (O_EXCL),
            // readable too (make_room); its permissions from the umask as for
            // any new file.
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary_ = temporary_name(target.file);
                fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                // Only a name already taken is worth another try; any other error would come back
                // with every name.
                if (fd_ >= 0 || errno != EEXIST) break;
            }
            if (fd_ < 0) {
                // The name may belong to somebody else's file, so it is forgotten before abandon()
                // could remove it. errno still holds the reason for the message below the switch.
                temporary_.clear();
                break;
            }
            rewritable_ = true;
            // A file that replaces another keeps its permissions (and its
            // owner, where the program may give it).
            if (target.exists) {
                ::fchmod(fd_, target.mode);
                // The change of owner is attempted only when user or group differs from what a new
                // file gets by default.
                if (target.owner != ::geteuid() || target.group != ::getegid()) {
                    if (::fchown(fd_, target.owner, target.group) != 0) {
                        // Not allowed: the new file is the user's own, as any new file.
                    }
                }
            }
            break;
    }
    if (fd_ < 0) error_ = cannot_write(target.path, errno);
}

// Later errors don't replace the first one. The result is false in every case, so callers can
// return it directly.
bool output_file::fail(int error) {
    if (error_.empty())
        error_ = target_.path + ": write failed" +
                 (error ? std::string(": ") + std::strerror(error) : "");
    return false;
}

bool output_file::write_out(const char* data, std::size_t size) {
    // write() may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // other 6. A result of 0 is made an error, as the loop might otherwise never end.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool output_file::write(const void* data, std::size_t size) {
    if (fd_ < 0 || !error_.empty()) return false;
    const auto* bytes = static_cast<const char*>(data);
    // Counts bytes as they are accepted, including those still in the buffer.
    size_ += size;
    if (buffer_.capacity() < buffer_size) buffer_.reserve(buffer_size);
    // With 60000 bytes waiting, 10000 more would pass 65536, so the 60000 go out first and the
    // 10000 are buffered. A block of 65536 or more skips the buffer, which must be flushed before
    // it to keep the order.
    if (buffer_.size() + size > buffer_size) {
        if (!flush()) return false;
        if (size >= buffer_size) return write_out(bytes, size);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool output_file::flush() {
    if (fd_ < 0 || !error_.empty()) return false;
    const bool ok = write_out(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool output_file::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    // The flush puts buffered bytes into the file first; otherwise a later flush could write old
    // bytes over the new ones. pwrite() leaves the file position alone, so write() still appends
    // afterwards.
    if (!rewritable_ || !flush()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool output_file::make_room(std::uint64_t offset, std::size_t count) {
    if (!can_make_room() || !flush() || offset > size_) return false;
    // From the end back, so that no byte is written over before it was moved.
    std::vector<char> chunk(std::min<std::uint64_t>(1 << 20, std::max<std::uint64_t>(size_, 1)));
    // With size 10, offset 4 and count 3, bytes 4 to 9 move to 7 to 12 and the size becomes 13.
    // Each chunk is read whole before it is written, so its old and new places may overlap.
    for (std::uint64_t end = size_; end > offset;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - offset));
        const std::uint64_t start = end - n;
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, chunk.data() + got, n - got, off_t(start + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return fail(r < 0 ? errno : EIO);
            got += static_cast<std::size_t>(r);
        }
        if (!write_at(start + count, chunk.data(), n)) return false;
        end = start;
    }
    size_ += count;
    // The moves used offsets only, so the position still stands at the old end; the next write()
    // would land on moved bytes without this.
    if (::lseek(fd_, 0, SEEK_END) < 0) return fail(errno);
    return true;
}

bool output_file::put_in_place() {
    if (!flush()) return false;
    if (target_.how != output_target::kind::replaced || in_place_) return true;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. The descriptor follows the file, not its name, so later writes go into
    // the target.
    if (::fsync(fd_) != 0) return fail(errno);
    if (::rename(temporary_.c_str(), target_.file.c_str()) != 0) return fail(errno);
    in_place_ = true;
    temporary_.clear();
    return true;
}

bool output_file::cut_back(std::uint64_t size) {
    if (fd_ < 0 || target_.how != output_target::kind::replaced) return false;
    // Bytes not yet written are dropped rather than flushed, since flush() refuses once a failure
    // is kept. That failure stays, and close() still returns it.
    buffer_.clear();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
    size_ = size;
    return true;
}

std::string output_file::close() {
    // A second call, or one after a failed open, just returns the kept result.
    if (fd_ < 0) return error_;
    if (batch_ && target_.how == output_target::kind::replaced && !in_place_) {
        // Complete and synced, it waits for the batch.
        if (flush() && ::fsync(fd_) != 0) fail(errno);
        // fd_ is reset before the close so that the destructor can't close the same number again,
        // which might by then belong to another file.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) fail(errno);
        if (error_.empty()) {
            // From here the batch owns the temporary file and removes or renames it; clearing
            // temporary_ below keeps the destructor from deleting it.
            batch_->waiting_.push_back({temporary_, target_.file, target_.path});
        } else {
            ::unlink(temporary_.c_str());
        }
        temporary_.clear();
        return error_;
    }
    if (flush()) put_in_place();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
    // The name is still set only if the flush, sync or rename failed, so the target was not
    // replaced.
    if (!in_place_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    return error_;
}

// Buffered bytes are dropped without a flush. After close() there is nothing left to do here, so
// the destructor can always call it.
void output_file::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!in_place_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace pelmak
