// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall's replays on many threads at once, each on the current machine
// of its own thread: every demo, played again and again on all threads
// together, gives exactly its pinned trace (every field after every frame)
// and so its pinned score and frames. Run under ThreadSanitizer by
// threads_tsan.sh; a plain program, so that nothing uninstrumented runs in
// the threads but the game and its host.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/key_file.hpp"
#include "hall/replay.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The trace of a replay, as --trace writes it.
std::string trace_of(const std::string& keys, bool& ended) {
    std::string trace = "frame,time_ms";
    for (const char* name : pelmak::game_state_fields) (trace += ',') += name;
    trace += '\n';
    std::uint64_t frame = 0;
    const auto watch = [&](const pelmak::game_state& s, std::chrono::nanoseconds time) {
        trace +=
            std::to_string(++frame) + ',' +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
        for (int i = 0; i < 34; ++i) (trace += ',') += std::to_string(pelmak::field(s, i));
        trace += '\n';
    };
    auto read = pelmak::hall::read_keys(keys);
    ended = false;
    if (auto* k = std::get_if<std::vector<pc::scripted_key>>(&read)) {
        const auto result = pelmak::hall::replay(std::move(*k), {}, watch);
        const auto* r = std::get_if<pelmak::hall::game_result>(&result);
        ended = r && r->frames == frame;
    }
    return trace;
}

}  // namespace

int main() {
    struct demo {
        std::string name, keys, pinned;
    };
    std::vector<demo> demos;
    for (const char* name : {"level2", "repair", "game-over"})
        demos.push_back({name, slurp(fs::path(PELMAK_DEMOS) / (std::string(name) + ".keys")),
                         slurp(fs::path(PELMAK_PINNED) / (std::string(name) + ".trace.csv"))});
    const int threads = 8, rounds = 3;
    std::vector<int> passed(threads), failed(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
                for (std::size_t d = 0; d < demos.size(); ++d) {
                    // Each thread in its own order, so that different games overlap.
                    const demo& g = demos[(d + static_cast<std::size_t>(t)) % demos.size()];
                    bool ended = false;
                    if (trace_of(g.keys, ended) == g.pinned && ended) {
                        ++passed[t];
                    } else {
                        ++failed[t];
                        std::fprintf(stderr, "thread %d: %s is not its pinned game\n", t,
                                     g.name.c_str());
                    }
                }
        });
    for (auto& r : running) r.join();
    int pass = 0, fail = 0;
    for (int t = 0; t < threads; ++t) pass += passed[t], fail += failed[t];
    std::printf("%d passed, %d failed\n", pass, fail);
    return fail == 0 && pass == threads * rounds * 3 ? 0 : 1;
}
