// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A program run as a child process, as the tests and the benchmarks start
// pelmak and pelmak-hall: its arguments, environment, standard descriptors
// and limits, and how it ended, with what it wrote to standard output and
// error.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmak {

// How a run ended.
struct outcome {
    // The exit status, or 128 + the number of the signal that ended it; -1
    // when it could not be started, or was killed for not ending in time.
    int status = -1;
    bool signalled = false;  // ended by a signal (status is then 128 + its number)
    std::string out, err;
};

// How the child is started: what its standard input and output are, which
// of its standard descriptors are closed, its limits, umask, user and
// environment.
struct child_setup {
    std::string input = "/dev/null";
    // Writes the standard input into a pipe, as long as the program reads it.
    std::function<void(int fd)> feed;
    std::vector<int> closed;
    rlim_t address_space = RLIM_INFINITY;  // ulimit -v, in bytes
    rlim_t file_size = RLIM_INFINITY;      // ulimit -f, in bytes
    std::optional<mode_t> umask;           // none: the test's own
    // NAME=VALUE, set in the environment (in the place of NAME's value, if
    // it has one).
    std::vector<std::string> env;
    // Names left out of the environment; NAME* leaves out every name that
    // begins with NAME.
    std::vector<std::string> unset;
    // Standard output into this file as it is (a device such as /dev/full),
    // not into the child's file for it.
    std::string output;
    bool output_closed = false;  // standard output closed
    // Run as nobody when the test runs as root, so that permissions hold.
    bool unprivileged = false;

    child_setup& fed(std::function<void(int)> f) { return feed = std::move(f), *this; }
    child_setup& closing(std::vector<int> fds) { return closed = std::move(fds), *this; }
    child_setup& memory(rlim_t bytes) { return address_space = bytes, *this; }
    child_setup& file_limit(rlim_t bytes) { return file_size = bytes, *this; }
    child_setup& masking(mode_t mask) { return umask = mask, *this; }
    child_setup& with(std::vector<std::string> vars) { return env = std::move(vars), *this; }
    child_setup& without(std::vector<std::string> names) { return unset = std::move(names), *this; }
    child_setup& output_to(std::string file) { return output = std::move(file), *this; }
    child_setup& output_shut() { return output_closed = true, *this; }
    child_setup& as_user() { return unprivileged = true, *this; }
};

// A child process: started by the constructor, waited for by wait(), and
// killed (SIGKILL) and waited for on destruction if it is still running.
class child {
  public:
    // Runs argv (argv[0] the program's path) with its standard output into
    // out and its standard error into err, both made anew (out is /dev/null
    // or any other file; it is removed first where the output goes
    // elsewhere). pid() is -1 when it could not be started.
    child(std::vector<std::string> argv, std::filesystem::path out, std::filesystem::path err,
          const child_setup& setup = {});
    ~child();
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    pid_t pid() const { return pid_; }

    // Whether it has ended (then it is waited for, and wait() returns at once).
    bool ended();
    // Sends it a signal, if it is still running.
    void signal(int number);
    // Waits for its end; the outcome with what it wrote.
    outcome wait();
    // The same, killed if it has not ended within limit (a hang): then the
    // status is -1.
    outcome wait_within(std::chrono::milliseconds limit);
    // Sends it a signal and waits for its end, killed after limit.
    outcome stop(int number, std::chrono::milliseconds limit);

  private:
    outcome finish();

    pid_t pid_ = -1;
    std::optional<int> wait_status_;  // once waited for
    bool hung_ = false;
    std::filesystem::path out_, err_;
    std::thread feeder_;
};

// Runs argv to its end, as child does (killed after limit, if one is given);
// standard output and error in out and err.
outcome run_child(std::vector<std::string> argv, const std::filesystem::path& out,
                  const std::filesystem::path& err, const child_setup& setup = {},
                  std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace pelmak
