// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall's connections: the socket under cpp-httplib's Stream, read and
// written within the bounds of a request.
#include "hall/connection.hpp"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hall/addresses.hpp"

namespace pelmak::hall {
namespace {

// Wraps one client socket in buffered reads and complete writes, which wait in poll up to a
// deadline. next_request must come before the first read of each request: it sets the deadline and
// byte budget that fill checks, and with the initial budget of zero a read fails. read serves
// buffer_ from pos_ to end_ and calls fill only when that is empty, so bytes of a following
// request stay there for the next round. failed_ is never cleared once set, and it or close_after_
// makes closing() true.
int milliseconds_until(clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
}

// Waits until fd is ready for events or the time is up.
bool wait_for(int fd, short events, clock::time_point until) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, milliseconds_until(until));
        // A signal restarts the wait with only the time that is left, as the timeout is computed
        // anew from until.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        return true;
    }
}

}  // namespace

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

// Takes over fd, which the destructor closes; stopping is kept by reference and must outlive the
// connection. When an address cannot be had, its string stays empty and its port -1.
connection::connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        peer_ = numeric(reinterpret_cast<sockaddr*>(&a), length, peer_port_);
    // getpeername has overwritten length with the size of the peer's address, so it is set back to
    // the full buffer.
    length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        local_ = numeric(reinterpret_cast<sockaddr*>(&a), length, local_port_);
}

connection::~connection() {
    ::close(fd_);
}

bool connection::next_request() {
    close_after_ = false;
    // Bytes left over from the last read already begin the next request, so there is nothing to
    // wait for.
    if (pos_ == end_) {
        const auto until = clock::now() + idle_time;
        for (;;) {
            if (stopping_) return false;
            // Waits in steps of 100 ms, so that a stop is noticed soon and not only after
            // idle_time.
            const auto step = std::min(until, clock::now() + std::chrono::milliseconds(100));
            if (wait_for(fd_, POLLIN, step)) break;
            if (clock::now() >= until) return false;
        }
    }
    deadline_ = clock::now() + request_time;
    budget_ = request_bytes;
    return true;
}

void connection::linger() {
    ::shutdown(fd_, SHUT_WR);
    const auto until = clock::now() + linger_time;
    std::size_t dropped = 0;
    while (dropped < linger_bytes && wait_for(fd_, POLLIN, until)) {
        // buffer_ is mere scratch space here and pos_ and end_ do not follow it, so no read may
        // come after linger.
        const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        dropped += static_cast<std::size_t>(n);
    }
}

bool connection::is_readable() const {
    return pos_ < end_ || wait_for(fd_, POLLIN, read_deadline());
}

bool connection::is_writable() const {
    return wait_for(fd_, POLLOUT, clock::now() + write_wait);
}

ssize_t connection::read(char* ptr, size_t size) {
    // An orderly end of the stream gives 0; a timeout, a spent budget or a socket error gives -1.
    if (pos_ == end_ && !fill()) return failed_ ? -1 : 0;
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t connection::write(const char* ptr, size_t size) {
    // A request the reader could not make sense of (or whose body it
    // did not take) leaves the connection at no known place.
    const std::string_view head(ptr, std::min<std::size_t>(size, 13));
    if (head == "HTTP/1.1 400 " || head == "HTTP/1.1 413 " || head == "HTTP/1.1 414 ")
        close_after_ = true;
    // One deadline covers the whole write, however many sends it takes; MSG_DONTWAIT keeps a send
    // from blocking past it.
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

clock::time_point connection::read_deadline() const {
    // With 4 s of the request left a read waits 4 s, not the 10 s of read_wait.
    return std::min(deadline_, clock::now() + read_wait);
}

ssize_t connection::fail() {
    failed_ = true;
    return -1;
}

bool connection::fill() {
    // A spent budget must be caught here: a recv of zero bytes would return 0 and pass for the
    // client's orderly end.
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

}  // namespace pelmak::hall
