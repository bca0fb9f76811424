// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A PostgreSQL server of a test's own: a new cluster in a temporary folder,
// listening on a Unix socket in that folder only (no TCP at all), started
// by pg_ctl and stopped by its PID, the folder removed at the end. As root
// the server runs as the postgres user (runuser), as it refuses root.
#pragma once

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelmak::hall_test {

class private_postgres {
  public:
    // The folder of Debian's server programs (initdb, pg_ctl, postgres), if
    // they are installed.
    static std::optional<std::filesystem::path> programs() {
        namespace fs = std::filesystem;
        std::error_code e;
        std::optional<fs::path> found;
        for (const auto& v : fs::directory_iterator("/usr/lib/postgresql", e)) {
            const fs::path bin = v.path() / "bin";
            if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") &&
                fs::exists(bin / "postgres") && (!found || bin > *found))
                found = bin;
        }
        return found;
    }

    private_postgres() {
        const auto bin = programs();
        if (!bin) throw std::runtime_error("no PostgreSQL server programs");
        bin_ = *bin;
        char name[] = "/tmp/pelmak-pg-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("cannot make a temporary folder");
        dir_ = name;
        if (::geteuid() == 0) {
            const passwd* pg = ::getpwnam("postgres");
            if (!pg) throw std::runtime_error("running as root, and there is no postgres user");
            if (::chown(name, pg->pw_uid, pg->pw_gid) != 0)
                throw std::runtime_error("cannot give the folder to postgres");
            as_postgres_ = true;
        }
        run({(bin_ / "initdb").string(), "-D", data(), "-U", "pelmak", "--auth=trust", "-E", "UTF8",
             "--no-locale", "--no-sync"},
            "initdb");
        start();
    }

    ~private_postgres() {
        stop();
        std::error_code e;
        std::filesystem::remove_all(dir_, e);
    }

    // Starts the server (again, on the same data).
    void start() {
        run({(bin_ / "pg_ctl").string(), "-D", data(), "-l", (dir_ / "server.log").string(), "-w",
             "-t", "60", "-o", "-k " + dir_.string() + " -c listen_addresses= -p 5432", "start"},
            "pg_ctl start");
        std::ifstream pid_file(dir_ / "data" / "postmaster.pid");
        pid_file >> pid_;
        if (pid_ <= 0) throw std::runtime_error("no PID of the PostgreSQL server");
    }

    // Stops it: a fast shutdown by its PID, and waits for it to be gone.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGINT);
        for (int i = 0; i < 3000 && alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (alive()) ::kill(pid_, SIGKILL);
        for (int i = 0; i < 3000 && alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid_ = -1;
    }
    private_postgres(const private_postgres&) = delete;
    private_postgres& operator=(const private_postgres&) = delete;

    // The --db of a database on this server.
    std::string uri(const std::string& database = "postgres") const {
        return "postgresql:///" + database + "?host=" + dir_.string() + "&port=5432&user=pelmak";
    }

    // Makes a new database; throws when it cannot.
    void create(const std::string& database) const {
        sql("postgres", "CREATE DATABASE " + database);
    }

    // Runs one statement on a database.
    void sql(const std::string& database, const std::string& statement) const {
        const std::string conninfo =
            "host=" + dir_.string() + " port=5432 user=pelmak dbname=" + database;
        PGconn* c = PQconnectdb(conninfo.c_str());
        PGresult* r = PQexec(c, statement.c_str());
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        const std::string error = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error(statement + ": " + error);
    }

  private:
    std::string data() const { return (dir_ / "data").string(); }

    // Whether the server's process is still there (a zombie is gone).
    bool alive() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string pid, comm, state;
        if (!(stat >> pid >> comm >> state)) return ::kill(pid_, 0) == 0;
        return state != "Z" && state != "X";
    }

    void run(std::vector<std::string> args, const char* what) const {
        if (as_postgres_) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
        const std::string log = (dir_ / "setup.log").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (std::freopen(log.c_str(), "a", stdout) && std::freopen(log.c_str(), "a", stderr)) {
                std::vector<char*> argv;
                for (auto& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
            }
            ::_exit(127);
        }
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            throw std::runtime_error(std::string(what) + " failed: " + text);
        }
    }

    std::filesystem::path bin_, dir_;
    bool as_postgres_ = false;
    pid_t pid_ = -1;
};

}  // namespace pelmak::hall_test
