// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the hall's tests share: the pelmak-hall program started as a child on
// a free port of 127.0.0.1 (it names the port on standard error), requests
// to it through cpp-httplib's client or as raw bytes on a socket, and the
// demos' key files.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/files.hpp"

namespace pelmak::hall_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string demo(const std::string& name) {
    return slurp(fs::path(PELMAK_DEMOS) / (name + ".keys"));
}

// The command line of pelmak-hall with these arguments.
inline std::vector<std::string> hall_command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PELMAK_HALL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Runs the program to its end (bounded: killed after a minute, status -1).
inline outcome run_hall(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    return run_child(hall_command(args), scratch_dir() / "run.out", scratch_dir() / "run.err",
                     child_setup().with(env), 60s);
}

// A pelmak-hall serving on a free port of 127.0.0.1 for the length of a
// test; stopped by SIGTERM at the end (or killed by kill()).
class hall_process {
  public:
    hall_process(const fs::path& dir, std::vector<std::string> args,
                 std::vector<std::string> env = {})
        : err_(dir / ("hall-" + std::to_string(++count_) + ".err")) {
        args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
        process_.emplace(hall_command(args), "/dev/null", err_, child_setup().with(env));
        if (process_->pid() < 0) throw std::runtime_error("cannot start " PELMAK_HALL_BINARY);
        // Waits for the line that names the port (or for the program to end).
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string text = slurp(err_);
            const auto at = text.find("serving http://127.0.0.1:");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                port_ = std::atoi(text.c_str() + at + 25);
                return;
            }
            if (process_->ended()) {
                const int status = process_->wait().status;
                process_.reset();
                throw std::runtime_error("pelmak-hall ended with status " + std::to_string(status) +
                                         ": " + text);
            }
            std::this_thread::sleep_for(5ms);
        }
        kill();
        throw std::runtime_error("pelmak-hall did not start within a minute");
    }
    ~hall_process() {
        if (process_) stop();
    }
    hall_process(const hall_process&) = delete;
    hall_process& operator=(const hall_process&) = delete;

    int port() const { return port_; }
    std::string err() const { return slurp(err_); }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(10s);
        c.set_read_timeout(60s);
        c.set_write_timeout(30s);
        return c;
    }

    // SIGTERM, and its exit status (bounded: killed after a minute, -1).
    int stop() { return end(SIGTERM); }
    // kill -9.
    int kill() { return end(SIGKILL); }

  private:
    int end(int signal) {
        if (!process_) return -1;
        const int status = process_->stop(signal, 60s).status;
        process_.reset();
        return status;
    }

    static inline int count_ = 0;
    fs::path err_;
    std::optional<child> process_;
    int port_ = 0;
};

// Sends bytes on a new connection to 127.0.0.1:port and reads what comes
// back until the server closes it or nothing comes for the given time.
inline std::string raw(int port, const std::string& bytes, std::chrono::milliseconds quiet = 10s) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return got;
    }
    std::size_t sent = 0;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        if (p.revents & POLLIN) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                sent = bytes.size();  // the server stopped reading
            else
                sent += static_cast<std::size_t>(n);
        } else {
            break;
        }
    }
    ::close(fd);
    return got;
}

// The status of the first answer in raw bytes, or 0.
inline int raw_status(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(answer.c_str() + 9);
}

}  // namespace pelmak::hall_test
