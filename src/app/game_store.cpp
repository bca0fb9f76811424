#include "app/game_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/user_files.hpp"
#include "files/decimal.hpp"

namespace pelmak {
namespace {

constexpr std::string_view extension = ".keys";
constexpr std::size_t stamp_base = 17;  // "2025-01-31_140509"

std::string errno_text() {
    return std::strerror(errno);
}

constexpr std::uint64_t most_int = std::numeric_limits<int>::max();

bool take(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// "2025-01-31_140509": the shape, not the calendar.
bool is_stamp_base(std::string_view s) {
    if (s.size() != stamp_base) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool want_digit = !(i == 4 || i == 7 || i == 10);
        if (want_digit ? (c < '0' || c > '9') : (c != (i == 10 ? '_' : '-'))) return false;
    }
    return true;
}

// A kept game's file name read back; none for any other file.
std::optional<kept_game> parse_name(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    std::string_view name = file;
    if (name.size() < stamp_base + extension.size() || !name.ends_with(extension))
        return std::nullopt;
    name.remove_suffix(extension.size());
    kept_game g;
    g.path = path;
    if (!is_stamp_base(name.substr(0, stamp_base))) return std::nullopt;
    std::string_view rest = name.substr(stamp_base);
    const std::size_t stamp_end = std::min(rest.find('_'), rest.size());
    const std::string_view seq = rest.substr(0, stamp_end);
    if (!seq.empty() && !(seq[0] == '-' && decimal_digits(seq.substr(1)) && seq[1] != '0'))
        return std::nullopt;
    g.stamp = std::string(name.substr(0, stamp_base + stamp_end));
    rest.remove_prefix(stamp_end);
    if (rest.empty()) return g;
    std::optional<std::uint64_t> score, level, frames;
    if (!take(rest, "_score") || !(score = take_whole_number(rest, most_int)) ||
        !take(rest, "_level") || !(level = take_whole_number(rest, most_int)) ||
        !take(rest, "_frames") || !(frames = take_whole_number(rest)) || !rest.empty())
        return std::nullopt;
    g.summary = game_summary{int(*score), int(*level), *frames};
    return g;
}

std::string finished_name(const std::string& stamp, const game_summary& s) {
    return stamp + "_score" + std::to_string(s.score) + "_level" + std::to_string(s.level) +
           "_frames" + std::to_string(s.frames) + std::string(extension);
}

std::string stamp_of(const std::filesystem::path& path) {
    if (auto g = parse_name(path)) return g->stamp;
    return path.stem().string();
}

// Stamps in the order the games began: "..._140509" before "..._140509-2".
bool earlier(const kept_game& a, const kept_game& b) {
    const std::string_view sa = a.stamp, sb = b.stamp;
    if (sa.substr(0, stamp_base) != sb.substr(0, stamp_base)) return sa < sb;
    const auto seq = [](std::string_view s) {
        s.remove_prefix(std::min(s.size(), stamp_base + 1));
        return s.empty() ? 1 : take_whole_number(s, most_int).value_or(1);
    };
    return seq(sa) < seq(sb);
}

bool better(const kept_game& a, const kept_game& b) {
    if (a.summary->score != b.summary->score) return a.summary->score > b.summary->score;
    return earlier(a, b);
}

// The lock of a game's stamp: ".STAMP.lock" in the folder.
std::filesystem::path lock_path(const std::filesystem::path& dir, const std::string& stamp) {
    return dir / ("." + stamp + ".lock");
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
    if (std::ferror(f.get())) return std::nullopt;
    return text;
}

}  // namespace

std::string kept_game::date() const {
    std::string d = stamp.substr(0, stamp_base);
    if (d.size() < stamp_base) return d;
    d[10] = ' ';
    return d.substr(0, 13) + ":" + d.substr(13, 2) + ":" + d.substr(15, 2);
}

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
    std::error_code ec;
    const auto size = std::filesystem::file_size(game.path(), ec);
    if (ec) return game.path().string() + ": " + ec.message();
    if (size == 0) {
        // Not one key was read: nothing was played.
        std::filesystem::remove(game.path(), ec);
        return prune();
    }
    const auto named = game.path().parent_path() / finished_name(stamp_of(game.path()), summary);
    if (std::rename(game.path().c_str(), named.c_str()) != 0)
        return game.path().string() + ": cannot rename: " + errno_text();
    return prune();
}

std::string game_store::settle(const game_scorer& score) {
    std::string problems;
    for (const kept_game& g : games()) {
        if (g.summary) continue;
        const file_lock lock(lock_path(dir_, g.stamp));
        if (!lock.held()) continue;  // being played
        // Another run may have finished it since the folder was read.
        if (!std::filesystem::exists(g.path)) continue;
        const auto text = read_whole(g.path);
        if (!text) {
            problems += g.path.string() + ": cannot read: " + errno_text() + "\n";
            continue;
        }
        std::error_code ec;
        const std::size_t complete = text->rfind('\n') + 1;  // 0 when no line is complete
        if (complete == 0) {
            // Cut short before its first key was written in full.
            std::filesystem::remove(g.path, ec);
            continue;
        }
        if (complete < text->size()) {
            if (auto e = replace_file(g.path, std::string_view(*text).substr(0, complete));
                !e.empty()) {
                problems += e + "\n";
                continue;
            }
        }
        const auto summary = score(g.path);
        if (!summary) {
            problems += g.path.string() + ": not a key file that can be replayed; left as it is\n";
            continue;
        }
        const auto named = g.path.parent_path() / finished_name(g.stamp, *summary);
        if (std::rename(g.path.c_str(), named.c_str()) != 0)
            problems += g.path.string() + ": cannot rename: " + errno_text() + "\n";
    }
    // Locks left by runs that ended before their game was named or removed.
    std::set<std::string> unfinished;
    for (const kept_game& g : games())
        if (!g.summary) unfinished.insert(g.stamp);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 6 || name[0] != '.' || !name.ends_with(".lock")) continue;
        const std::string stamp = name.substr(1, name.size() - 6);
        if (is_stamp_base(std::string_view(stamp).substr(0, stamp_base)) &&
            !unfinished.contains(stamp)) {
            const file_lock stale(it->path());  // and removed, unless a run holds it
        }
    }
    if (auto e = prune(); !e.empty()) problems += e + "\n";
    if (!problems.empty()) problems.pop_back();
    return problems;
}

std::vector<kept_game> game_store::games() const {
    std::vector<kept_game> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A link in the folder is not ours to follow: not a kept game.
        if (it->symlink_status(ec).type() != std::filesystem::file_type::regular) continue;
        if (auto g = parse_name(it->path())) out.push_back(std::move(*g));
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

std::string game_store::prune() {
    std::vector<kept_game> done;
    for (kept_game& g : games())
        if (g.summary) done.push_back(std::move(g));
    std::set<std::filesystem::path> keep;
    // games() lists them oldest first.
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
