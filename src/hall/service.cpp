// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/service.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "hall/names.hpp"
#include "hall/sha256.hpp"

namespace pelmak::hall {
namespace {

using json = nlohmann::ordered_json;

// Each public call turns its input into an answer, and a store_error on the way becomes a 503,
// while other exceptions pass to the caller. submit parses the key file, looks up its hash,
// replays it on the pool and stores it, in that order, so a file already kept costs no replay. The
// other calls check their text and read the store. JSON leaves through dump, which replaces bytes
// that are not valid UTF-8 instead of throwing.
std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json entry_object(const game_entry& e) {
    return json{{"id", e.id},       {"name", e.name},     {"score", e.score},
                {"level", e.level}, {"frames", e.frames}, {"when", iso_time(e.when_ms)}};
}

answer refused(int status, std::string_view message) {
    return answer{status, error_json(message)};
}

// The store's own message goes to stderr alone; the client gets a general one and a wait of 5
// seconds.
answer unavailable(const store_error& e) {
    std::fprintf(stderr, "pelmak-hall: %s\n", e.what());
    answer a = refused(503, "the hall's database is unavailable; try again later");
    a.retry_after = 5;
    return a;
}

}  // namespace

std::string iso_time(std::int64_t ms) {
    // Division rounds toward zero, so a time before 1970 needs one second less: -1 ms gives second
    // -1 and milli 999, shown as 1969-12-31T23:59:59.999Z.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const auto milli = static_cast<int>(((ms % 1000) + 1000) % 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milli);
    return text;
}

std::string entry_json(const game_entry& e) {
    return dump(entry_object(e));
}

std::string error_json(std::string_view message) {
    return dump(json{{"error", std::string(message)}});
}

std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t most) {
    // 18 digits always fit in 64 bits, so from_chars below cannot overflow and its result needs no
    // check. Leading zeros count toward the 18: "007" is 7.
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    if (n < 1 || n > most) return std::nullopt;
    return n;
}

service::service(store& db, replay_limits limits, int workers, int queue)
    : db_(db), limits_(limits), pool_(workers, queue) {}

answer service::submit(std::string_view body, std::string_view name) {
    auto keys = read_keys(body);
    if (auto* r = std::get_if<refusal>(&keys)) return refused(r->status, r->error);
    try {
        const std::string hash = sha256_hex(body);
        // The entry comes back as first kept, and the name sent this time is ignored.
        if (auto kept = db_.find_hash(hash)) return answer{200, entry_json(*kept)};
        const replay_limits limits = limits_;
        // The job borrows keys and moves the script out of it, so it must run at most once and
        // finish before this call returns.
        auto played = pool_.run<std::variant<game_result, refusal>>([&keys, limits] {
            return replay(std::move(std::get<std::vector<pc::scripted_key>>(keys)), limits);
        });
        if (!played) {
            answer a = refused(503, "the hall is busy replaying games; try again shortly");
            a.retry_after = 1;
            return a;
        }
        if (auto* r = std::get_if<refusal>(&*played)) return refused(r->status, r->error);
        const auto& result = std::get<game_result>(*played);
        new_game g{hash,         clean_name(name), result.score,
                   result.level, result.frames,    std::string(body)};
        // The same file may have been added since find_hash looked; add settles that, and the
        // later one gets 200 with the earlier entry.
        auto [entry, added] = db_.add(g);
        answer a{added ? 201 : 200, entry_json(entry)};
        if (added) a.created = entry.id;
        return a;
    } catch (const store_error& e) {
        return unavailable(e);
    }
}

answer service::best(std::optional<std::string_view> limit) {
    std::int64_t n = default_best;
    if (limit) {
        // A limit out of range is refused, not clamped: "0", "101" and an empty text each give
        // 400, while no limit at all means 10.
        const auto given = whole_number(*limit, most_best);
        if (!given)
            return refused(400,
                           "limit must be a whole number from 1 to " + std::to_string(most_best));
        n = *given;
    }
    try {
        json list = json::array();
        for (const auto& e : db_.best(static_cast<int>(n))) list.push_back(entry_object(e));
        return answer{200, dump(list)};
    } catch (const store_error& e) {
        return unavailable(e);
    }
}

answer service::game(std::string_view id) {
    // Text that is no number is treated like an unknown id, and both end in the 404 below.
    const auto n = whole_number(id, INT64_MAX / 10);
    try {
        if (n)
            if (auto e = db_.entry(*n)) return answer{200, entry_json(*e)};
    } catch (const store_error& e) {
        return unavailable(e);
    }
    // At most 20 bytes of the id are echoed; a UTF-8 character cut there is replaced by dump.
    return refused(404, "no game " + std::string(id.substr(0, 20)) + " is kept");
}

answer service::keys(std::string_view id) {
    const auto n = whole_number(id, INT64_MAX / 10);
    try {
        if (n)
            if (auto k = db_.keys(*n)) return answer{200, std::move(*k), "text/plain"};
    } catch (const store_error& e) {
        return unavailable(e);
    }
    return refused(404, "no game " + std::string(id.substr(0, 20)) + " is kept");
}

}  // namespace pelmak::hall
