#include "app/user_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <utility>
#include <variant>

#include "files/output_file.hpp"

namespace pelmak {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: a quoted absolute
// path, or one under $HOME.
std::optional<std::filesystem::path> pictures_from_user_dirs(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
    std::ifstream in(file);
    std::string line;
    constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const auto close = line.find('"', key.size());
        if (close == std::string::npos) return std::nullopt;
        const std::string value = line.substr(key.size(), close - key.size());
        if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
        if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback) {
    if (auto dir = absolute_env(variable)) return dir;
    if (auto home = absolute_env("HOME")) return *home / fallback;
    return std::nullopt;
}

std::optional<std::filesystem::path> pictures_dir() {
    if (auto dir = absolute_env("XDG_PICTURES_DIR")) return dir;
    const auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    if (const auto config = xdg_dir("XDG_CONFIG_HOME", ".config")) {
        if (auto dir = pictures_from_user_dirs(*config / "user-dirs.dirs", *home)) return dir;
    }
    return *home / "Pictures";
}

std::string time_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
    return stamp;
}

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
        if (::fstat(fd, &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    error_ = EAGAIN;
}

file_lock::file_lock(file_lock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

file_lock& file_lock::operator=(file_lock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

void file_lock::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::string replace_file(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return path.parent_path().string() + ": cannot make the folder: " + ec.message();
    }
    auto found = find_output(path.string(), existing_path::replaced);
    if (const auto* error = std::get_if<std::string>(&found)) return *error;
    output_file file(std::get<output_target>(found));
    file.write(text);
    return file.close();
}

}  // namespace pelmak
