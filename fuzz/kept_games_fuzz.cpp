// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The kept games' folder on any names and contents: the input is up to four
// files, each a name and its bytes, parted by NUL bytes. The folder is
// settled as at a start (the games cut short replayed on the game itself),
// and then every file is as it was, or a game cut short is named by its score
// with its whole lines, or (never a key written in full) removed, or a
// leftover of a killed run (a lock, a file beside a game) removed; a game
// left as it is is named in a problem line; nothing new stays behind; a
// name read back writes out as the same game.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_store.hpp"
#include "app/replay_summary.hpp"
#include "files/key_file.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void broken(const char* rule, const std::string& name = {}) {
    std::fprintf(stderr, "kept games: %s %s\n", rule, name.c_str());
    std::abort();
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder of this process, removed when it ends.
struct scratch {
    fs::path dir =
        fs::temp_directory_path() / ("pelmak-kept-games-fuzz-" + std::to_string(::getpid()));
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const fs::path& folder() {
    static const scratch s;
    return s.dir;
}

// What settling may remove of the files that are not games cut short: the
// leftovers of killed runs, a lock (".STAMP.lock") or a file beside a game
// (".NAME.XXXXXX.tmp").
bool may_go(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return false;
    if (name.ends_with(".lock")) {
        const auto g = pelmak::read_game_name(name.substr(1, name.size() - 6) + ".keys");
        return g && !g->summary;
    }
    return name.ends_with(".tmp") && name.size() > 12 && name[name.size() - 11] == '.' &&
           pelmak::read_game_name(name.substr(1, name.size() - 12));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (parts.size() == 8) break;
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    std::map<std::string, std::string> files;  // name -> bytes
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        std::string name = parts[i].substr(0, 200);
        for (char& c : name)
            if (c == '/') c = '_';
        if (name.empty() || name == "." || name == "..") continue;
        files[name] = i + 1 < parts.size() ? parts[i + 1] : std::string();
    }

    const fs::path dir = folder() / "games";
    fs::remove_all(folder());
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;

    pelmak::game_store store(dir);
    const std::string problems = store.settle(pelmak::replay_summary);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < problems.size();) {
        const std::size_t nl = std::min(problems.find('\n', start), problems.size());
        lines.push_back(problems.substr(start, nl - start));
        start = nl + 1;
    }
    for (const auto& line : lines)
        if (!line.starts_with(dir.string() + "/")) broken("a problem not naming its file", line);
    const auto named_in_problems = [&](const std::string& name) {
        for (const auto& line : lines)
            if (line.starts_with((dir / name).string() + ": ")) return true;
        return false;
    };

    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(dir))
        now[e.path().filename().string()] = slurp(e.path());
    for (const auto& [name, bytes] : files) {
        const auto game = pelmak::read_game_name(name);
        if (game && game->summary) {
            const auto again =
                pelmak::read_game_name(pelmak::finished_game_name(game->stamp, *game->summary));
            if (!again || again->stamp != game->stamp || again->summary != game->summary)
                broken("a name that does not write out the same", name);
        }
        const auto at = now.find(name);
        if (!game || game->summary) {
            if (at == now.end() ? !may_go(name) : at->second != bytes)
                broken("a file not a game cut short changed", name);
            continue;
        }
        // A game cut short: left as it is (or cut back to its whole lines
        // before its name was found taken), named by its score, or removed.
        const std::string whole = bytes.substr(0, bytes.rfind('\n') + 1);
        if (at != now.end()) {
            if (at->second != bytes && at->second != whole)
                broken("a game cut short changed in place", name);
            if (!named_in_problems(name)) broken("a game left as it is without a word", name);
            continue;
        }
        bool found = false;
        for (const auto& [other, text] : now) {
            const auto g = pelmak::read_game_name(other);
            if (!files.contains(other) && g && g->summary && g->stamp == game->stamp) {
                if (text != whole) broken("a game named with other bytes", other);
                found = true;
            }
        }
        if (!found && (!whole.empty() || bytes.size() > pelmak::longest_key_line))
            broken("a game cut short lost", name);
    }
    for (const auto& [name, bytes] : now) {
        if (files.contains(name)) continue;
        const auto g = pelmak::read_game_name(name);
        if (!g || !g->summary) broken("a file left behind", name);
    }
    const auto best = store.best();
    for (std::size_t i = 1; i < best.size(); ++i)
        if (best[i].summary->score > best[i - 1].summary->score) broken("the best out of order");
    return 0;
}
