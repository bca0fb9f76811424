// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The client of a hall of fame against a fake one on loopback: what it sends,
// how it reads each kind of answer, and the bounds of an exchange in time and
// size.
#include "app/hall_client.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "app/hall_address.hpp"
#include "fake_hall.hpp"

namespace pelmak {
namespace {

using namespace std::chrono_literals;

// Holds no state: each test starts the fake hall it needs, with the handler that plays the wanted
// answer.
class HallClient : public testing::Test {
  protected:
    // The folder goes straight after the hall's URL, so it must start with a slash. The parse
    // result is dereferenced unchecked, so the two together must form a valid address.
    static hall_address address_of(const fake_hall& hall, const std::string& folder = "") {
        return *parse_hall_address(hall.url() + folder);
    }
};

TEST_F(HallClient, SendsTheKeyFileAsItIsUnderTheNameAndReadsTheEntry) {
    fake_hall hall([](const httplib::Request& req, httplib::Response& res) {
        // One handler serves both outcomes below: a request with a name gets 201, which the client
        // reads as added, and one without gets 200, read as known.
        res.status = req.params.count("name") > 0 ? 201 : 200;
        res.set_content(entry_json("e7", 12, 2, 4321), "application/json");
    });
    // CRLF, an empty line, leading blanks, comments and a missing final newline are all here
    // because any tidying by the client would show when the body is compared byte for byte.
    const std::string keys = "# mine\r\n0 52\n\n  40 48 # fire\n60 27\n60 32";
    // The name mixes a non-ASCII letter with characters that have a meaning in a URL: an unescaped
    // & would end the parameter early. The folder's closing slash must not be doubled in the path.
    const hall_answer added = send_game(address_of(hall, "/halls/one/"), keys, "Åse & Bo?=/");
    EXPECT_EQ(added.what, hall_answer::outcome::added) << added.error;
    EXPECT_EQ(added.entry.id, "e7");
    EXPECT_EQ(added.entry.score, 12);
    EXPECT_EQ(added.entry.level, 2);
    EXPECT_EQ(added.entry.frames, 4321u);
    const hall_answer known = send_game(address_of(hall), keys, "");
    EXPECT_EQ(known.what, hall_answer::outcome::known) << known.error;

    const auto got = hall.requests();
    // Fatal, because the checks below index both requests.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/halls/one/api/games");
    EXPECT_EQ(got[0].body, keys);
    EXPECT_EQ(got[0].content_type, "text/plain");
    ASSERT_EQ(got[0].params.count("name"), 1u);
    EXPECT_EQ(got[0].params.find("name")->second, "Åse & Bo?=/");
    // No name: the hall's own default.
    EXPECT_EQ(got[1].path, "/api/games");
    EXPECT_TRUE(got[1].params.empty());
    EXPECT_EQ(got[1].body, keys);
}

TEST_F(HallClient, EachKindOfAnswer) {
    const struct {
        int status;
        std::string body;
        // Retry-After comes in two forms: a number of seconds reads "try again in 30 s", a date
        // "try again after" that date.
        httplib::Headers headers;
        // Every 4xx row is refused, the hall's verdict on the game. Server errors, a redirection,
        // an unexpected 204 and a success whose body is no valid entry are failed.
        hall_answer::outcome what;
        std::string error;
    } cases[] = {
        {422,
         R"({"error":"the game does not end within 2000000 frames"})",
         {},
         hall_answer::outcome::refused,
         "the game does not end within 2000000 frames (HTTP 422)"},
        {400,
         R"({"error":"line 3:\u001b[31m bad\nkey"})",
         {},
         hall_answer::outcome::refused,
         "line 3:?[31m bad?key (HTTP 400)"},
        {413,
         "",
         {},
         hall_answer::outcome::refused,
         "the key file is larger than the hall takes (HTTP 413)"},
        {429,
         R"({"error":"slow down"})",
         {{"Retry-After", "30"}},
         hall_answer::outcome::refused,
         "slow down (HTTP 429); try again in 30 s"},
        {429,
         "",
         {{"Retry-After", "Fri, 31 Jan 2025 14:05:09 GMT"}},
         hall_answer::outcome::refused,
         "too many games sent (HTTP 429); try again after Fri, 31 Jan 2025 14:05:09 GMT"},
        {404,
         "<html>not here</html>",
         {},
         hall_answer::outcome::refused,
         "no reason given (HTTP 404)"},
        {500,
         R"({"error":"the database is away"})",
         {},
         hall_answer::outcome::failed,
         "it answers HTTP 500: the database is away"},
        {502, "bad gateway", {}, hall_answer::outcome::failed, "it answers HTTP 502"},
        {503,
         R"({"error":"every worker is busy"})",
         {{"Retry-After", "1"}},
         hall_answer::outcome::failed,
         "it answers HTTP 503: every worker is busy; try again in 1 s"},
        {301,
         "",
         {{"Location", "https://new.example/"}},
         hall_answer::outcome::failed,
         "it answers with a redirection (HTTP 301 to https://new.example/): settings.ini may "
         "name the hall's old address"},
        {201,
         "<html>welcome</html>",
         {},
         hall_answer::outcome::failed,
         "its answer (HTTP 201) is not an entry of a hall of fame"},
        {201,
         R"({"id":"x","score":-1,"level":1,"frames":5})",
         {},
         hall_answer::outcome::failed,
         "its answer (HTTP 201) is not an entry of a hall of fame"},
        {200,
         R"({"id":"a\u001bb","score":1,"level":1,"frames":5})",
         {},
         hall_answer::outcome::failed,
         "its answer (HTTP 200) is not an entry of a hall of fame"},
        {204, "", {}, hall_answer::outcome::failed, "it answers HTTP 204"},
    };
    for (const auto& c : cases) {
        fake_hall hall([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            for (const auto& [name, value] : c.headers) res.set_header(name, value);
            // The type claims JSON even for the HTML and plain text bodies, so the client has to
            // judge the body itself.
            res.set_content(c.body, "application/json");
        });
        const hall_answer a = send_game(address_of(hall), "0 27\n0 32\n", "n");
        // Several rows share a status, so the body is printed to tell which one failed.
        EXPECT_EQ(a.what, c.what) << c.status << " " << c.body;
        EXPECT_EQ(a.error, c.error);
    }
}

TEST_F(HallClient, AHallAtAnIpv6Address) {
    fake_hall hall(
        [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content(entry_json("v6", 1, 1, 10), "application/json");
            // An IPv6 address needs its brackets in Host, or its colons would run into the port's.
            // The port comes from the request, as the handler does not capture the hall.
            EXPECT_EQ(req.get_header_value("Host"), "[::1]:" + std::to_string(req.local_port));
        },
        nullptr, "::1");
    if (hall.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
    const hall_answer a = send_game(address_of(hall), "0 27\n", "");
    EXPECT_EQ(a.what, hall_answer::outcome::added) << a.error;
    EXPECT_EQ(a.entry.id, "v6");
}

TEST_F(HallClient, NoHallListening) {
    int port = 0;
    {
        fake_hall gone([](const httplib::Request&, httplib::Response&) {});
        // The port is kept past the block, whose end destroys the hall, so that nothing should be
        // listening there when the client connects.
        port = gone.port();
    }
    const auto a =
        send_game(*parse_hall_address("http://127.0.0.1:" + std::to_string(port)), "0 27\n", "");
    EXPECT_EQ(a.what, hall_answer::outcome::failed);
    EXPECT_EQ(a.error, "cannot connect");
}

// A hall that takes the request and answers only when the test lets it.
class held_hall {
  public:
    explicit held_hall(std::function<void(httplib::Response&)> then = {})
        : hall_([this, then](const httplib::Request&, httplib::Response& res) {
              std::unique_lock lock(mutex_);
              // The predicate covers a release that came before the request, as well as a spurious
              // wakeup.
              released_.wait(lock, [this] { return free_; });
              if (then) then(res);
          }) {}
    // Frees a handler that is still waiting before hall_ is destroyed, also when a test leaves
    // early.
    ~held_hall() { release(); }
    // Can be called more than once. free_ never returns to false, so later requests are answered
    // without a wait.
    void release() {
        const std::lock_guard lock(mutex_);
        free_ = true;
        released_.notify_all();
    }
    fake_hall& hall() { return hall_; }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    // Declared last so that it is destroyed first: its handler uses the mutex, the condition and
    // the flag, which must outlive it.
    fake_hall hall_;
};

TEST_F(HallClient, AnExchangeIsBoundedInTimeAndSize) {
    {
        // Silent: the wait between two reads gives out.
        held_hall silent;
        // The whole exchange may take 60 s, so only the idle bound can end this one so soon.
        const auto a = send_game(address_of(silent.hall()), "0 27\n", "",
                                 {.connect = 5s, .idle = 200ms, .whole = 60s});
        silent.release();
        EXPECT_EQ(a.what, hall_answer::outcome::failed);
        EXPECT_EQ(a.error,
                  "the connection broke, or was silent for 0.2 s, before the whole answer came");
    }
    {
        // Never silent for long, never done: the whole exchange gives out.
        fake_hall trickle([](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json",
                                             [](std::size_t offset, httplib::DataSink& sink) {
                                                 // The wait is the point: a byte now and then.
                                                 std::this_thread::sleep_for(10ms);
                                                 sink.write(" ", 1);
                                                 // Up to 2000 bytes at 10 ms each make about 20 s,
                                                 // far beyond the 300 ms allowed, while each gap
                                                 // stays well under the idle bound of 5 s.
                                                 return offset < 2000;
                                             });
        });
        const auto a = send_game(address_of(trickle), "0 27\n", "",
                                 {.connect = 5s, .idle = 5s, .whole = 300ms});
        EXPECT_EQ(a.what, hall_answer::outcome::failed);
        EXPECT_EQ(a.error, "no whole answer within 0.3 s");
    }
    {
        // An answer longer than the bound is not read to its end.
        fake_hall flood([](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            // Blanks before a JSON value are legal, so without the bound of 4096 bytes this would
            // be read as a valid entry and count as added.
            res.set_content(std::string(5000, ' ') + entry_json("e", 1, 1, 1), "application/json");
        });
        const auto a = send_game(address_of(flood), "0 27\n", "", {.answer = 4096});
        EXPECT_EQ(a.what, hall_answer::outcome::failed);
        EXPECT_EQ(a.error, "its answer is over 4 KiB");
    }
    {
        // A stop (a signal) ends the wait at once.
        held_hall silent;
        hall_limits limits;
        // Turns true once the hall has the request, so the stop falls in the wait for the answer
        // and not in the connecting.
        limits.stop = [&] { return !silent.hall().requests().empty(); };
        const auto a = send_game(address_of(silent.hall()), "0 27\n", "", limits);
        silent.release();
        EXPECT_EQ(a.error, "stopped");
    }
}

TEST_F(HallClient, ThePlaceAmongTheBest) {
    fake_hall hall([](const httplib::Request& req, httplib::Response& res) {
        // Any other limit gets a 400, which proves that the client passes its limit on and gives
        // the call with 10 below its failing answer.
        if (req.get_param_value("limit") != "100") {
            res.status = 400;
            return;
        }
        res.set_content(best_json({"a", "b", "c"}), "application/json");
    });
    // The first number is the place counted from 1, or 0 when the id is not listed; the second is
    // how many entries were counted.
    EXPECT_EQ(place_in_hall(address_of(hall), "a", 100), (hall_place{1, 3}));
    EXPECT_EQ(place_in_hall(address_of(hall), "c", 100), (hall_place{3, 3}));
    // Not among the three the hall lists.
    EXPECT_EQ(place_in_hall(address_of(hall), "d", 100), (hall_place{0, 3}));
    EXPECT_EQ(place_in_hall(address_of(hall), "a", 10), std::nullopt);
    EXPECT_EQ(hall.requests().back().path, "/api/best");

    // A hall that lists more than it was asked for: the rest is not looked at.
    fake_hall generous([](const httplib::Request&, httplib::Response& res) {
        std::vector<std::string> ids;
        // The ids run from x0 to x149, so x99 is the hundredth and still counts, while x120 would
        // be at place 121, past the limit of 100, and gets 0.
        for (int i = 0; i < 150; ++i) ids.push_back(std::string(1, 'x').append(std::to_string(i)));
        res.set_content(best_json(ids), "application/json");
    });
    EXPECT_EQ(place_in_hall(address_of(generous), "x99", 100), (hall_place{100, 100}));
    EXPECT_EQ(place_in_hall(address_of(generous), "x120", 100), (hall_place{0, 100}));
}

}  // namespace
}  // namespace pelmak
