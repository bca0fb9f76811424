// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// pelmak --submit FILE as a child process against a fake hall of fame on
// loopback: the hall settings.ini names, the key file sent byte for byte, the
// answer's line, a status for each way it can fail, https:// with the
// system's certificates only, and nothing sent by any other run.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "app/exit_status.hpp"
#include "fake_hall.hpp"
#include "support/child.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

namespace fs = std::filesystem;

// The tests run the built program as a child process and compare its exit status, standard output
// and standard error with exact text. Most of them write settings.ini and a key file into the
// scratch folder, run a fake hall on a thread of the test process, and then read the requests that
// hall has recorded. The child's environment comes from vars_ at the moment start is called, so a
// test changes vars_ and the settings before it starts the program. One child is held at a time.
class Submit : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        // The folders lie below the scratch folder, so the settings and state of whoever runs the
        // tests are neither read nor changed. DISPLAY is empty, which start turns into a variable
        // the child does not have.
        vars_ = {{"XDG_CONFIG_HOME", (dir() / "config").string()},
                 {"XDG_STATE_HOME", (dir() / "state").string()},
                 {"HOME", (dir() / "home").string()},
                 {"DISPLAY", ""}};
    }

    // settings.ini holds these lines.
    void settings(const std::string& text) {
        // create_directories accepts a folder that is already there, so a test can call this again
        // to name another hall for its next run.
        fs::create_directories(dir() / "config" / "pelmak");
        spit(dir() / "config" / "pelmak" / "settings.ini", text);
    }
    void hall_at(const std::string& url) { settings("volume = 20\nhall = " + url + "\n"); }
    // The path comes back as a string because it is used twice: as the argument, and inside the
    // message the program prints.
    std::string file(const std::string& name, const std::string& text) {
        spit(dir() / name, text);
        return (dir() / name).string();
    }

    // Starts pelmak with these arguments and the test's environment (vars_:
    // set, or with an empty value left out; no SSL_CERT_ variable).
    child& start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {PELMAK_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        child_setup setup;
        // Certificate variables of the surrounding environment would change what the https test
        // sees. That test puts SSL_CERT_FILE in vars_, so it relies on env winning over this
        // pattern.
        setup.unset = {"SSL_CERT_*"};
        for (const auto& [name, value] : vars_) {
            if (value.empty())
                setup.unset.push_back(name);
            else
                setup.env.push_back(name + "=" + value);
        }
        // The previous child is destroyed before the next one starts, as both write to the same
        // stdout and stderr files.
        child_.reset();
        child_.emplace(argv, dir() / "stdout", dir() / "stderr", setup);
        // The reference holds until the next call of start, which replaces the child.
        return *child_;
    }
    outcome pelmak(const std::vector<std::string>& args) { return start(args).wait(); }

    std::map<std::string, std::string> vars_;
    // Empty until the first start. A member rather than a local, so that a test can signal the
    // running program before it waits for it.
    std::optional<child> child_;
};

// A hall that takes every game: a new entry (201) under the name given, and
// the best with it in second place.
fake_hall::handler taking(int status = 201) {
    // The status is captured by value because the handler outlives this call. It looks at the
    // method alone and answers on any path, so the paths are for the tests to check.
    return [status](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") {
            res.status = status;
            res.set_content(entry_json("e42", 7, 1, 1234), "application/json");
        } else {
            // e42 is the entry the POST answer names; second of three here, it makes the program
            // print "place 2".
            res.set_content(best_json({"e1", "e42", "e3"}), "application/json");
        }
    };
}

// The comments, the blank line and the missing final newline carry no keys. A program that sent
// the parsed keys instead of the file's own bytes would lose them and fail the comparison.
const std::string a_game = "# a short game\n0 52\n\n40 48  # fire\n60 27\n60 32";

TEST_F(Submit, NoHallSetIsStatusFive) {
    const std::string keys = file("game.keys", a_game);
    const std::string ini = (dir() / "config" / "pelmak" / "settings.ini").string();
    const struct {
        std::optional<std::string> settings;  // none: no file
        std::string error;                    // after "pelmak: "
    } cases[] = {
        {std::nullopt, "no hall of fame is set: hall = URL in " + ini + " names one"},
        {"volume = 20\n", "no hall of fame is set: hall = URL in " + ini + " names one"},
        {"hall =\n", "no hall of fame is set: hall = URL in " + ini + " names one"},
        {"hall = hall.example\n",
         ini + ":1: hall is 'hall.example', expected nothing or an http:// or https:// address "
               "without a user, query or fragment; no hall of fame to send the game to"},
        {"hall = http://127.0.0.1:1/\nvolume = loud\n",
         ini + ":2: volume is 'loud', expected a whole number from 0 to 100; no hall of fame "
               "to send the game to"},
    };
    // The last case has a good hall line and a bad volume line: one bad line is enough for the run
    // to end without a hall.
    for (const auto& c : cases) {
        // Without this the case with no file would find the settings of an earlier run.
        fs::remove_all(dir() / "config");
        if (c.settings) settings(*c.settings);
        const outcome o = pelmak({"--submit", keys});
        EXPECT_EQ(o.status, exit_no_hall) << c.error;
        EXPECT_EQ(o.err, "pelmak: " + c.error + "\n");
        EXPECT_EQ(o.out, "");
    }
    // Empty values are taken out of the child's environment, so it has neither variable to build
    // the path of settings.ini from, and the message can name no file.
    vars_ = {{"DISPLAY", ""}, {"HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    const outcome homeless = pelmak({"--submit", keys});
    EXPECT_EQ(homeless.status, exit_no_hall);
    EXPECT_EQ(homeless.err,
              "pelmak: no hall of fame is set, and there is no settings file to set it in "
              "(neither XDG_CONFIG_HOME nor HOME is set)\n");
}

TEST_F(Submit, AKeyFileThatCannotBeSentIsStatusTwoAndNothingIsSent) {
    // The hall is up and takes games during all the failing cases, so an empty request list shows
    // that the program stopped by itself, not that it found nobody to send to.
    fake_hall hall(taking());
    hall_at(hall.url());
    // Exactly 1 MiB is taken; a byte more is not.
    std::string mib = "0 52\n60 27\n60 32\n";
    // Each pass adds exactly "line" bytes: the #, line - 2 times x, and the newline. From the 17
    // bytes of keys, 262 passes of 4000 leave 559 for the last one. A remainder of 1 would make
    // line - 2 wrap round, so a change to the keys or to 4000 has to keep it at 2 or more.
    while (mib.size() < (1u << 20)) {
        const std::size_t line = std::min<std::size_t>(4000, (1u << 20) - mib.size());
        mib += "#" + std::string(line - 2, 'x') + "\n";
    }
    ASSERT_EQ(mib.size(), 1u << 20);
    // A folder can be opened for reading but not read, so it reaches a different message from that
    // of the missing file.
    fs::create_directory(dir() / "folder.keys");
    const struct {
        std::string path;
        std::string error;  // after "pelmak: PATH"
    } cases[] = {
        {(dir() / "none.keys").string(), ": cannot open: No such file or directory"},
        {(dir() / "folder.keys").string(), ": cannot read: Is a directory"},
        {file("bad.keys", "0 52\n7\n"), ":2: expected two numbers, FRAMES CODE"},
        {file("back.keys", "5 52\n3 27\n"), ":2: FRAMES 3 goes back from 5"},
        {file("empty.keys", "# nothing yet\n\n"), ": holds no keys, so no game to send"},
        {file("large.keys", mib + "\n"), ": over 1 MiB, larger than a hall of fame takes"},
    };
    for (const auto& c : cases) {
        const outcome o = pelmak({"--submit", c.path});
        EXPECT_EQ(o.status, exit_usage) << c.error;
        EXPECT_EQ(o.err, "pelmak: " + c.path + c.error + "\n");
        EXPECT_EQ(o.out, "");
    }
    // Checked before the good file below is sent to the same hall.
    EXPECT_TRUE(hall.requests().empty());

    const outcome full = pelmak({"--submit", file("mib.keys", mib)});
    EXPECT_EQ(full.status, exit_ok) << full.err;
    ASSERT_FALSE(hall.requests().empty());
    // The first request is the game itself; the question for the best list comes after it.
    EXPECT_EQ(hall.requests().front().body, mib);
}

TEST_F(Submit, SendsTheKeyFileByteForByteToTheHallOfSettingsIniAndPrintsTheAnswer) {
    fake_hall hall(taking());
    // The address has a path and a final slash: the API paths are appended to it without doubling
    // the slash.
    hall_at(hall.url() + "/halls/one/");
    const std::string keys = file("game.keys", a_game);
    // The blanks around the name are dropped before sending, while the markup and the letters
    // beyond ASCII have to reach the hall unchanged.
    const outcome o = pelmak({"--submit", keys, "--name", "  Åse <b>Ø</b> "});
    EXPECT_EQ(o.status, exit_ok) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "Score 7, level 1, 1234 frames: added to the hall of fame at " + hall.url() +
                         "/halls/one/, place 2 (entry e42)\n");
    const auto got = hall.requests();
    // Stops the test here if a request is missing, since the lines below index both.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/halls/one/api/games");
    EXPECT_EQ(got[0].body, a_game);
    EXPECT_EQ(got[0].content_type, "text/plain");
    EXPECT_EQ(got[0].params.find("name")->second, "Åse <b>Ø</b>");
    // The place is not in the answer to the POST, so the program asks for the best list afterwards
    // and looks for its entry there.
    EXPECT_EQ(got[1].method, "GET");
    EXPECT_EQ(got[1].path, "/halls/one/api/best");
    EXPECT_EQ(got[1].params.find("limit")->second, "100");
}

TEST_F(Submit, AGameAlreadyInTheHallAndPlacesNotTold) {
    const std::string keys = file("game.keys", a_game);
    const struct {
        int status;
        std::string best;  // the answer to /api/best; empty: 500
        std::string line;  // after "Score 7, level 1, 1234 frames: "
    } cases[] = {
        {200, best_json({"e42"}), "already in the hall of fame at URL/, place 1 (entry e42)"},
        {201, best_json({"e1", "e2"}),
         "added to the hall of fame at URL/, not among its best 2 (entry e42)"},
        {201, "", "added to the hall of fame at URL/ (entry e42)"},
        {201, "{\"not\":\"a list\"}", "added to the hall of fame at URL/ (entry e42)"},
    };
    for (const auto& c : cases) {
        // The handler refers to c, which outlives this hall: the hall ends with each pass of the
        // loop. The next one may listen on another port, so the settings are written again every
        // time.
        fake_hall hall([&](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "POST") {
                res.status = c.status;
                res.set_content(entry_json("e42", 7, 1, 1234), "application/json");
            } else if (c.best.empty()) {
                res.status = 500;
            } else {
                res.set_content(c.best, "application/json");
            }
        });
        hall_at(hall.url());
        const outcome o = pelmak({"--submit", keys});
        // The game is in the hall once the POST is answered, so a best list that fails or cannot
        // be read only leaves the place out of the line; the status stays that of success.
        EXPECT_EQ(o.status, exit_ok) << o.err;
        std::string line = "Score 7, level 1, 1234 frames: " + c.line + "\n";
        // The port is known only once the hall runs, so the table says URL and the address is put
        // in here.
        line.replace(line.find("URL"), 3, hall.url());
        EXPECT_EQ(o.out, line);
    }
}

TEST_F(Submit, TheHallsRefusalIsStatusSevenWithItsError) {
    const std::string keys = file("game.keys", a_game);
    fake_hall hall([](const httplib::Request&, httplib::Response& res) {
        res.status = 422;
        res.set_content(R"({"error":"the game does not end within 2000000 frames\u001b[0m"})",
                        "application/json");
    });
    hall_at(hall.url());
    const outcome o = pelmak({"--submit", keys});
    EXPECT_EQ(o.status, exit_refused);
    EXPECT_EQ(o.err, "pelmak: the hall of fame at " + hall.url() +
                         "/ refused the game: the game does not end within 2000000 frames?[0m "
                         "(HTTP 422)\n");
    EXPECT_EQ(o.out, "");
}

TEST_F(Submit, AHallOutOfReachIsStatusSix) {
    const std::string keys = file("game.keys", a_game);
    int port = 0;
    {
        // This hall lives just long enough to tell its port. After the block nothing of the test
        // listens there, and connecting fails.
        fake_hall gone(taking());
        port = gone.port();
    }
    hall_at("http://127.0.0.1:" + std::to_string(port));
    const outcome none = pelmak({"--submit", keys});
    EXPECT_EQ(none.status, exit_unreachable);
    EXPECT_EQ(none.err, "pelmak: the hall of fame at http://127.0.0.1:" + std::to_string(port) +
                            "/ did not take the game: cannot connect\n");

    // The hall does answer here, but 503 speaks of the hall and not of the game, so the status is
    // that of a hall out of reach; 422 in the test above is a refusal.
    fake_hall broken([](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content(R"({"error":"down for the night"})", "application/json");
    });
    hall_at(broken.url());
    const outcome o = pelmak({"--submit", keys});
    EXPECT_EQ(o.status, exit_unreachable);
    EXPECT_EQ(o.err, "pelmak: the hall of fame at " + broken.url() +
                         "/ did not take the game: it answers HTTP 503: down for the night\n");
}

TEST_F(Submit, HttpsWithTheSystemsCertificatesOnly) {
    const certificate tls = make_certificate(dir());
    fake_hall hall(taking(), &tls);
    hall_at(hall.url());
    const std::string keys = file("game.keys", a_game);
    // Its certificate is nobody's the system trusts.
    const outcome unknown = pelmak({"--submit", keys});
    EXPECT_EQ(unknown.status, exit_unreachable);
    EXPECT_EQ(unknown.err, "pelmak: the hall of fame at " + hall.url() +
                               "/ did not take the game: its certificate could not be verified\n");
    // The connection ends while the certificate is checked, before the game is sent.
    EXPECT_TRUE(hall.requests().empty());
    // Once it is among them (OpenSSL's SSL_CERT_FILE), the game goes.
    vars_["SSL_CERT_FILE"] = tls.cert.string();
    const outcome trusted = pelmak({"--submit", keys});
    EXPECT_EQ(trusted.status, exit_ok) << trusted.err;
    EXPECT_EQ(trusted.out, "Score 7, level 1, 1234 frames: added to the hall of fame at " +
                               hall.url() + "/, place 2 (entry e42)\n");
    // Both requests belong to the second run, since the first sent none.
    ASSERT_EQ(hall.requests().size(), 2u);
    EXPECT_EQ(hall.requests()[0].body, a_game);
}

TEST_F(Submit, ASignalEndsTheWaitForTheHall) {
    // These three are declared before the hall, so they are still there for as long as its handler
    // can use them.
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    fake_hall silent([&](const httplib::Request&, httplib::Response&) {
        std::unique_lock lock(mutex);
        // The condition is tested under the lock, so a release that comes before the wait, or a
        // wakeup without one, does no harm.
        released.wait(lock, [&] { return free; });
    });
    hall_at(silent.url());
    child& c = start({"--submit", file("game.keys", a_game)});
    // Bounded: the program gives up on a silent hall by itself in 10 s.
    for (int i = 0; i < 2000 && silent.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(silent.requests().empty());
    // The request has arrived and its handler is blocked, so the signal meets a program waiting
    // for the answer, not one still starting. The loop above allows 2000 times 10 ms, 20 s in all.
    c.signal(SIGTERM);
    const outcome o = c.wait();
    {
        // The handler has to return before the hall goes out of scope; otherwise its thread would
        // still sit in the wait.
        const std::lock_guard lock(mutex);
        free = true;
        released.notify_all();
    }
    EXPECT_EQ(o.status, exit_signal_base + SIGTERM);
    EXPECT_EQ(o.out, "");
}

// Only --submit sends: a replay, the scores, the help, and a start without a
// display send nothing to the hall that settings.ini names.
TEST_F(Submit, NothingIsSentButBySubmit) {
    fake_hall hall(taking());
    hall_at(hall.url());
    const std::string keys = std::string(PELMAK_DEMOS) + "/level2.keys";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--headless", "--replay", keys, "--frames", "50"},
                                               {"--scores"},
                                               {"--help"},
                                               {"--version"},
                                               {"--once"},
                                               {}}) {
        const outcome o = pelmak(args);
        EXPECT_NE(o.status, -1);
    }
    // One hall stands through all six runs, so a request from any of them would show here.
    EXPECT_TRUE(hall.requests().empty());
}

}  // namespace
}  // namespace pelmak
