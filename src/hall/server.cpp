// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/server.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "hall/server_impl.hpp"

namespace pelmak::hall {

// Listens on a socket and serves its connections with a fixed set of threads. The thread that
// calls run accepts them and queues each in waiting_, from which a worker takes one and keeps it
// until it is done. mutex_ guards that queue and open_mutex_ the table of connections being
// served, through which a handler can ask for its own to be closed. stop ends the accept loop
// through stopping_ and a pipe, and run returns once the workers are joined.
http_server::impl::impl(service& s, server_config config)
    : service_(s),
      config_(std::move(config)),
      submissions_(config_.submissions_per_minute,
                   std::max(3.0, config_.submissions_per_minute / 3)),
      requests_(config_.submissions_per_minute * 20,
                std::max(60.0, config_.submissions_per_minute * 2)) {
    if (config_.site) files_.emplace(*config_.site);
    set_up_http();
    // Listening starts in the constructor, so a bad address throws before run, and url() is right
    // from the start.
    listen();
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw listen_error(std::string("cannot make a pipe: ") + std::strerror(errno));
}

// Only descriptors are closed here; the threads belong to run, which must have returned.
http_server::impl::~impl() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (const int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void http_server::impl::stop() {
    stopping_ = true;
    const char byte = 1;
    // The byte wakes the poll in accept_loop at once. It is never read, so the pipe stays
    // readable, and as the pipe does not block, a repeated stop cannot hang here.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    waiting_changed_.notify_all();
}

void http_server::impl::run() {
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, config_.connections); ++i)
        workers.emplace_back([this] { work(); });
    accept_loop();
    {
        // stop sets stopping_ without this mutex, so a worker may have tested it just before and
        // missed that wake-up. Taking the mutex and then notifying again reaches such a worker.
        const std::lock_guard lock(mutex_);
        // Connections no worker has taken yet are closed without an answer.
        for (const int fd : waiting_) ::close(fd);
        waiting_.clear();
    }
    waiting_changed_.notify_all();
    for (auto& w : workers) w.join();
}

// Tries each address the host resolves to and keeps the first that can be bound. If none can, the
// error tells the last one's problem.
void http_server::impl::listen() {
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
        // Lets the hall restart on its port while connections of an earlier run are still in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 512) == 0) {
            listen_fd_ = fd;
            break;
        }
        // Saved at once, as later calls may change errno.
        const int e = errno;
        problem = e == EADDRINUSE      ? "the address is in use (is another server there?)"
                  : e == EADDRNOTAVAIL ? "not an address of this machine"
                  : e == EACCES        ? "permission denied (a port below 1024 needs privileges)"
                                       : std::strerror(e);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (listen_fd_ < 0) throw listen_error(named + ": " + problem);
    // The socket is asked for its address because port 0 makes the system choose one, and the URL
    // must show the port really in use.
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &length);
    int port = 0;
    const std::string host = numeric(reinterpret_cast<sockaddr*>(&a), length, port);
    // An IPv6 address goes in brackets, or its colons would run into the port's.
    url_ = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + "/";
}

std::string http_server::impl::shown_address() const {
    const bool v6 = config_.host.find(':') != std::string::npos;
    return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + config_.port;
}

void http_server::impl::accept_loop() {
    while (!stopping_) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Wakes for a connection, for the byte from stop, or after a second, when stopping_ is
        // looked at again.
        const int r = ::poll(p, 2, 1000);
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "pelmak-hall: waiting for connections: %s\n",
                         std::strerror(errno));
            // Keeps a lasting poll error from spinning the loop and flooding standard error.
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
        // Small answers go out at once instead of waiting to be joined with later data.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::unique_lock lock(mutex_);
        // As many may wait as there are workers: with connections at 8, 8 are served, 8 wait and
        // the next is turned away.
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

// Runs on the accepting thread, so the send must not wait for the client. MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE.
void http_server::impl::turn_away(int fd) {
    static constexpr char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Type: "
        "application/json\r\nContent-Length: 44\r\nConnection: close\r\n\r\n"
        "{\"error\":\"the hall is busy; try again soon\"}";
    // Ties the Content-Length written above to the text: changing one without the other does not
    // compile.
    static_assert(sizeof("{\"error\":\"the hall is busy; try again soon\"}") - 1 == 44);
    [[maybe_unused]] const ssize_t n =
        ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void http_server::impl::work() {
    for (;;) {
        int fd = -1;
        {
            std::unique_lock lock(mutex_);
            waiting_changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            // Reached with an empty queue only when stopping.
            if (waiting_.empty()) return;
            fd = waiting_.front();
            waiting_.pop_front();
        }
        serve(fd);
    }
}

void http_server::impl::serve(int fd) {
    connection c(fd, stopping_);
    // The same address and port that close_after looks up from a request, so both must be written
    // alike.
    const auto key = std::make_pair(c.peer(), c.peer_port());
    {
        const std::lock_guard lock(open_mutex_);
        open_[key] = &c;
    }
    bool keep = true;
    // The last request the connection may have, or one begun while stopping, is passed to
    // answer_one as such.
    for (int n = 0; keep && n < requests_per_connection && c.next_request(); ++n)
        keep = http_.answer_one(c, n + 1 == requests_per_connection || stopping_);
    {
        const std::lock_guard lock(open_mutex_);
        // The table holds a plain pointer to c, so the entry must go before c does.
        open_.erase(key);
    }
    if (c.closing()) c.linger();
}

void http_server::impl::close_after(const httplib::Request& req) {
    // The lock is held through the call, so serve cannot remove and destroy the connection
    // meanwhile. A request whose connection is not in the table changes nothing.
    const std::lock_guard lock(open_mutex_);
    if (const auto it = open_.find({req.remote_addr, req.remote_port}); it != open_.end())
        it->second->close_after();
}

http_server::http_server(service& s, server_config config)
    : impl_(std::make_unique<impl>(s, std::move(config))) {}

// Defined here because destroying the unique_ptr needs the complete impl.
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
