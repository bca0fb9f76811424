// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/hall_client.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace pelmak {
namespace {

using json = nlohmann::json;

// How much of the hall's own text a line shows.
constexpr std::size_t longest_shown = 200;

// Used for the hall's words before they go into a message: its error, a redirection's target,
// Retry-After.
std::string printable(std::string_view text) {
    return printable_line(text, longest_shown);
}

// The unreserved characters as they are, every other byte as %XX.
std::string query_value(std::string_view text) {
    // The byte is made unsigned below, so that its upper half is an index from 0 to 15: "é", the
    // bytes C3 A9, becomes "%C3%A9".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            ((out += '%') += hex[c >> 4]) += hex[c & 15];
        }
    }
    return out;
}

// Tenths are cut, not rounded, and left out when zero: 2500 ms is "2.5 s", 1250 ms "1.2 s", 3000
// ms "3 s".
std::string seconds(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000, tenths = ms.count() % 1000 / 100;
    return std::to_string(s) + (tenths != 0 ? "." + std::to_string(tenths) : "") + " s";
}

// Only whole KiB are shown as such: 65536 is "64 KiB", 1500 is "1500 bytes".
std::string kib(std::size_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

// One exchange with the hall: its status and body, or why there is none.
struct exchange_result {
    int status = 0;  // 0: no answer
    std::string body;
    httplib::Headers headers;
    std::string failure;  // when there is no answer
};

// Each text is a clause for a longer line. A broken connection and a silent one share an error
// code, so the read and write texts name both.
std::string failure_of(httplib::Error error, const hall_limits& limits) {
    using httplib::Error;
    switch (error) {
        case Error::Connection:
            return "cannot connect";
        case Error::ConnectionTimeout:
            return "no connection within " + seconds(limits.connect);
        case Error::Read:
            return "the connection broke, or was silent for " + seconds(limits.idle) +
                   ", before the whole answer came";
        case Error::Write:
            return "the connection broke, or was silent for " + seconds(limits.idle) +
                   ", while the game was sent";
        case Error::SSLConnection:
            return "no secure connection could be made";
        case Error::SSLLoadingCerts:
            return "the system's certificates could not be loaded";
        case Error::SSLServerVerification:
            return "its certificate could not be verified";
        case Error::Compression:
            return "its answer could not be decompressed";
        default:
            return "the exchange failed (" + httplib::to_string(error) + ")";
    }
}

// Sends one request and blocks until it is answered, fails, runs out of time or is stopped. Either
// status is set, with headers and body, or failure is, with status left at 0. The host must not be
// empty, which parse_hall_address sees to. The worker uses this function's locals by reference, so
// each way out after its start passes through the join.
exchange_result exchange(const hall_address& hall, httplib::Request request,
                         const hall_limits& limits) {
    exchange_result out;
    // The host as the socket takes it: an IPv6 address without its brackets.
    const std::string host =
        hall.host.front() == '[' ? hall.host.substr(1, hall.host.size() - 2) : hall.host;
    std::unique_ptr<httplib::ClientImpl> made;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (hall.https) {
        auto tls = std::make_unique<httplib::SSLClient>(host, hall.port);
        tls->enable_server_certificate_verification(true);
        made = std::move(tls);
    }
#else
    if (hall.https) {
        out.failure = "this build makes no https:// connections";
        return out;
    }
#endif
    if (!made) made = std::make_unique<httplib::ClientImpl>(host, hall.port);
    httplib::ClientImpl& client = *made;
    client.set_connection_timeout(limits.connect);
    // These bound each silence, not the total: an answer that trickles in could go on for long,
    // which is why limits.whole is kept separately below.
    client.set_read_timeout(limits.idle);
    client.set_write_timeout(limits.idle);
    client.set_keep_alive(false);
    // A redirection is not followed but comes back as a 3xx status, which send_game reports with
    // its target.
    client.set_follow_location(false);

    std::string body;
    bool too_large = false;
    // Runs on the worker. The size is tested before appending, so body never grows past the limit,
    // and returning false makes the library give up the exchange. body and too_large need no lock,
    // being read here only after the join.
    request.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        if (body.size() + n > limits.answer) {
            too_large = true;
            return false;
        }
        body.append(data, n);
        return true;
    };

    // The exchange runs on a thread of its own, which the signals that stop
    // the program leave alone, so that the whole of it can be bounded and cut
    // short from here.
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<httplib::Result> result;
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    // A new thread inherits the signal mask of its maker. Blocking before the start and restoring
    // after it leaves no moment in which the worker could take one of these signals.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    std::thread worker([&] {
        // Sent without the mutex, which is taken only to hand over the result; otherwise the
        // waiting side could not wake to check the time.
        httplib::Result r = client.send(request);
        const std::lock_guard lock(mutex);
        result.emplace(std::move(r));
        finished.notify_all();
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + limits.whole;
    bool late = false, stopped = false;
    {
        std::unique_lock lock(mutex);
        // The result itself is the condition, so a false wake-up, or a worker that finishes before
        // the first wait, does no harm.
        while (!result) {
            const auto now = std::chrono::steady_clock::now();
            if (!late && !stopped && now < deadline) {
                // Waits in slices of at most 50 ms, so a stop is noticed soon even when the hall
                // is silent.
                finished.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                            deadline - now, std::chrono::milliseconds(50)));
                if (limits.stop && limits.stop()) stopped = true;
                continue;
            }
            // Reached by a stop or by the deadline. Once either has happened it stays the reason:
            // stop is not asked again after the deadline, and a stop is never turned into
            // lateness.
            late = !stopped;
            // Until the connection is there, a stop has nothing to shut: asked again.
            lock.unlock();
            // The mutex is free meanwhile, since the worker needs it to store its result once the
            // shut socket makes send return.
            client.stop();
            lock.lock();
            finished.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    worker.join();

    // The order matters: shutting the socket or refusing more data also makes the library report
    // an error, so the causes known here are looked at before the library's own.
    if (stopped) {
        out.failure = "stopped";
    } else if (late) {
        out.failure = "no whole answer within " + seconds(limits.whole);
    } else if (too_large) {
        out.failure = "its answer is over " + kib(limits.answer);
    } else if (!*result) {
        out.failure = failure_of(result->error(), limits);
    } else {
        out.status = (*result)->status;
        out.headers = (*result)->headers;
        out.body = std::move(body);
    }
    return out;
}

httplib::Request request(std::string method, std::string path) {
    httplib::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.set_header("Accept", "application/json");
    r.set_header("User-Agent", "pelmak");
    return r;
}

// An absent header and an empty one both give an empty string.
std::string header(const exchange_result& r, const char* name) {
    const auto found = r.headers.find(name);
    return found == r.headers.end() ? std::string() : found->second;
}

// When the hall says to send again (Retry-After: seconds, or a date).
std::string try_again(const exchange_result& r) {
    const std::string after = printable(header(r, "Retry-After"));
    if (after.empty()) return {};
    const bool digits = after.find_first_not_of("0123456789") == std::string::npos;
    return digits ? "; try again in " + after + " s" : "; try again after " + after;
}

// The hall's error in a refusal's body ({"error": "..."}), if there is one.
std::string error_in(const std::string& body) {
    // With false as the last argument a body that is not JSON throws nothing but gives a discarded
    // value, which is no object, so an HTML page or an empty body simply has no error.
    const json j = json::parse(body, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_string())
        return printable(j["error"].get<std::string>());
    return {};
}

// An id as text: a string of printable characters, or a whole number.
std::optional<std::string> id_of(const json& j) {
    // The number 42 and the string "42" become the same id; negative numbers and fractions are
    // refused.
    if (j.is_number_unsigned()) return std::to_string(j.get<std::uint64_t>());
    if (!j.is_string()) return std::nullopt;
    const std::string id = j.get<std::string>();
    // Text that printable leaves unchanged holds no control character or broken UTF-8. At 100
    // bytes or fewer it is below the length where printable would cut.
    if (id.empty() || id.size() > 100 || printable(id) != id) return std::nullopt;
    return id;
}

std::optional<hall_entry> entry_of(const json& j) {
    if (!j.is_object()) return std::nullopt;
    // Checked first because [] on a const object must not be given a missing key.
    for (const char* field : {"id", "score", "level", "frames"})
        if (!j.contains(field)) return std::nullopt;
    const auto id = id_of(j["id"]);
    // An unsigned number above INT64_MAX turns negative when read as int64_t, so the test against
    // 0 catches it. With both bounds checked, the narrower reads below lose nothing.
    const auto whole = [](const json& n, std::int64_t high) {
        return n.is_number_integer() && n.get<std::int64_t>() >= 0 && n.get<std::int64_t>() <= high;
    };
    if (!id || !whole(j["score"], INT32_MAX) || !whole(j["level"], INT32_MAX) ||
        !whole(j["frames"], INT64_MAX))
        return std::nullopt;
    return hall_entry{*id, j["score"].get<int>(), j["level"].get<int>(),
                      j["frames"].get<std::uint64_t>()};
}

}  // namespace

// Posts the key file and turns each kind of answer into an outcome or a line of text. a.what is
// set only for an entry received or a 4xx refusal; otherwise it keeps its initial value and
// a.error tells why.
hall_answer send_game(const hall_address& hall, std::string_view key_file, std::string_view name,
                      const hall_limits& limits) {
    std::string path = hall.path("/api/games");
    // Without a name the parameter is left out altogether, not sent empty.
    if (!name.empty()) path += "?name=" + query_value(name);
    httplib::Request post = request("POST", path);
    post.set_header("Content-Type", "text/plain");
    post.body = std::string(key_file);
    const exchange_result r = exchange(hall, std::move(post), limits);

    hall_answer a;
    const std::string status = "HTTP " + std::to_string(r.status);
    if (r.status == 0) {
        a.error = r.failure;
    } else if (r.status == 200 || r.status == 201) {
        // A good status is not enough: the body must hold a whole entry. 201 then means the game
        // was added, 200 that the hall had it already.
        if (const auto entry = entry_of(json::parse(r.body, nullptr, false))) {
            a.what = r.status == 201 ? hall_answer::outcome::added : hall_answer::outcome::known;
            a.entry = *entry;
        } else {
            a.error = "its answer (" + status + ") is not an entry of a hall of fame";
        }
    } else if (r.status >= 400 && r.status < 500) {
        a.what = hall_answer::outcome::refused;
        std::string error = error_in(r.body);
        if (error.empty()) {
            // Used only when the body gives no reason. A 429 with Retry-After 60 reads "too many
            // games sent (HTTP 429); try again in 60 s".
            error = r.status == 413   ? "the key file is larger than the hall takes"
                    : r.status == 429 ? "too many games sent"
                                      : "no reason given";
        }
        a.error = error + " (" + status + ")" + try_again(r);
    } else if (r.status >= 300 && r.status < 400) {
        const std::string to = printable(header(r, "Location"));
        a.error = "it answers with a redirection (" + status + (to.empty() ? "" : " to " + to) +
                  "): settings.ini may name the hall's old address";
    } else {
        // What is left, such as the 5xx statuses, is no verdict on the game, so it is not marked
        // as refused.
        const std::string error = error_in(r.body);
        a.error = "it answers " + status + (error.empty() ? "" : ": " + error) + try_again(r);
    }
    return a;
}

// Asks for the best list and looks for the id in it. None means the list could not be had; a place
// of 0 means it was read and the id is not among the entries looked at.
std::optional<hall_place> place_in_hall(const hall_address& hall, std::string_view id,
                                        std::size_t among, const hall_limits& limits) {
    const exchange_result r = exchange(
        hall, request("GET", hall.path("/api/best?limit=" + std::to_string(among))), limits);
    if (r.status != 200) return std::nullopt;
    const json best = json::parse(r.body, nullptr, false);
    if (!best.is_array()) return std::nullopt;
    // The hall may send fewer entries than asked for, or more; those past among are not looked at.
    hall_place p{0, std::min(best.size(), among)};
    for (std::size_t i = 0; i < p.looked && p.place == 0; ++i) {
        // Both ids are compared as text in the form id_of gives, the same that send_game puts in
        // its entry. An unusable id in the list equals nothing and is passed over, but still
        // counts as a place.
        if (best[i].is_object() && best[i].contains("id") && id_of(best[i]["id"]) == id)
            p.place = i + 1;
    }
    return p;
}

}  // namespace pelmak
