// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/game_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/game_names.hpp"
#include "app/user_files.hpp"
#include "files/key_file.hpp"
#include "files/output_file.hpp"

namespace pelmak {
namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// The lock of a game's stamp: ".STAMP.lock" in the folder.
std::filesystem::path lock_path(const std::filesystem::path& dir, const std::string& stamp) {
    return dir / ("." + stamp + ".lock");
}

// Renames from to a name that nothing has yet: a file that is there, of
// whatever kind, is never replaced. Returns 0 or the errno.
int rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse to replace: looked at first.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
};

// Reads count bytes at offset; false at a failure (errno) or an early end.
bool read_at(int fd, char* data, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The key file at path (open as fd) back to its first size bytes, written
// beside it and renamed over it a piece at a time, whatever its size.
std::string cut_back(const std::filesystem::path& path, int fd, std::uint64_t size) {
    auto found = find_output(path.string(), existing_path::replaced);
    if (const auto* error = std::get_if<std::string>(&found)) return *error;
    output_file file(std::get<output_target>(found));
    std::vector<char> chunk(1 << 16);
    for (std::uint64_t at = 0; at < size && file.error().empty();) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
        if (!read_at(fd, chunk.data(), n, at))
            return path.string() + ": cannot read: " + errno_text();
        file.write(chunk.data(), n);
        at += n;
    }
    return file.close();
}

// The reason a lock or a file of the folder could not be had.
std::string reason(int error) {
    return user_file_problem(error, "");
}

}  // namespace

game_in_progress::game_in_progress(std::filesystem::path path, file_lock lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

std::optional<std::filesystem::path> game_store::default_dir() {
    const auto state = xdg_dir("XDG_STATE_HOME", ".local/state");
    if (!state) return std::nullopt;
    return *state / "pelmak" / "games";
}

std::optional<game_in_progress> game_store::start(std::chrono::system_clock::time_point when,
                                                  std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) {
        error = dir_.string() + ": cannot make the folder: " + ec.message();
        return std::nullopt;
    }
    const std::string base = time_stamp(when);

    // A stamp is taken by its lock first and then by its key file, made
    // anew: two runs that begin in the same second never share one.
    std::set<std::string> taken;
    for (const kept_game& g : games()) taken.insert(g.stamp);
    for (int seq = 1; seq < 1000; ++seq) {
        const std::string stamp = seq == 1 ? base : base + "-" + std::to_string(seq);
        if (taken.contains(stamp)) continue;
        file_lock lock(lock_path(dir_, stamp));
        if (!lock.held() && lock.error() != 0) {
            error = lock.path().string() + ": cannot write: " + std::strerror(lock.error());
            return std::nullopt;
        }
        if (!lock.held()) continue;  // another run's game of this second
        const auto path = dir_ / (stamp + std::string(extension));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return game_in_progress(path, std::move(lock));
        }
        const int e = errno;
        if (e != EEXIST) {
            error = path.string() + ": cannot write: " + std::strerror(e);
            return std::nullopt;
        }
    }
    error = dir_.string() + ": no free name for a game begun at " + base;
    return std::nullopt;
}

std::string game_store::finish(game_in_progress game, const game_summary& summary) {
    struct stat st;
    if (::lstat(game.path().c_str(), &st) != 0) return game.path().string() + ": " + errno_text();
    if (!S_ISREG(st.st_mode)) return game.path().string() + ": not a regular file; left as it is";
    if (st.st_size == 0) {
        // Not one key was read: nothing was played.
        std::error_code ec;
        std::filesystem::remove(game.path(), ec);
        return prune();
    }
    const auto named =
        game.path().parent_path() / finished_game_name(stamp_of(game.path()), summary);
    if (const int e = rename_new(game.path(), named); e != 0)
        return game.path().string() + ": cannot rename to " + named.filename().string() + ": " +
               std::strerror(e);
    return prune(named);
}

std::string game_store::settle(const game_scorer& score) {
    std::vector<std::string> problems;
    const auto left = [&](const kept_game& g, const std::string& why) {
        problems.push_back(g.path.string() + ": " + why + "; left as it is");
    };
    for (const kept_game& g : games()) {
        if (g.summary) continue;
        const file_lock lock(lock_path(dir_, g.stamp));
        if (!lock.held()) {
            if (lock.error() != 0)
                left(g, "its lock " + lock.path().filename().string() +
                            " cannot be taken: " + reason(lock.error()));
            continue;  // else being played
        }
        int error = 0;
        std::string kind;
        const int fd = open_user_file(g.path, error, &kind);
        if (fd < 0) {
            // Another run may have finished it since the folder was read.
            if (error != ENOENT) left(g, "cannot read: " + user_file_problem(error, kind));
            continue;
        }
        const fd_closer closer{fd};
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            left(g, "cannot read: " + errno_text());
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::error_code ec;
        if (size > largest_kept_game) {
            left(g, "larger than " + std::to_string(largest_kept_game >> 20) +
                        " MiB, more than any game");
            continue;
        }
        // A run killed as it wrote a key leaves at most a part of one line:
        // only the end of the file is looked at for it.
        const std::uint64_t tail_size = std::min<std::uint64_t>(size, longest_key_line + 1);
        std::string tail(tail_size, '\0');
        if (!read_at(fd, tail.data(), tail.size(), size - tail_size)) {
            left(g, "cannot read: " + errno_text());
            continue;
        }
        const std::size_t last_break = tail.rfind('\n');
        if (last_break == std::string::npos) {
            if (size <= longest_key_line) {
                // Cut short before its first key was written in full.
                if (!std::filesystem::remove(g.path, ec) && ec)
                    problems.push_back(g.path.string() + ": cannot remove: " + ec.message());
            } else {
                left(g, "not a key file that can be replayed");
            }
            continue;
        }
        const std::uint64_t complete = size - tail_size + last_break + 1;
        if (complete < size) {
            if (auto e = cut_back(g.path, fd, complete); !e.empty()) {
                problems.push_back(e);
                continue;
            }
        }
        const auto summary = score(g.path);
        if (!summary) {
            left(g, "not a key file that can be replayed");
            continue;
        }
        const auto named = g.path.parent_path() / finished_game_name(g.stamp, *summary);
        if (const int e = rename_new(g.path, named); e != 0)
            problems.push_back(g.path.string() + ": cannot rename to " + named.filename().string() +
                               ": " + std::strerror(e));
    }
    remove_leftovers();
    if (auto e = prune(); !e.empty()) problems.push_back(e);
    std::string lines;
    for (const auto& p : problems) (lines += p) += '\n';
    if (!lines.empty()) lines.pop_back();
    return lines;
}

void game_store::remove_leftovers() {
    std::set<std::string> unfinished;
    for (const kept_game& g : games())
        if (!g.summary) unfinished.insert(g.stamp);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 6 || name[0] != '.') continue;
        if (name.ends_with(".lock")) {
            // Locks left by runs that ended before their game was named or
            // removed.
            const std::string stamp = name.substr(1, name.size() - 6);
            const auto game = read_game_name(stamp + std::string(extension));
            if (game && !game->summary && !unfinished.contains(stamp)) {
                const file_lock stale(it->path());  // and removed, unless a run holds it
            }
        } else if (name.ends_with(".tmp") && name.size() > 1 + 7 + 4) {
            // ".STAMP.keys.XXXXXX.tmp": a key file being written beside a
            // game, left by a run killed meanwhile unless the game's lock is
            // held. Its own lock taken, it is no other run's.
            const auto game = read_game_name(name.substr(1, name.size() - 1 - 7 - 4));
            if (!game || name[name.size() - 11] != '.') continue;
            if (it->symlink_status(ec).type() != std::filesystem::file_type::regular) continue;
            const file_lock lock(lock_path(dir_, game->stamp));
            if (lock.held()) std::filesystem::remove(it->path(), ec);
            ec.clear();
        }
    }
}

std::string game_store::folder_problem() const {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir_, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    return dir_.string() + ": cannot read the folder: " + ec.message();
}

std::vector<kept_game> game_store::games() const {
    std::vector<kept_game> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A link in the folder is not ours to follow: not a kept game.
        if (it->symlink_status(ec).type() != std::filesystem::file_type::regular) continue;
        if (auto g = read_game_name(it->path())) {
            g->written = it->last_write_time(ec);
            out.push_back(std::move(*g));
        }
    }
    std::sort(out.begin(), out.end(), earlier);
    return out;
}

std::vector<kept_game> game_store::best(std::size_t n) const {
    std::vector<kept_game> done;
    for (kept_game& g : games())
        if (g.summary) done.push_back(std::move(g));
    std::stable_sort(done.begin(), done.end(), better);
    if (done.size() > n) done.resize(n);
    return done;
}

std::string game_store::prune(const std::filesystem::path& just_finished) {
    std::vector<kept_game> done;
    for (kept_game& g : games())
        if (g.summary) done.push_back(std::move(g));
    // The last by when they were written, not by their names.
    std::stable_sort(done.begin(), done.end(),
                     [](const kept_game& a, const kept_game& b) { return a.written < b.written; });
    std::set<std::filesystem::path> keep = {just_finished};
    for (std::size_t i = done.size() > keep_last ? done.size() - keep_last : 0; i < done.size();
         ++i)
        keep.insert(done[i].path);
    for (const kept_game& g : best(keep_best)) keep.insert(g.path);
    std::string problems;
    for (const kept_game& g : done) {
        if (keep.contains(g.path)) continue;
        std::error_code ec;
        if (std::filesystem::remove(g.path, ec) || !ec) continue;
        // Appended piece by piece: "..." + std::string&& makes GCC 12 warn
        // of an overlapping copy in release builds (-Wrestrict).
        if (!problems.empty()) problems += '\n';
        problems += g.path.string();
        problems += ": cannot remove: ";
        problems += ec.message();
    }
    return problems;
}

std::string format_scores(const std::vector<kept_game>& best) {
    std::string out = "rank  score  level   frames  date                 key file\n";
    char line[96];
    for (std::size_t i = 0; i < best.size(); ++i) {
        const kept_game& g = best[i];
        std::snprintf(line, sizeof line, "%4zu  %5d  %5d  %7llu  %s  ", i + 1, g.summary->score,
                      g.summary->level, static_cast<unsigned long long>(g.summary->frames),
                      g.date().c_str());
        (out += line) += g.path.string();
        out += '\n';
    }
    return out;
}

}  // namespace pelmak
