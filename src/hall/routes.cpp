// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall server's routes: the API (/api/...) with its CORS and rate
// limits, the submissions' bodies, and the browser build of --site.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "hall/addresses.hpp"
#include "hall/request.hpp"
#include "hall/server_impl.hpp"

namespace pelmak::hall {

// Decides what each HTTP request gets. route sees it first and either answers it or, for a
// submission whose body is still to be read, lets it go on to submit. Paths outside /api/ go to
// serve_site; the others pass the origin check and the rate limits before their path is looked at.
// An answer given while a body may be unread also marks the connection for closing, since the
// leftover bytes would otherwise be taken for the next request.
std::optional<std::string> normal_origin(std::string_view text) {
    std::string o = lower(std::string(text));
    std::string_view rest;
    // The scheme must be there, so the origin "null" that browsers send for some pages gives none.
    if (o.rfind("http://", 0) == 0)
        rest = std::string_view(o).substr(7);
    else if (o.rfind("https://", 0) == 0)
        rest = std::string_view(o).substr(8);
    else
        return std::nullopt;
    if (rest.empty() || rest.size() > 253 + 7) return std::nullopt;
    // A slash is not among these characters, so an origin with a path, or just a slash at its end,
    // gives none.
    for (const char ch : rest)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("-.:[]", ch)))
            return std::nullopt;
    return o;
}

void http_server::impl::set_up_http() {
    http_.set_keep_alive_max_count(requests_per_connection);
    http_.set_keep_alive_timeout(std::chrono::seconds(idle_time).count());
    http_.set_payload_max_length(most_key_file_bytes);
    // A client that sends Expect: 100-continue holds its body back until told to go on, so a
    // length over the limit is refused here before the upload starts.
    http_.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/api/games" && too_long(req)) {
                too_large(req, res);
                return 413;
            }
            return 100;
        });
    // This runs before the library looks for a handler, so the Post below is reached only when
    // route returns Unhandled.
    http_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
    http_.Post("/api/games",
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& read) { submit(req, res, read); });
    http_.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            // An answer that already has a body was written by the hall's own code and stays as it
            // is. An empty one gets a JSON error made from its status.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            set_json(res, res.status, error_json(reason(res.status)));
            close_after(req);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The exception's text goes to standard error only; the client gets a fixed sentence and
    // status 500.
    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string what = "unknown";
            try {
                if (e) std::rethrow_exception(e);
            } catch (const std::exception& x) {
                what = x.what();
            } catch (...) {
            }
            std::fprintf(stderr, "pelmak-hall: a request failed: %s\n", what.c_str());
            set_json(res, 500, error_json("the hall failed to answer"));
        });
}

// Judges by the declared length alone: 1048576 passes and 1048577 does not. Without the header the
// answer is false, so a chunked body gets through here and is measured by submit as it arrives.
bool http_server::impl::too_long(const httplib::Request& req) {
    const std::string length = req.get_header_value("Content-Length");
    if (length.empty()) return false;
    if (length == "0") return false;
    const auto n = whole_number(length, INT64_MAX / 10);
    // A length that whole_number gives no value for counts as too long.
    return !n || static_cast<std::uint64_t>(*n) > most_key_file_bytes;
}

void http_server::impl::too_large(const httplib::Request& req, httplib::Response& res) {
    set_json(res, 413,
             error_json("the key file is larger than " + std::to_string(most_key_file_bytes) +
                        " bytes"));
    close_after(req);
}

// The list is compared text for text, so its entries must already be in the form normal_origin
// gives.
bool http_server::impl::allowed(const std::string& origin) const {
    const auto o = normal_origin(origin);
    return o && std::find(config_.allowed_origins.begin(), config_.allowed_origins.end(), *o) !=
                    config_.allowed_origins.end();
}

// Compares only what follows the scheme, since a Host header carries none. This lets the hall's
// own pages use the API without being listed in allowed_origins.
bool http_server::impl::same_origin(const std::string& origin, const std::string& host) {
    const auto o = normal_origin(origin);
    if (!o || host.empty()) return false;
    return o->substr(o->find("//") + 2) == lower(host);
}

// Puts the service's answer on the wire. Zero in retry_after or created means there is no such
// header to send.
void http_server::impl::reply(httplib::Response& res, const answer& a) {
    if (a.type == "application/json") {
        set_json(res, a.status, a.body);
    } else {
        res.status = a.status;
        // no-cache lets a browser keep a copy but makes it ask again before using it; the JSON
        // answers are no-store and are not kept at all.
        res.set_header("Cache-Control", "no-cache");
        res.set_content(a.body, a.type);
    }
    if (a.retry_after > 0) res.set_header("Retry-After", std::to_string(a.retry_after));
    if (a.created > 0) res.set_header("Location", "/api/games/" + std::to_string(a.created));
}

auto http_server::impl::refuse(const httplib::Request& req, httplib::Response& res, int status,
                               const std::string& message) -> result {
    set_json(res, status, error_json(message));
    // Without a body nothing is left on the connection, so it can serve the next request.
    if (brings_body(req)) close_after(req);
    return result::Handled;
}

auto http_server::impl::not_allowed(const httplib::Request& req, httplib::Response& res,
                                    const char* allow) -> result {
    res.set_header("Allow", allow);
    return refuse(req, res, 405, req.method + " is not allowed here (" + allow + ")");
}

// The order of the steps matters: the origin is checked before any token is taken, and the general
// limit comes before the one for submissions. Handled means the answer is complete.
auto http_server::impl::route(const httplib::Request& req, httplib::Response& res) -> result {
    res.set_header("X-Content-Type-Options", "nosniff");
    if (req.path.rfind("/api/", 0) != 0) return serve_site(req, res);

    // The answer depends on Origin, so a shared cache must not give one origin's copy to another.
    // It is set before the first refusal so that refusals carry it too.
    res.set_header("Vary", "Origin");
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty()) {
        if (allowed(origin)) {
            res.set_header("Access-Control-Allow-Origin", origin);
            // Scripts of another origin cannot read these two headers unless they are named here.
            res.set_header("Access-Control-Expose-Headers", "Location, Retry-After");
        } else if (!same_origin(origin, req.get_header_value("Host"))) {
            // At most 100 characters of the origin are repeated in the message.
            return refuse(req, res, 403,
                          "pages of " + origin.substr(0, 100) + " may not use this hall");
        }
    }
    // Both limits count by this key, worked out from the forwarded list and the configured
    // proxies, as behind a proxy the peer address is the proxy's.
    const std::string client =
        client_address(req.remote_addr, forwarded_for(req), config_.trusted_proxies);
    const std::string key = rate_key(client);
    const bool preflight = req.method == "OPTIONS";
    // A preflight costs no token: the browser sends it by itself ahead of the real request.
    if (!preflight)
        if (const int wait = requests_.take(key)) return too_many(req, res, wait);

    const bool get = req.method == "GET" || req.method == "HEAD";
    if (req.path == "/api/games") {
        if (preflight) return preflighted(res, "POST, OPTIONS");
        if (req.method != "POST") return not_allowed(req, res, "POST, OPTIONS");
        // A submission takes a token from both limits. This one is taken after the method check,
        // so a wrong method does not use up a submission.
        if (const int wait = submissions_.take(key)) return too_many(req, res, wait);
        const std::string encoding = lower(req.get_header_value("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity")
            return refuse(req, res, 415,
                          "the key file must be sent as it is, without Content-Encoding");
        if (too_long(req)) {
            too_large(req, res);
            return result::Handled;
        }
        // With neither chunks nor a length there is no body to read, so an empty key file is
        // submitted at once.
        if (!chunked(req) && !req.has_header("Content-Length")) {
            reply(res, service_.submit("", req.get_param_value("name")));
            return result::Handled;
        }
        return result::Unhandled;  // the body is read by submit
    }
    if (req.path == "/api/best") {
        if (preflight) return preflighted(res, "GET, HEAD, OPTIONS");
        if (!get) return not_allowed(req, res, "GET, HEAD, OPTIONS");
        // No value means that limit was not given, which the service can tell from one given
        // empty.
        std::optional<std::string> limit;
        if (req.has_param("limit")) limit = req.get_param_value("limit");
        reply(res, service_.best(limit));
        return result::Handled;
    }
    constexpr std::string_view games = "/api/games/";
    if (req.path.rfind(games, 0) == 0) {
        std::string_view id = std::string_view(req.path).substr(games.size());
        // The suffix needs something before it: "12.keys" asks for the keys of game 12, while
        // ".keys" alone stays whole and fails the digit check below.
        const bool keys = id.size() > 5 && id.substr(id.size() - 5) == ".keys";
        if (keys) id.remove_suffix(5);
        // The test for empty is needed because all_of is true of an empty range.
        if (!id.empty() &&
            std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
            if (preflight) return preflighted(res, "GET, HEAD, OPTIONS");
            if (!get) return not_allowed(req, res, "GET, HEAD, OPTIONS");
            reply(res, keys ? service_.keys(id) : service_.game(id));
            return result::Handled;
        }
    }
    // Unknown paths end here, and so do ids that are not all digits, whatever the method.
    return refuse(req, res, 404, "no such part of the API");
}

auto http_server::impl::too_many(const httplib::Request& req, httplib::Response& res, int wait)
    -> result {
    res.set_header("Retry-After", std::to_string(wait));
    return refuse(req, res, 429, "too many requests; try again in " + std::to_string(wait) + " s");
}

// Answers a preflight without a body. The header that names the allowed origin was already set by
// route, and a browser may keep the answer for 600 seconds.
auto http_server::impl::preflighted(httplib::Response& res, const char* methods) -> result {
    res.status = 204;
    res.set_header("Allow", methods);
    res.set_header("Access-Control-Allow-Methods", methods);
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
    return result::Handled;
}

// Gathers the body piece by piece and hands it to the service only when it arrived whole and
// within the limit.
void http_server::impl::submit(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read) {
    std::string body;
    bool large = false;
    const bool whole = read([&](const char* data, std::size_t n) {
        // Checked before the piece is added, so body never grows past the limit. For a chunked
        // body, which declares no length, this is where its size is found out.
        if (body.size() + n > most_key_file_bytes) {
            large = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    // Must come before the test of whole, as stopping the read for size makes it fail too.
    if (large) return too_large(req, res);
    if (!whole) {
        set_json(res, 400, error_json("the key file did not arrive whole"));
        close_after(req);
        return;
    }
    reply(res, service_.submit(body, req.get_param_value("name")));
}

auto http_server::impl::serve_site(const httplib::Request& req, httplib::Response& res) -> result {
    if (!files_) {
        res.status = 404;
        res.set_content("Not found: this hall serves no site (--site)\n",
                        "text/plain; charset=utf-8");
        if (brings_body(req)) close_after(req);
        return result::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        res.status = 405;
        res.set_content("Method not allowed\n", "text/plain; charset=utf-8");
        if (brings_body(req)) close_after(req);
        return result::Handled;
    }
    auto found = files_->get(req.path);
    if (auto* f = std::get_if<site::file>(&found)) {
        res.set_header("Cache-Control", "no-cache");
        res.set_header("ETag", f->etag);
        // Only a header equal to this one tag saves sending the file; anything else gets it in
        // full.
        if (req.get_header_value("If-None-Match") == f->etag) {
            res.status = 304;
            return result::Handled;
        }
        res.status = 200;
        res.set_content(std::move(f->body), f->type);
        return result::Handled;
    }
    if (auto* m = std::get_if<site::moved>(&found)) {
        res.status = 301;
        // The path is escaped because a header cannot carry every character a file name may have.
        res.set_header("Location", url_path(m->location));
        return result::Handled;
    }
    res.status = 404;
    res.set_content("Not found\n", "text/plain; charset=utf-8");
    return result::Handled;
}

}  // namespace pelmak::hall
