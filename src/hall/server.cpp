// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/server.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "hall/addresses.hpp"
#include "hall/rate_limit.hpp"
#include "hall/site.hpp"

namespace pelmak::hall {
namespace {

using clock = std::chrono::steady_clock;

// The bounds of every connection. A request is its head (the request line
// and the headers) and its body: all of it must arrive within request_time,
// no read may wait longer than read_wait, and it may bring at most
// request_bytes (a whole key file in chunks, and its head).
constexpr std::size_t request_bytes = most_key_file_bytes + (std::size_t{256} << 10);
constexpr auto request_time = std::chrono::seconds(30);
constexpr auto read_wait = std::chrono::seconds(10);
constexpr auto write_wait = std::chrono::seconds(10);
constexpr auto idle_time = std::chrono::seconds(5);  // between two requests
constexpr int requests_per_connection = 100;
// A connection closed while its client may still be sending: what arrives
// meanwhile is read and dropped, for so long and so much, so that the answer
// is not lost to a reset.
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t linger_bytes = std::size_t{4} << 20;

std::string numeric(const sockaddr* sa, socklen_t length, int& port) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(sa, length, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        port = -1;
        return "";
    }
    port = std::atoi(serv);
    return normal_address(host).value_or(host);
}

int milliseconds_until(clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
}

// Waits until fd is ready for events or the time is up.
bool wait_for(int fd, short events, clock::time_point until) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, milliseconds_until(until));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        return true;
    }
}

// One client's connection, as cpp-httplib reads and writes it: buffered,
// and bounded per request in time and bytes.
class connection final : public httplib::Stream {
  public:
    connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            peer_ = numeric(reinterpret_cast<sockaddr*>(&a), length, peer_port_);
        length = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            local_ = numeric(reinterpret_cast<sockaddr*>(&a), length, local_port_);
    }
    ~connection() override { ::close(fd_); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    const std::string& peer() const { return peer_; }
    int peer_port() const { return peer_port_; }

    // Waits for the next request to begin; false when the connection stays
    // idle too long, or the server stops.
    bool next_request() {
        close_after_ = false;
        if (pos_ == end_) {
            const auto until = clock::now() + idle_time;
            for (;;) {
                if (stopping_) return false;
                const auto step = std::min(until, clock::now() + std::chrono::milliseconds(100));
                if (wait_for(fd_, POLLIN, step)) break;
                if (clock::now() >= until) return false;
            }
        }
        deadline_ = clock::now() + request_time;
        budget_ = request_bytes;
        return true;
    }

    // The answer being written ends the connection.
    void close_after() { close_after_ = true; }
    bool closing() const { return close_after_ || failed_; }

    // Closes the sending side, reads what the client still sends for a
    // moment, then closes.
    void linger() {
        ::shutdown(fd_, SHUT_WR);
        const auto until = clock::now() + linger_time;
        std::size_t dropped = 0;
        while (dropped < linger_bytes && wait_for(fd_, POLLIN, until)) {
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            dropped += static_cast<std::size_t>(n);
        }
    }

    bool is_readable() const override {
        return pos_ < end_ || wait_for(fd_, POLLIN, read_deadline());
    }
    bool is_writable() const override { return wait_for(fd_, POLLOUT, clock::now() + write_wait); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == end_ && !fill()) return failed_ ? -1 : 0;
        const std::size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // A request the reader could not make sense of (or whose body it
        // did not take) leaves the connection at no known place.
        const std::string_view head(ptr, std::min<std::size_t>(size, 13));
        if (head == "HTTP/1.1 400 " || head == "HTTP/1.1 413 " || head == "HTTP/1.1 414 ")
            close_after_ = true;
        const auto until = clock::now() + write_wait;
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_for(fd_, POLLOUT, until)) return fail();
            } else {
                return fail();
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peer_port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = local_;
        port = local_port_;
    }
    socket_t socket() const override { return fd_; }

  private:
    clock::time_point read_deadline() const {
        return std::min(deadline_, clock::now() + read_wait);
    }
    ssize_t fail() {
        failed_ = true;
        return -1;
    }
    bool fill() {
        if (failed_ || budget_ == 0 || !wait_for(fd_, POLLIN, read_deadline())) {
            failed_ = true;
            return false;
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer_, std::min(sizeof buffer_, budget_), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) return false;
            budget_ -= static_cast<std::size_t>(n);
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    const int fd_;
    const std::atomic<bool>& stopping_;
    std::string peer_, local_;
    int peer_port_ = -1, local_port_ = -1;
    char buffer_[16 << 10];
    std::size_t pos_ = 0, end_ = 0;
    clock::time_point deadline_{};
    std::size_t budget_ = 0;
    bool failed_ = false;
    bool close_after_ = false;
};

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

std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// A path for a Location header: what is not plain written as %XX.
std::string url_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u) || std::strchr("/-._~", ch)) {
            out += ch;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

bool chunked(const httplib::Request& req) {
    return lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
}

// Every X-Forwarded-For of a request as one list, in order (the last few: a
// proxy adds its own after those the client sent, and the walk through the
// list starts at the right).
std::string forwarded_for(const httplib::Request& req) {
    const std::size_t n = req.get_header_value_count("X-Forwarded-For");
    std::string all;
    for (std::size_t i = n > 8 ? n - 8 : 0; i < n; ++i) {
        if (!all.empty()) all += ", ";
        all += req.get_header_value("X-Forwarded-For", i);
    }
    return all;
}

// The request brings a body that its handler does not read.
bool brings_body(const httplib::Request& req) {
    if (chunked(req)) return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

void set_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
}

const char* reason(int status) {
    switch (status) {
        case 400:
            return "the request could not be read";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 413:
            return "the request is too large";
        case 414:
            return "the address is too long";
        case 416:
            return "range not satisfiable";
        default:
            return "the request failed";
    }
}

}  // namespace

std::optional<std::string> normal_origin(std::string_view text) {
    std::string o = lower(std::string(text));
    std::string_view rest;
    if (o.rfind("http://", 0) == 0)
        rest = std::string_view(o).substr(7);
    else if (o.rfind("https://", 0) == 0)
        rest = std::string_view(o).substr(8);
    else
        return std::nullopt;
    if (rest.empty() || rest.size() > 253 + 7) return std::nullopt;
    for (const char ch : rest)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("-.:[]", ch)))
            return std::nullopt;
    return o;
}

class http_server::impl {
  public:
    impl(service& s, server_config config)
        : service_(s),
          config_(std::move(config)),
          submissions_(config_.submissions_per_minute,
                       std::max(3.0, config_.submissions_per_minute / 3)),
          requests_(config_.submissions_per_minute * 20,
                    std::max(60.0, config_.submissions_per_minute * 2)) {
        if (config_.site) files_.emplace(*config_.site);
        set_up_http();
        listen();
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw listen_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }

    ~impl() {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        for (const int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    std::string url() const { return url_; }

    void stop() {
        stopping_ = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        waiting_changed_.notify_all();
    }

    void run() {
        std::vector<std::thread> workers;
        for (int i = 0; i < std::max(1, config_.connections); ++i)
            workers.emplace_back([this] { work(); });
        accept_loop();
        {
            const std::lock_guard lock(mutex_);
            for (const int fd : waiting_) ::close(fd);
            waiting_.clear();
        }
        waiting_changed_.notify_all();
        for (auto& w : workers) w.join();
    }

  private:
    void listen() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string named = "--listen " + shown_address();
        if (const int e = ::getaddrinfo(config_.host.c_str(), config_.port.c_str(), &hints, &found);
            e != 0)
            throw listen_error(named + ": " + ::gai_strerror(e));
        std::string problem = "no address";
        for (addrinfo* a = found; a; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                problem = std::strerror(errno);
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 512) == 0) {
                listen_fd_ = fd;
                break;
            }
            const int e = errno;
            problem = e == EADDRINUSE      ? "the address is in use (is another server there?)"
                      : e == EADDRNOTAVAIL ? "not an address of this machine"
                      : e == EACCES ? "permission denied (a port below 1024 needs privileges)"
                                    : std::strerror(e);
            ::close(fd);
        }
        ::freeaddrinfo(found);
        if (listen_fd_ < 0) throw listen_error(named + ": " + problem);
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &length);
        int port = 0;
        const std::string host = numeric(reinterpret_cast<sockaddr*>(&a), length, port);
        url_ = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
               std::to_string(port) + "/";
    }

    std::string shown_address() const {
        const bool v6 = config_.host.find(':') != std::string::npos;
        return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + config_.port;
    }

    void accept_loop() {
        while (!stopping_) {
            pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int r = ::poll(p, 2, 1000);
            if (r < 0 && errno != EINTR) {
                std::fprintf(stderr, "pelmak-hall: waiting for connections: %s\n",
                             std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (r <= 0 || !(p[0].revents & POLLIN)) continue;
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors, or the client gave up: wait a moment.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::unique_lock lock(mutex_);
            if (waiting_.size() >= static_cast<std::size_t>(std::max(1, config_.connections))) {
                lock.unlock();
                turn_away(fd);
                continue;
            }
            waiting_.push_back(fd);
            lock.unlock();
            waiting_changed_.notify_one();
        }
    }

    // Too many connections already: a short answer, and closed.
    static void turn_away(int fd) {
        static constexpr char busy[] =
            "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Type: "
            "application/json\r\nContent-Length: 44\r\nConnection: close\r\n\r\n"
            "{\"error\":\"the hall is busy; try again soon\"}";
        static_assert(sizeof("{\"error\":\"the hall is busy; try again soon\"}") - 1 == 44);
        [[maybe_unused]] const ssize_t n =
            ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }

    void work() {
        for (;;) {
            int fd = -1;
            {
                std::unique_lock lock(mutex_);
                waiting_changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                fd = waiting_.front();
                waiting_.pop_front();
            }
            serve(fd);
        }
    }

    void serve(int fd) {
        connection c(fd, stopping_);
        const auto key = std::make_pair(c.peer(), c.peer_port());
        {
            const std::lock_guard lock(open_mutex_);
            open_[key] = &c;
        }
        bool keep = true;
        for (int n = 0; keep && n < requests_per_connection && c.next_request(); ++n)
            keep = http_.answer_one(c, n + 1 == requests_per_connection || stopping_);
        {
            const std::lock_guard lock(open_mutex_);
            open_.erase(key);
        }
        if (c.closing()) c.linger();
    }

    // The answer to req ends its connection (its body, if any, is not read).
    void close_after(const httplib::Request& req) {
        const std::lock_guard lock(open_mutex_);
        if (const auto it = open_.find({req.remote_addr, req.remote_port}); it != open_.end())
            it->second->close_after();
    }

    void set_up_http() {
        http_.set_keep_alive_max_count(requests_per_connection);
        http_.set_keep_alive_timeout(std::chrono::seconds(idle_time).count());
        http_.set_payload_max_length(most_key_file_bytes);
        http_.set_expect_100_continue_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                if (req.path == "/api/games" && too_long(req)) {
                    too_large(req, res);
                    return 413;
                }
                return 100;
            });
        http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return route(req, res);
        });
        http_.Post("/api/games",
                   [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& read) { submit(req, res, read); });
        http_.set_error_handler(httplib::Server::HandlerWithResponse(
            [this](const httplib::Request& req, httplib::Response& res) {
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                set_json(res, res.status, error_json(reason(res.status)));
                close_after(req);
                return httplib::Server::HandlerResponse::Handled;
            }));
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

    static bool too_long(const httplib::Request& req) {
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty()) return false;
        if (length == "0") return false;
        const auto n = whole_number(length, INT64_MAX / 10);
        return !n || static_cast<std::uint64_t>(*n) > most_key_file_bytes;
    }

    void too_large(const httplib::Request& req, httplib::Response& res) {
        set_json(res, 413,
                 error_json("the key file is larger than " + std::to_string(most_key_file_bytes) +
                            " bytes"));
        close_after(req);
    }

    using result = httplib::Server::HandlerResponse;

    bool allowed(const std::string& origin) const {
        const auto o = normal_origin(origin);
        return o && std::find(config_.allowed_origins.begin(), config_.allowed_origins.end(), *o) !=
                        config_.allowed_origins.end();
    }

    // Whether a page of origin is the hall's own: its host and port are
    // those the request was sent to (the scheme may differ behind a proxy).
    static bool same_origin(const std::string& origin, const std::string& host) {
        const auto o = normal_origin(origin);
        if (!o || host.empty()) return false;
        return o->substr(o->find("//") + 2) == lower(host);
    }

    void reply(httplib::Response& res, const answer& a) {
        if (a.type == "application/json") {
            set_json(res, a.status, a.body);
        } else {
            res.status = a.status;
            res.set_header("Cache-Control", "no-cache");
            res.set_content(a.body, a.type);
        }
        if (a.retry_after > 0) res.set_header("Retry-After", std::to_string(a.retry_after));
        if (a.created > 0) res.set_header("Location", "/api/games/" + std::to_string(a.created));
    }

    result refuse(const httplib::Request& req, httplib::Response& res, int status,
                  const std::string& message) {
        set_json(res, status, error_json(message));
        if (brings_body(req)) close_after(req);
        return result::Handled;
    }

    result not_allowed(const httplib::Request& req, httplib::Response& res, const char* allow) {
        res.set_header("Allow", allow);
        return refuse(req, res, 405, req.method + " is not allowed here (" + allow + ")");
    }

    result route(const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        if (req.path.rfind("/api/", 0) != 0) return serve_site(req, res);

        res.set_header("Vary", "Origin");
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty()) {
            if (allowed(origin)) {
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Access-Control-Expose-Headers", "Location, Retry-After");
            } else if (!same_origin(origin, req.get_header_value("Host"))) {
                return refuse(req, res, 403,
                              "pages of " + origin.substr(0, 100) + " may not use this hall");
            }
        }
        const std::string client =
            client_address(req.remote_addr, forwarded_for(req), config_.trusted_proxies);
        const std::string key = rate_key(client);
        const bool preflight = req.method == "OPTIONS";
        if (!preflight)
            if (const int wait = requests_.take(key)) return too_many(req, res, wait);

        const bool get = req.method == "GET" || req.method == "HEAD";
        if (req.path == "/api/games") {
            if (preflight) return preflighted(res, "POST, OPTIONS");
            if (req.method != "POST") return not_allowed(req, res, "POST, OPTIONS");
            if (const int wait = submissions_.take(key)) return too_many(req, res, wait);
            const std::string encoding = lower(req.get_header_value("Content-Encoding"));
            if (!encoding.empty() && encoding != "identity")
                return refuse(req, res, 415,
                              "the key file must be sent as it is, without Content-Encoding");
            if (too_long(req)) {
                too_large(req, res);
                return result::Handled;
            }
            if (!chunked(req) && !req.has_header("Content-Length")) {
                reply(res, service_.submit("", req.get_param_value("name")));
                return result::Handled;
            }
            return result::Unhandled;  // the body is read by submit
        }
        if (req.path == "/api/best") {
            if (preflight) return preflighted(res, "GET, HEAD, OPTIONS");
            if (!get) return not_allowed(req, res, "GET, HEAD, OPTIONS");
            std::optional<std::string> limit;
            if (req.has_param("limit")) limit = req.get_param_value("limit");
            reply(res, service_.best(limit));
            return result::Handled;
        }
        constexpr std::string_view games = "/api/games/";
        if (req.path.rfind(games, 0) == 0) {
            std::string_view id = std::string_view(req.path).substr(games.size());
            const bool keys = id.size() > 5 && id.substr(id.size() - 5) == ".keys";
            if (keys) id.remove_suffix(5);
            if (!id.empty() &&
                std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                if (preflight) return preflighted(res, "GET, HEAD, OPTIONS");
                if (!get) return not_allowed(req, res, "GET, HEAD, OPTIONS");
                reply(res, keys ? service_.keys(id) : service_.game(id));
                return result::Handled;
            }
        }
        return refuse(req, res, 404, "no such part of the API");
    }

    result too_many(const httplib::Request& req, httplib::Response& res, int wait) {
        res.set_header("Retry-After", std::to_string(wait));
        return refuse(req, res, 429,
                      "too many requests; try again in " + std::to_string(wait) + " s");
    }

    result preflighted(httplib::Response& res, const char* methods) {
        res.status = 204;
        res.set_header("Allow", methods);
        res.set_header("Access-Control-Allow-Methods", methods);
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
        return result::Handled;
    }

    void submit(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& read) {
        std::string body;
        bool large = false;
        const bool whole = read([&](const char* data, std::size_t n) {
            if (body.size() + n > most_key_file_bytes) {
                large = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
        if (large) return too_large(req, res);
        if (!whole) {
            set_json(res, 400, error_json("the key file did not arrive whole"));
            close_after(req);
            return;
        }
        reply(res, service_.submit(body, req.get_param_value("name")));
    }

    result serve_site(const httplib::Request& req, httplib::Response& res) {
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
            res.set_header("Location", url_path(m->location));
            return result::Handled;
        }
        res.status = 404;
        res.set_content("Not found\n", "text/plain; charset=utf-8");
        return result::Handled;
    }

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

http_server::http_server(service& s, server_config config)
    : impl_(std::make_unique<impl>(s, std::move(config))) {}

http_server::~http_server() = default;

std::string http_server::url() const {
    return impl_->url();
}

void http_server::run() {
    impl_->run();
}

void http_server::stop() {
    impl_->stop();
}

}  // namespace pelmak::hall
