// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The inside of the hall's server: its listening socket, its workers and
// the connections they serve (server.cpp), and its routes (routes.cpp).
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "hall/connection.hpp"
#include "hall/rate_limit.hpp"
#include "hall/server.hpp"
#include "hall/site.hpp"

namespace pelmak::hall {

// cpp-httplib's request reading, routing and answering, on connections of
// this server's own.
class front final : public httplib::Server {
  public:
    // Reads one request from c and answers it; false when the connection
    // is to end.
    bool answer_one(connection& c, bool last) {
        bool closed = false;
        const bool ok = process_request(c, last, closed, nullptr);
        return ok && !closed && !c.closing();
    }
};

class http_server::impl {
  public:
    impl(service& s, server_config config);

    ~impl();

    std::string url() const { return url_; }

    void stop();

    void run();

  private:
    void listen();

    std::string shown_address() const;

    void accept_loop();

    // Too many connections already: a short answer, and closed.
    static void turn_away(int fd);

    void work();

    void serve(int fd);

    // The answer to req ends its connection (its body, if any, is not read).
    void close_after(const httplib::Request& req);

    void set_up_http();

    static bool too_long(const httplib::Request& req);

    void too_large(const httplib::Request& req, httplib::Response& res);

    using result = httplib::Server::HandlerResponse;

    bool allowed(const std::string& origin) const;

    // Whether a page of origin is the hall's own: its host and port are
    // those the request was sent to (the scheme may differ behind a proxy).
    static bool same_origin(const std::string& origin, const std::string& host);

    void reply(httplib::Response& res, const answer& a);

    result refuse(const httplib::Request& req, httplib::Response& res, int status,
                  const std::string& message);

    result not_allowed(const httplib::Request& req, httplib::Response& res, const char* allow);

    result route(const httplib::Request& req, httplib::Response& res);

    result too_many(const httplib::Request& req, httplib::Response& res, int wait);

    result preflighted(httplib::Response& res, const char* methods);

    void submit(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& read);

    result serve_site(const httplib::Request& req, httplib::Response& res);

    service& service_;
    const server_config config_;
    std::optional<site> files_;
    front http_;
    rate_limit submissions_, requests_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::string url_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable waiting_changed_;
    std::deque<int> waiting_;
    // The connections being served, by their client's address and port.
    std::mutex open_mutex_;
    std::map<std::pair<std::string, int>, connection*> open_;
};

}  // namespace pelmak::hall
