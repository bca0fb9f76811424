#include "app/user_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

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

std::string errno_text() {
    return std::strerror(errno);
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

std::string replace_file(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return path.parent_path().string() + ": cannot make the folder: " + ec.message();
    }
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return path.string() + ": cannot write: " + errno_text();
    std::string problem;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0 && problem.empty()) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem = path.string() + ": cannot write: " + errno_text();
        } else {
            data += n;
            left -= std::size_t(n);
        }
    }
    // The new contents reach the disk before the name points at them.
    if (problem.empty() && ::fsync(fd) != 0)
        problem = path.string() + ": cannot write: " + errno_text();
    if (::close(fd) != 0 && problem.empty())
        problem = path.string() + ": cannot write: " + errno_text();
    // mkstemp makes the file for its owner only; a replaced file keeps the
    // usual permissions.
    if (problem.empty()) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp.c_str(), 0666 & ~mask);
    }
    if (problem.empty() && std::rename(temp.c_str(), path.c_str()) != 0)
        problem = path.string() + ": cannot replace: " + errno_text();
    if (!problem.empty()) ::unlink(temp.c_str());
    return problem;
}

}  // namespace pelmak
