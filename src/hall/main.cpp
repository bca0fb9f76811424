// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// pelmak-hall: the hall of fame's server. Every key file sent is replayed
// on the game itself before it is kept; see README.md for running and
// deploying it.
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "hall/options.hpp"
#include "hall/server.hpp"
#include "hall/service.hpp"
#include "hall/site.hpp"
#include "hall/store.hpp"

namespace {

using namespace pelmak::hall;

// The processors this process may run on (fewer than the machine's in a
// container or under taskset).
int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "pelmak-hall: %s\n", line.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse_hall_options(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const hall_options& o = std::get<hall_options>(parsed);

    if (!o.site.empty()) {
        try {
            const site check(o.site);
        } catch (const std::exception& e) {
            return fail(exit_usage, e.what());
        }
    }
    std::string db = o.db;
    if (db.empty()) {
        db = default_db();
        if (db.empty())
            return fail(exit_usage, "no home folder for the database: name one with --db");
        std::error_code e;
        std::filesystem::create_directories(std::filesystem::path(db).parent_path(), e);
        if (e)
            return fail(exit_database,
                        std::filesystem::path(db).parent_path().string() + ": " + e.message());
    }

    // The signals that stop the server are taken by the main thread alone,
    // which waits for them; every other thread is made with them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, s);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int workers = o.workers > 0 ? o.workers : processors();
    std::unique_ptr<store> games;
    try {
        games = open_store(db, 16);
    } catch (const store_error& e) {
        return fail(exit_database, e.what());
    }
    replay_limits limits;
    limits.frames = o.max_frames;
    // Enough waiting room for a burst, bounded all the same.
    service hall(*games, limits, workers, std::max(32, 4 * workers));

    server_config config;
    config.host = o.host;
    config.port = o.port;
    if (!o.site.empty()) config.site = o.site;
    config.allowed_origins = o.allowed_origins;
    config.trusted_proxies = o.trusted_proxies;
    config.submissions_per_minute = static_cast<double>(o.rate);
    std::optional<http_server> server;
    try {
        server.emplace(hall, config);
    } catch (const listen_error& e) {
        return fail(exit_listen, e.what());
    } catch (const std::exception& e) {
        return fail(exit_usage, e.what());
    }
    std::fprintf(stderr, "pelmak-hall: serving %s (%s%s, %d workers)\n", server->url().c_str(),
                 is_postgres(db) ? "PostgreSQL" : db.c_str(),
                 o.site.empty() ? "" : (", site " + o.site).c_str(), workers);

    std::thread serving([&] { server->run(); });
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::fprintf(stderr, "pelmak-hall: stopping (signal %d)\n", signal_number);
    server->stop();
    serving.join();
    return exit_ok;
}
