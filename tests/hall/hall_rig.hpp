// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the hall's tests share: the pelmak-hall program started as a child on
// a free port of 127.0.0.1 (it names the port on standard error), requests
// to it through cpp-httplib's client or as raw bytes on a socket, and the
// demos' key files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"

extern char** environ;

namespace pelmak::hall_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string demo(const std::string& name) {
    return slurp(fs::path(PELMAK_DEMOS) / (name + ".keys"));
}

// How a run of the program ended, and what it wrote to standard error.
struct outcome {
    int status = -1;
    std::string out, err;
};

inline pid_t spawn(const std::vector<std::string>& args, const fs::path& err,
                   const std::vector<std::string>& env = {}, const fs::path& out = "/dev/null") {
    std::vector<std::string> argv_s = {PELMAK_HALL_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = env;
    for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int status_of(int ws) {
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Runs the program to its end (bounded: killed after a minute).
inline outcome run_hall(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    const fs::path err = scratch_dir() / "run.err", out = scratch_dir() / "run.out";
    outcome o;
    const pid_t pid = spawn(args, err, env, out);
    if (pid < 0) return o;
    int ws = 0;
    for (int i = 0; i < 6000 && ::waitpid(pid, &ws, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (::waitpid(pid, &ws, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &ws, 0);
    }
    o.status = status_of(ws);
    o.err = slurp(err);
    o.out = slurp(out);
    return o;
}

// A pelmak-hall serving on a free port of 127.0.0.1 for the length of a
// test; stopped by SIGTERM at the end (or killed by kill()).
class hall_process {
  public:
    hall_process(const fs::path& dir, std::vector<std::string> args,
                 std::vector<std::string> env = {})
        : err_(dir / ("hall-" + std::to_string(++count_) + ".err")) {
        args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
        pid_ = spawn(args, err_, env);
        if (pid_ < 0) throw std::runtime_error("cannot start " PELMAK_HALL_BINARY);
        // Waits for the line that names the port (or for the program to end).
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string text = slurp(err_);
            const auto at = text.find("serving http://127.0.0.1:");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                port_ = std::atoi(text.c_str() + at + 25);
                return;
            }
            int ws = 0;
            if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("pelmak-hall ended with status " +
                                         std::to_string(status_of(ws)) + ": " + text);
            }
            std::this_thread::sleep_for(5ms);
        }
        kill();
        throw std::runtime_error("pelmak-hall did not start within a minute");
    }
    ~hall_process() {
        if (pid_ > 0) stop();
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

    // SIGTERM, and its exit status (bounded: SIGKILL after a minute).
    int stop() { return end(SIGTERM); }
    // kill -9.
    int kill() { return end(SIGKILL); }

  private:
    int end(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        int ws = 0;
        for (int i = 0; i < 6000 && ::waitpid(pid_, &ws, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (::waitpid(pid_, &ws, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &ws, 0);
        }
        pid_ = -1;
        return status_of(ws);
    }

    static inline int count_ = 0;
    fs::path err_;
    pid_t pid_ = -1;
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
