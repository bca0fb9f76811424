// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall of fame's server: how many games one core verifies a second (the
// key file read, hashed and replayed to its end, as a submission is), for
// the demos and the busy game, with "3min/s" the three-minute games a second
// that this is worth (virtual time replayed a second, over 180 s); and the
// time GET /api/best takes while 24 clients send games to the pelmak-hall
// program, its p50 and p99 ("p50_ms", "p99_ms") and the games kept a second.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hall/replay.hpp"
#include "hall/sha256.hpp"
#include "support/child.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The virtual time a game lasts, in seconds.
double game_seconds(const std::string& keys) {
    auto read = pelmak::hall::read_keys(keys);
    std::chrono::nanoseconds last{};
    pelmak::hall::replay(std::get<std::vector<pc::scripted_key>>(read), {},
                         [&](const pelmak::game_state&, std::chrono::nanoseconds t) { last = t; });
    return std::chrono::duration<double>(last).count();
}

void verify(benchmark::State& state, const fs::path& file) {
    const std::string keys = slurp(file);
    const double seconds = game_seconds(keys);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelmak::hall::sha256_hex(keys));
        const auto result = pelmak::hall::verify(keys, {});
        const auto* r = std::get_if<pelmak::hall::game_result>(&result);
        if (!r) {
            state.SkipWithError("the game was refused");
            return;
        }
        frames += r->frames;
    }
    const double games = static_cast<double>(state.iterations());
    state.counters["games/s"] = benchmark::Counter(games, benchmark::Counter::kIsRate);
    state.counters["3min/s"] =
        benchmark::Counter(games * seconds / 180, benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["game_s"] = seconds;
}

void BM_VerifyIdleGame(benchmark::State& state) {
    verify(state, fs::path(PELMAK_DEMOS) / "game-over.keys");
}
void BM_VerifyRepairGame(benchmark::State& state) {
    verify(state, fs::path(PELMAK_DEMOS) / "repair.keys");
}
void BM_VerifyLevel2Game(benchmark::State& state) {
    verify(state, fs::path(PELMAK_DEMOS) / "level2.keys");
}
void BM_VerifyBusyGame(benchmark::State& state) {
    verify(state, fs::path(PELMAK_BENCH_KEYS) / "busy.keys");
}
BENCHMARK(BM_VerifyIdleGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyRepairGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLevel2Game)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyBusyGame)->Unit(benchmark::kMillisecond);

// pelmak-hall on a free port of 127.0.0.1 with a fresh SQLite file.
class hall_program {
  public:
    hall_program() {
        char name[] = "/tmp/pelmak-bench-hall-XXXXXX";
        dir_ = ::mkdtemp(name);
        const fs::path err = dir_ / "err";
        process_.emplace(
            std::vector<std::string>{PELMAK_HALL_BINARY, "--listen", "127.0.0.1:0", "--db",
                                     (dir_ / "hall.sqlite").string(), "--rate", "0"},
            "/dev/null", err);
        for (int i = 0; process_->pid() > 0 && i < 6000 && port_ == 0; ++i) {
            const std::string text = slurp(err);
            if (const auto at = text.find("serving http://127.0.0.1:"); at != std::string::npos)
                port_ = std::atoi(text.c_str() + at + 25);
            else
                std::this_thread::sleep_for(5ms);
        }
    }
    ~hall_program() {
        process_->signal(SIGTERM);
        process_->wait();
        fs::remove_all(dir_);
    }
    int port() const { return port_; }

  private:
    fs::path dir_;
    std::optional<pelmak::child> process_;
    int port_ = 0;
};

void BM_BestWhile24ClientsSendGames(benchmark::State& state) {
    hall_program hall;
    if (hall.port() == 0) {
        state.SkipWithError("pelmak-hall did not start");
        return;
    }
    const std::string game = slurp(fs::path(PELMAK_DEMOS) / "level2.keys");
    std::atomic<bool> done{false};
    std::atomic<int> kept{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 24; ++t)
        senders.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", hall.port());
            c.set_read_timeout(60s);
            // Bounded: a sender stops after its games or when the measuring ends.
            for (int i = 0; i < 100'000 && !done; ++i) {
                const std::string body =
                    game + "# sender " + std::to_string(t) + ", game " + std::to_string(i) + "\n";
                if (auto res = c.Post("/api/games?name=load", body, "text/plain");
                    res && res->status == 201)
                    ++kept;
            }
        });
    httplib::Client reader("127.0.0.1", hall.port());
    std::vector<double> ms;
    const auto start = std::chrono::steady_clock::now();
    const int kept_before = kept;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto res = reader.Get("/api/best?limit=10");
        const auto t1 = std::chrono::steady_clock::now();
        if (!res || res->status != 200) {
            state.SkipWithError("GET /api/best failed");
            break;
        }
        const double d = std::chrono::duration<double>(t1 - t0).count();
        ms.push_back(d * 1000);
        state.SetIterationTime(d);
        // As a page would ask: now and then, not in a tight loop.
        std::this_thread::sleep_for(2ms);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int kept_during = kept - kept_before;
    done = true;
    for (auto& s : senders) s.join();
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["kept/s"] = kept_during / elapsed;
}
BENCHMARK(BM_BestWhile24ClientsSendGames)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
