// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/user_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>
#include <variant>

#include "app/warn.hpp"
#include "files/output_file.hpp"

namespace pelmak {
namespace {

// An empty or relative value counts as not set, so the folders built from it do not depend on the
// current directory.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// user-dirs.dirs is a few lines that xdg-user-dirs-update writes.
constexpr std::size_t user_dirs_limit = 64 << 10;

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: a quoted absolute
// path, or one under $HOME.
std::optional<std::filesystem::path> pictures_from_user_dirs(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
    const user_file_text read = read_user_file(file, user_dirs_limit);
    if (!read.problem.empty()) {
        // A file that cannot be read does not stop the screenshot: the user is told, and none
        // makes pictures_dir fall back to the folder named here.
        warn(read.problem + "; " + (home / "Pictures").string() + " is used");
        return std::nullopt;
    }
    if (!read.text) return std::nullopt;
    std::string_view text = *read.text;
    constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // The name must stand at the very start, so a commented-out line is passed over. The first
        // line that matches decides, even when its value turns out to be unusable.
        if (!line.starts_with(key)) continue;
        // The search starts behind the opening quote, which is the last character of key. For
        // XDG_PICTURES_DIR="$HOME/Pics" the value is $HOME/Pics, and dropping the 6 characters of
        // "$HOME/" leaves Pics to be put under home.
        const auto close = line.find('"', key.size());
        if (close == std::string_view::npos) return std::nullopt;
        const std::string value(line.substr(key.size(), close - key.size()));
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
        // Other forms, such as a relative path or $HOME alone, count as no answer.
        return std::nullopt;
    }
    return std::nullopt;
}

// What a file of a kind other than a regular one is, for its refusal.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a disk device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a file of an unknown kind";
}

// Larger units are used only when they divide evenly: 65536 gives "64 KiB", 1500 gives "1500
// bytes".
std::string size_text(std::size_t bytes) {
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

// The fallback is joined to HOME only; a folder named by the variable is taken as it stands.
std::optional<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback) {
    if (auto dir = absolute_env(variable)) return dir;
    if (auto home = absolute_env("HOME")) return *home / fallback;
    return std::nullopt;
}

// The environment wins over user-dirs.dirs, and that over ~/Pictures. HOME is needed for the last
// two even when XDG_CONFIG_HOME is set, as the file's value may be relative to it.
std::optional<std::filesystem::path> pictures_dir() {
    if (auto dir = absolute_env("XDG_PICTURES_DIR")) return dir;
    const auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    if (const auto config = xdg_dir("XDG_CONFIG_HOME", ".config")) {
        if (auto dir = pictures_from_user_dirs(*config / "user-dirs.dirs", *home)) return dir;
    }
    return *home / "Pictures";
}

// Returns a descriptor that the caller must close, or -1 with error set. kind may be null, and is
// filled only when the file was opened but is not a regular one.
int open_user_file(const std::filesystem::path& path, int& error, std::string* kind) {
    // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st;
    // Asks the open descriptor, not the name, so the answer is about the very file that will be
    // read even if the name is given to another meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Copied before close, which may change errno.
        error = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        if (kind) *kind = kind_of(st.st_mode);
        ::close(fd);
        return -1;
    }
    return fd;
}

// EINVAL is the mark open_user_file sets for a file of the wrong kind, so kind must come from the
// same call. ELOOP is how O_NOFOLLOW reports a link at the end of the path.
std::string user_file_problem(int error, const std::string& kind) {
    if (error == EINVAL) return kind + ", not a regular file";
    if (error == ELOOP) return "a symbolic link, which is not followed";
    return std::strerror(error);
}

// There are three outcomes: text for a file that was read, a problem for one that was refused, and
// neither for one that does not exist.
user_file_text read_user_file(const std::filesystem::path& path, std::size_t limit) {
    user_file_text result;
    const auto refuse = [&](const std::string& reason) {
        result.problem = path.string() + ": cannot read: " + reason;
        return result;
    };
    int error = 0;
    std::string kind;
    const int fd = open_user_file(path, error, &kind);
    if (fd < 0) {
        if (error == ENOENT) return result;
        return refuse(user_file_problem(error, kind));
    }
    // Closes the descriptor on each of the returns below.
    struct fd_closer {
        int fd;
        ~fd_closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    // Refuses a large file before reading any of it. If fstat fails, the check in the loop still
    // holds the limit; a file of exactly limit bytes passes both.
    if (::fstat(fd, &st) == 0 && std::uint64_t(st.st_size) > limit)
        return refuse("larger than " + size_text(limit));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::strerror(errno));
        if (n == 0) break;
        // It may grow while it is read.
        if (text.size() + std::size_t(n) > limit) return refuse("larger than " + size_text(limit));
        text.append(buffer, std::size_t(n));
    }
    // Handed over only when complete, so a failure midway returns a problem and no part of the
    // text.
    result.text = std::move(text);
    return result;
}

// Local time, so the hour that clocks are set back gives the same stamps twice; callers that need
// unique names must add to it. The 17 characters of a stamp like 2025-01-31_140509 fit the buffer
// well.
std::string time_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
    return stamp;
}

// Takes the lock without waiting. On failure error_ is 0 when someone else holds it, and an errno
// value when it could not be tried properly.
file_lock::file_lock(std::filesystem::path path) : path_(std::move(path)) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error_ = errno == EWOULDBLOCK ? 0 : errno;
            ::close(fd);
            return;
        }
        // Its holder may have removed it between the open and the lock.
        struct stat locked, named;
        // Compares device and inode of the locked file with those the name leads to now. A lock on
        // a file that has lost its name would keep nobody out, as the next to come would create
        // and lock a new one, so it is closed and tried again.
        if (::fstat(fd, &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    // Ten times in a row the file was replaced before it could be locked.
    error_ = EAGAIN;
}

// The source is left with -1, so its release does nothing and only one object ever removes the
// file.
file_lock::file_lock(file_lock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

file_lock& file_lock::operator=(file_lock&& other) noexcept {
    if (this != &other) {
        // The lock held so far goes first; overwriting fd_ would leave it held with nothing to
        // release it. The test above keeps a move onto itself from dropping its own lock.
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

// The name is removed while the lock is still held. Closed first, the file could be locked by
// another process, whose name for it would then be removed. The -1 makes a second call do nothing.
void file_lock::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::string replace_file(const std::filesystem::path& path, std::string_view text) {
    // A bare file name has no folder to make.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return path.parent_path().string() + ": cannot make the folder: " + ec.message();
    }
    auto found = find_output(path.string(), existing_path::replaced);
    if (const auto* error = std::get_if<std::string>(&found)) return *error;
    output_file file(std::get<output_target>(found));
    file.write(text);
    // The result of close is the one passed on: a problem as text, or empty when the file is in
    // place.
    return file.close();
}

}  // namespace pelmak
