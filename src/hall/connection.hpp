// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall's connections: one client's socket as cpp-httplib reads and
// writes it, buffered and bounded per request in time and bytes, and the
// bounds of every connection.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "hall/replay.hpp"

namespace pelmak::hall {

using clock = std::chrono::steady_clock;

// The bounds of every connection. A request is its head (the request line
// and the headers) and its body: all of it must arrive within request_time,
// no read may wait longer than read_wait, and it may bring at most
// request_bytes (a whole key file in chunks, and its head).
inline constexpr std::size_t request_bytes = most_key_file_bytes + (std::size_t{256} << 10);
inline constexpr auto request_time = std::chrono::seconds(30);
inline constexpr auto read_wait = std::chrono::seconds(10);
inline constexpr auto write_wait = std::chrono::seconds(10);
inline constexpr auto idle_time = std::chrono::seconds(5);  // between two requests
inline constexpr int requests_per_connection = 100;
// A connection closed while its client may still be sending: what arrives
// meanwhile is read and dropped, for so long and so much, so that the answer
// is not lost to a reset.
inline constexpr auto linger_time = std::chrono::seconds(2);
inline constexpr std::size_t linger_bytes = std::size_t{4} << 20;

// The numeric address of sa, normal, and its port in port (-1 and an empty
// string when it has none).
std::string numeric(const sockaddr* sa, socklen_t length, int& port);

// One client's connection, as cpp-httplib reads and writes it: buffered,
// and bounded per request in time and bytes.
class connection final : public httplib::Stream {
  public:
    connection(int fd, const std::atomic<bool>& stopping);
    ~connection() override;
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    const std::string& peer() const { return peer_; }
    int peer_port() const { return peer_port_; }

    // Waits for the next request to begin; false when the connection stays
    // idle too long, or the server stops.
    bool next_request();

    // The answer being written ends the connection.
    void close_after() { close_after_ = true; }
    bool closing() const { return close_after_ || failed_; }

    // Closes the sending side, reads what the client still sends for a
    // moment, then closes.
    void linger();

    bool is_readable() const override;
    bool is_writable() const override;

    ssize_t read(char* ptr, size_t size) override;

    ssize_t write(const char* ptr, size_t size) override;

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
    clock::time_point read_deadline() const;
    ssize_t fail();
    bool fill();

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

}  // namespace pelmak::hall
