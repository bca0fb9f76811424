// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The memory of a long headless run: the pelmak program plays a game of
// millions of frames with every output on (key file, trace, tones, WAV,
// screenshots, text screen; not --stats), and its peak resident size is
// reported. The game is one that lasts: a player who steers under the ball
// and fires, played here once on the virtual clock and recorded as a key file.
//
// The outputs go to a scratch folder under $TMPDIR (some 8 GiB for 5 million
// frames, most of it the WAV file) and are removed afterwards; with
// PELMAK_LONG_RUN_DIR set they go to that folder and stay, the key file of
// the game among them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "platform/headless_host.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t key_left = '4', key_right = '6', key_fire = '0';

// Where the ball will be when a shot fired now reaches its height: the
// player steers there and fires.
void aim(const pelmak::game_state& s, pc::keyboard& keys) {
    if (!s.bad) return;
    const int rise = std::max(0, (s.y - 34 - s.bady) / s.shotspeed);
    const int lead = s.baddirection == 6 ? s.badspeed * rise : -s.badspeed * rise;
    const int target = std::clamp((s.badx + lead + 5) / 10 * 10, 20, 620);
    if (s.x < target) keys.push(pc::key::plain(key_right));
    if (s.x > target) keys.push(pc::key::plain(key_left));
    if (std::abs(s.x - target) <= 20 && s.shots < 3) keys.push(pc::key::plain(key_fire));
}

struct long_game {
    std::string keys;  // the key file
    std::uint64_t frames = 0;
};

struct enough {};

// Plays and records a game of up to `frames` frames.
long_game record_game(const fs::path& file, std::uint64_t frames) {
    long_game g{file.string(), 0};
    std::ofstream out(file);
    // After every frame the player looks at the record once and types; a
    // wait for a key gets the space bar.
    std::optional<pelmak::game_state> unseen;
    pc::headless_host host(
        [&unseen](pc::keyboard& keys, bool waiting) {
            if (waiting) {
                keys.push(pc::key::plain(' '));
            } else if (unseen) {
                aim(*unseen, keys);
                unseen.reset();
            }
        },
        {.keep_speaker_log = false});
    pc::machine_observers observers;
    observers.key_read = [&](std::uint64_t polls, int code) {
        out << polls << ' ' << code << '\n';
    };
    try {
        pc::run_on_machine(
            host,
            [&](pc::machine&) {
                return pelmak::run_game([&](const pelmak::game_state& s, bool) {
                    unseen = s;
                    if (++g.frames == frames) throw enough{};
                });
            },
            [](std::string_view) {}, std::move(observers));
    } catch (const enough&) {
    }
    return g;
}

std::uintmax_t size_of(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

void BM_LongRunPeakMemory(benchmark::State& state) {
    const auto frames = static_cast<std::uint64_t>(state.range(0));
    const char* tmp = std::getenv("TMPDIR");
    const char* kept = std::getenv("PELMAK_LONG_RUN_DIR");
    const fs::path dir =
        kept ? fs::path(kept) / std::to_string(frames)
             : fs::path(tmp ? tmp : "/tmp") / ("pelmak-long-run-" + std::to_string(::getpid()));
    const auto clean_up = [&] {
        if (!kept) fs::remove_all(dir);
    };
    fs::create_directories(dir);
    const long_game game = record_game(dir / "long.keys", frames);
    if (game.frames < frames) {
        state.SkipWithError("the recorded game ended early");
        clean_up();
        return;
    }
    const auto p = [&](const char* name) { return (dir / name).string(); };
    std::vector<std::string> args = {
        PELMAK_BINARY,  "--headless",
        "--replay",     game.keys,
        "--frames",     std::to_string(frames),
        "--record",     p("again.keys"),
        "--trace",      p("trace.csv"),
        "--tones",      p("tones.csv"),
        "--wav",        p("sound.wav"),
        "--text",       p("screen.txt"),
        "--screenshot", std::to_string(frames / 2) + ":" + p("half.png"),
        "--screenshot", "end:" + p("end.png")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    long peak_kib = 0;
    int status = -1;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start pelmak");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int ws = 0;
        rusage usage{};
        ::wait4(pid, &ws, 0, &usage);
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
    }
    if (status != 0)
        state.SkipWithError(("pelmak ended with status " + std::to_string(status)).c_str());
    state.counters["frames"] = double(frames);
    state.counters["peak_rss_MiB"] = double(peak_kib) / 1024.0;
    state.counters["keys_MiB"] = double(size_of(game.keys)) / (1 << 20);
    state.counters["trace_MiB"] = double(size_of(dir / "trace.csv")) / (1 << 20);
    state.counters["wav_MiB"] = double(size_of(dir / "sound.wav")) / (1 << 20);
    clean_up();
}

BENCHMARK(BM_LongRunPeakMemory)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
