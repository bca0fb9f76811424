// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall over HTTP: the API (/api/...), the browser build of --site, CORS
// for the origins named, the client behind a trusted proxy, the rate limits,
// and bounds on every connection: how many at once, how long a request may
// take to arrive and how many bytes it may bring, how long a connection may
// stay idle. cpp-httplib reads the requests and writes the answers; the
// connections are this server's own.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hall/service.hpp"

namespace pelmak::hall {

struct server_config {
    std::string host = "127.0.0.1";
    std::string port = "8080";
    std::optional<std::string> site;           // the folder of the browser build
    std::vector<std::string> allowed_origins;  // scheme://host[:port], as browsers send them
    std::vector<std::string> trusted_proxies;  // normal addresses
    double submissions_per_minute = 30;        // from one client; 0: no limit
    int connections = 64;                      // served at once; as many more wait
};

// The address cannot be listened on: one line.
class listen_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class http_server {
  public:
    // Listens on the configured address (port 0: any free one); throws
    // listen_error, or std::runtime_error for a site that is no folder.
    http_server(service& s, server_config config);
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    // Where it listens: http://HOST:PORT/ (the port chosen, for port 0).
    std::string url() const;
    // Serves until stop(); the requests being served are answered.
    void run();
    // From any thread (not from a signal handler).
    void stop();

  private:
    class impl;
    std::unique_ptr<impl> impl_;
};

// What the options may name as an allowed origin: scheme://host[:port], the
// scheme http or https, lower case; none when text is not one.
std::optional<std::string> normal_origin(std::string_view text);

}  // namespace pelmak::hall
