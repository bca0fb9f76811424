// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/site.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace pelmak::hall {
namespace {

// The largest file served (the site's are some hundred KB).
constexpr off_t most_file_bytes = off_t{64} << 20;

// Files are served from beneath a folder that site holds open as a descriptor. get splits the path
// into names, checks them, and opens one after another relative to the folder before it, with
// fd_guard closing each descriptor on every way out. The file opened last is read whole into
// memory and returned with its type and etag. get changes no member.
class fd_guard {
  public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0) ::close(fd_);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }
    // Closes the old descriptor first, so the new one must already be open and must not be the one
    // held.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string content_type(std::string_view name) {
    // Endings are compared with case: "a.PNG" matches none and goes out as
    // application/octet-stream.
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".keys", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".map", "application/json"},
    };
    for (const auto& [ending, type] : types)
        if (ends_with(name, ending)) return std::string(type);
    return "application/octet-stream";
}

site::site(const std::string& folder) {
    root_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0)
        throw std::runtime_error(
            "--site " + folder + ": " +
            (errno == ENOTDIR ? std::string("not a folder") : std::string(std::strerror(errno))));
}

site::~site() {
    if (root_ >= 0) ::close(root_);
}

std::variant<site::file, site::moved, site::missing> site::get(std::string_view path) const {
    if (path.empty() || path.front() != '/') return missing{};
    std::vector<std::string> names;
    std::string_view rest = path.substr(1);
    // "/icons/a.png" gives "icons" and "a.png"; "/" gives one empty name, which becomes index.html
    // below.
    for (;;) {
        const auto slash = rest.find('/');
        names.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    // A path ending in a slash asks for the folder's index.
    const bool folder_asked = names.back().empty();
    if (folder_asked) names.back() = "index.html";
    for (const auto& n : names) {
        // Only a last empty name was replaced, so "/a//b" is missing. A zero byte is refused
        // because openat would end the name there.
        if (n.empty() || n.front() == '.' || n.find('\0') != std::string::npos || n.size() > 255)
            return missing{};
    }
    // A duplicate, since the guard closes what it holds and root_ must stay open for later calls.
    fd_guard at(::dup(root_));
    if (at.get() < 0) return missing{};
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        // O_NOFOLLOW guards only the last part of a path, hence one openat for each name.
        const int next =
            ::openat(at.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return missing{};
        at.reset(next);
    }
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open. The type is checked
    // afterwards on the open descriptor, so the check and the read concern the same file.
    fd_guard f(::openat(at.get(), names.back().c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (f.get() < 0) return missing{};
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return missing{};
    if (S_ISDIR(st.st_mode)) {
        // Without this, a folder named index.html would send "/icons/" on to "/icons//", which is
        // missing.
        if (folder_asked) return missing{};
        return moved{std::string(path) + "/"};
    }
    if (!S_ISREG(st.st_mode) || st.st_size > most_file_bytes) return missing{};
    file out;
    out.body.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A read may bring less than asked, so it repeats. A file that shrank meanwhile ends the loop
    // early, and the body is cut to what came.
    while (got < out.body.size()) {
        const ssize_t n = ::read(f.get(), out.body.data() + got, out.body.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.body.resize(got);
    out.type = content_type(names.back());
    // Built from inode, size and modification time, so replacing or rewriting a file normally
    // changes it without its content being hashed. Inode 12, 340 bytes, second 1000 and nanosecond
    // 5 give "12-340-1000.5".
    out.etag = "\"" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\"";
    return out;
}

}  // namespace pelmak::hall
