// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A piece of a test run in a child process of its own, within bounds of time
// and memory: a call that would hang or grow without end fails the test
// instead of stopping it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pelmak {

// Whether the build's sanitizers reserve more address space than any limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_space_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_space_limited = false;
#else
inline constexpr bool address_space_limited = true;
#endif
#else
inline constexpr bool address_space_limited = true;
#endif

// Runs body in a forked child with at most memory bytes of address space (no
// limit in a sanitized build) and returns what it returned; none when it ran
// past the deadline (then it is killed) or did not end by returning (a crash,
// an abort for want of memory).
inline std::optional<std::string> in_bounded_child(const std::function<std::string()>& body,
                                                   std::chrono::milliseconds deadline,
                                                   rlim_t memory = rlim_t{512} << 20) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(out[0]);
        if (address_space_limited) {
            const rlimit as{memory, memory};
            ::setrlimit(RLIMIT_AS, &as);
        }
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const std::string result = body();
        std::size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = ::write(out[1], result.data() + done, result.size() - done);
            if (n <= 0) ::_exit(1);
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    const auto until = std::chrono::steady_clock::now() + deadline;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0) continue;
        if (ready == 0) break;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        result.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

}  // namespace pelmak
