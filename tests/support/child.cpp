// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "support/child.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

// Starts a program with fork and execve and gathers how it ended and what it wrote. The
// constructor builds the argument and environment arrays, forks, and sets up descriptors, limits
// and user in the child; a thread in the parent may feed its standard input. The waiting calls all
// end in finish(), which joins that thread and reads the output files. Once wait_status_ is set
// the process has been reaped, and its pid is neither signalled nor waited for again.
extern char** environ;

namespace pelmak {
namespace {

namespace fs = std::filesystem;

std::string whole_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string name_of(const std::string& var) {
    return var.substr(0, var.find('='));
}

// The test's environment as setup changes it.
std::vector<std::string> environment(const child_setup& setup) {
    const auto left_out = [&](const std::string& var) {
        const std::string name = name_of(var);
        for (const auto& u : setup.unset) {
            // With "LC_*", LC_ALL is left out; with "LC_", only a variable of exactly that name.
            if (!u.empty() && u.back() == '*' ? name.rfind(u.substr(0, u.size() - 1), 0) == 0
                                              : name == u)
                return true;
        }
        // Inherited values of names in setup.env go too, so no name occurs twice; a name in both
        // unset and env ends up set.
        for (const auto& e : setup.env)
            if (name_of(e) == name) return true;
        return false;
    };
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
        if (!left_out(*e)) vars.emplace_back(*e);
    vars.insert(vars.end(), setup.env.begin(), setup.env.end());
    return vars;
}

// The pointers lead into the strings' own buffers, so the strings must stay alive and unchanged
// until execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

constexpr auto poll_interval = std::chrono::milliseconds(10);

}  // namespace

child::child(std::vector<std::string> argv_s, fs::path out, fs::path err, const child_setup& setup)
    : out_(std::move(out)), err_(std::move(err)) {
    std::vector<std::string> env_s = environment(setup);
    const std::vector<char*> argv = pointers(argv_s), env = pointers(env_s);
    const bool own_output = setup.output.empty() && !setup.output_closed;
    std::error_code ignored;
    // Otherwise finish() would read an earlier run's output as this one's.
    if (!own_output && fs::is_regular_file(out_, ignored)) fs::remove(out_, ignored);
    int feed[2] = {-1, -1};
    if (setup.feed && ::pipe(feed) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec.
        const int in = setup.feed ? feed[0] : ::open(setup.input.c_str(), O_RDONLY);
        ::dup2(in, 0);
        if (own_output)
            ::dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        else if (!setup.output_closed)
            ::dup2(::open(setup.output.c_str(), O_WRONLY), 1);
        ::dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        // This includes the child's copy of the feed pipe's write end, which would keep it from
        // ever seeing the end of its input.
        for (int fd = 3; fd < 64; ++fd) ::close(fd);
        // Closed only now: an earlier close would let the next open take descriptor 1.
        if (setup.output_closed) ::close(1);
        for (const int fd : setup.closed) ::close(fd);
        const rlimit no_core{0, 0}, as{setup.address_space, setup.address_space},
            fsize{setup.file_size, setup.file_size};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_AS, &as);
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        // Set after the output files are opened, so it does not affect their permissions.
        if (setup.umask) ::umask(*setup.umask);
        if (setup.unprivileged && ::geteuid() == 0) {
            constexpr id_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(126);
        }
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    if (setup.feed) {
        ::close(feed[0]);
        if (pid_ < 0) {
            ::close(feed[1]);
            return;
        }
        // The thread holds its own copy of the function, since setup may be gone before it
        // finishes.
        feeder_ = std::thread([f = setup.feed, fd = feed[1]] {
            f(fd);
            ::close(fd);
        });
    }
}

child::~child() {
    if (pid_ > 0 && !ended()) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (feeder_.joinable()) feeder_.join();
}

bool child::ended() {
    // A failed start counts as ended, so wait_within() does not wait out its limit.
    if (pid_ <= 0 || wait_status_) return true;
    int ws = 0;
    if (::waitpid(pid_, &ws, WNOHANG) != pid_) return false;
    wait_status_ = ws;
    return true;
}

void child::signal(int number) {
    // An unreaped child keeps its pid, so the signal cannot reach another process.
    if (pid_ > 0 && !ended()) ::kill(pid_, number);
}

outcome child::wait() {
    if (pid_ > 0 && !wait_status_) {
        int ws = 0;
        if (::waitpid(pid_, &ws, 0) == pid_) wait_status_ = ws;
    }
    return finish();
}

outcome child::wait_within(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(poll_interval);
    // Asked once more, so that an end during the last sleep keeps its real status.
    if (!ended()) {
        ::kill(pid_, SIGKILL);
        hung_ = true;
    }
    return wait();
}

outcome child::stop(int number, std::chrono::milliseconds limit) {
    signal(number);
    return wait_within(limit);
}

outcome child::finish() {
    if (feeder_.joinable()) feeder_.join();
    outcome o;
    if (wait_status_ && !hung_) {
        const int ws = *wait_status_;
        o.signalled = WIFSIGNALED(ws);
        // Exit status 3 gives 3; SIGKILL, signal 9, gives 137.
        o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    o.out = whole_file(out_);
    o.err = whole_file(err_);
    return o;
}

outcome run_child(std::vector<std::string> argv, const fs::path& out, const fs::path& err,
                  const child_setup& setup, std::optional<std::chrono::milliseconds> limit) {
    child c(std::move(argv), out, err, setup);
    return limit ? c.wait_within(*limit) : c.wait();
}

}  // namespace pelmak
