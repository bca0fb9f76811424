// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// pelmak-hall itself on 127.0.0.1, spoken to over HTTP: its options and exit
// statuses, every answer of the API, what it keeps and refuses, its bounds,
// CORS, the client behind a trusted proxy, the site, and what a kill -9
// leaves of a SQLite file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "durability.hpp"
#include "hall_rig.hpp"

namespace pelmak::hall_test {
namespace {

using json = nlohmann::json;

// Registered as a global GoogleTest environment, so its TearDown runs once, after the last test of
// the program. The folder that holds the scratch data is therefore still there while tests run.
class remove_scratch : public testing::Environment {
  public:
    void TearDown() override { fs::remove_all(scratch_dir()); }
};
// Initialising this variable registers the environment before main, and so before the tests start.
// GoogleTest takes ownership of the object, which is why nothing here deletes it.
[[maybe_unused]] const auto* const scratch_cleanup =
    testing::AddGlobalTestEnvironment(new remove_scratch);

// Fixture for tests that start the real program. The base SetUp has to run first, as dir() comes
// from it and the helpers build their paths on it.
class Hall : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        // Some tests write more than the hall is willing to read. If it closes the connection
        // meanwhile, the write would raise SIGPIPE and end the whole test program; ignored, it is
        // just a failed write.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Puts --db with a file in this test's folder ahead of the given options. Two halls started
    // with db() in one test thus open the same file.
    std::vector<std::string> db(std::vector<std::string> more = {}) {
        more.insert(more.begin(), {"--db", (dir() / "hall.sqlite").string()});
        return more;
    }
};

// The first newline must also be the last character, so two lines fail, and so does a line without
// its newline. An empty text is caught by the prefix check alone: for it find gives npos and
// size() - 1 wraps to the same value.
bool one_line(const std::string& err) {
    return err.rfind("pelmak-hall: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

TEST_F(Hall, BadOptionsAreRefusedWithOneLineAndStatus2) {
    const fs::path file = dir() / "file";
    spit(file, "x");
    // Several cases sit just past a limit or a form: 65536 is one above the highest port, ::1:8080
    // lacks the brackets an IPv6 address needs before a port, and an origin has no trailing slash.
    // --listen alone has its value missing.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--listen", "8080"},
             {"--listen", "127.0.0.1:65536"},
             {"--listen", "::1:8080"},
             {"--listen"},
             {"--workers", "0"},
             {"--max-frames", "10"},
             {"--rate", "-1"},
             {"--allow-origin", "*"},
             {"--allow-origin", "https://page.example/"},
             {"--allow-origin", "page.example"},
             {"--trust-proxy", "proxy.example"},
             {"--site", (dir() / "none").string()},
             {"--site", file.string()},
             {"--db", ""},
             {"--frobnicate"},
             {"stray"},
         }) {
        const outcome o = run_hall(args);
        EXPECT_EQ(o.status, 2) << args[0] << " " << o.err;
        EXPECT_TRUE(one_line(o.err)) << o.err;
    }
    const outcome help = run_hall({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--allow-origin"), std::string::npos);
    const outcome version = run_hall({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compares the start only, so the test holds whatever version follows the name.
    EXPECT_EQ(version.out.rfind("pelmak-hall ", 0), 0u);
}

TEST_F(Hall, ADatabaseOrAnAddressThatCannotBeHadHasItsOwnStatus) {
    // The file must have content that is no SQLite header: SQLite takes an empty file for a new,
    // empty database and would open it.
    spit(dir() / "junk.sqlite", std::string(4096, 'j'));
    // Status 3 stands for the database and 4 for the address. The last case has a usable database,
    // so that just the address can fail.
    for (const auto& [args, status] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"--db", (dir() / "no-such-folder" / "hall.sqlite").string()}, 3},
             {{"--db", (dir() / "junk.sqlite").string()}, 3},
             // No server on a socket in a folder that is not there.
             {{"--db", "postgresql:///hall?host=" + (dir() / "no-pg").string()}, 3},
             // Not an address of this machine (nothing is sent to it).
             {{"--db", (dir() / "h.sqlite").string(), "--listen", "192.0.2.1:0"}, 4},
         }) {
        const outcome o = run_hall(args);
        EXPECT_EQ(o.status, status) << args[1] << " " << o.err;
        EXPECT_TRUE(one_line(o.err)) << o.err;
    }
    hall_process first(dir(), db());
    // Uses another database file than the running hall, so that the port is the one thing they
    // contend for. Status 4 also covers an address that is not this machine's, hence the check for
    // "in use" in the message.
    const outcome taken = run_hall({"--db", (dir() / "h.sqlite").string(), "--listen",
                                    "127.0.0.1:" + std::to_string(first.port())});
    EXPECT_EQ(taken.status, 4);
    EXPECT_NE(taken.err.find("in use"), std::string::npos) << taken.err;
    EXPECT_EQ(first.stop(), 0);  // SIGTERM stops it as asked
}

TEST_F(Hall, KeepsItsGamesInTheDataFolderUnlessToldOtherwise) {
    // No --db here: the hall has to derive the path from XDG_DATA_HOME and make the pelmak folder
    // itself. Setting the variable also keeps the test out of the real data folder of whoever runs
    // it.
    hall_process hall(dir(), {}, {"XDG_DATA_HOME=" + dir().string()});
    EXPECT_EQ(hall.client().Post("/api/games", demo("repair"), "text/plain")->status, 201);
    EXPECT_EQ(hall.stop(), 0);
    EXPECT_TRUE(fs::is_regular_file(dir() / "pelmak" / "hall.sqlite"));
}

TEST_F(Hall, KeepsEachKeyFileOnceWithWhatItsReplayReached) {
    hall_process hall(dir(), db());
    auto c = hall.client();
    // The comment line has a byte that is not UTF-8 and ends in CRLF, so any re-encoding or
    // newline conversion would show when the file is fetched again below.
    const std::string keys = "# a comment \xff\r\n" + demo("level2");
    // What else the request says counts for nothing.
    const auto first =
        c.Post("/api/games?name=%20%20Ada%20&score=9999&level=9", keys, "text/plain");
    // The client's result is empty when no answer came, and dereferencing it then is undefined, so
    // this has to stop the test.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 201);
    // The score of 61 and level 2 come from the replay, not from the 9999 and 9 in the query. The
    // name is the one thing taken from there, with the spaces around it trimmed.
    const json e = json::parse(first->body);
    EXPECT_EQ(e["name"], "Ada");
    EXPECT_EQ(e["score"], 61);
    EXPECT_EQ(e["level"], 2);
    EXPECT_EQ(e["frames"], 1949);
    const std::string id = std::to_string(e["id"].get<int>());
    EXPECT_EQ(first->get_header_value("Location"), "/api/games/" + id);
    EXPECT_EQ(first->get_header_value("Content-Type"), "application/json");

    // The same bytes under another name find the entry already kept: 200 instead of 201, and the
    // body still says Ada.
    const auto again = c.Post("/api/games?name=Bob", keys, "text/plain");
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(json::parse(again->body), e);

    const auto got = c.Get("/api/games/" + id);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(json::parse(got->body), e);
    const auto file = c.Get("/api/games/" + id + ".keys");
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, keys);
    EXPECT_EQ(file->get_header_value("X-Content-Type-Options"), "nosniff");

    // A name is text: kept and given back as it came, JSON-escaped.
    EXPECT_EQ(
        c.Post("/api/games?name=%3Cb%3E%22x%22%3C%2Fb%3E", demo("repair"), "text/plain")->status,
        201);
    const auto best = c.Get("/api/best");
    ASSERT_EQ(best->status, 200);
    const json list = json::parse(best->body);
    // Three posts but two entries, as the repeated one added none.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], e);
    EXPECT_EQ(list[1]["name"], "<b>\"x\"</b>");
    // Looks at the raw body, because parsing has already undone the escaping.
    EXPECT_NE(best->body.find(R"(\"x\")"), std::string::npos);
    EXPECT_EQ(json::parse(c.Get("/api/best?limit=1")->body).size(), 1u);
    EXPECT_EQ(c.Get("/api/best?limit=0")->status, 400);
}

TEST_F(Hall, RefusesWhatItCannotProveAndKeepsNothingOfIt) {
    // The 1000 frames leave room for the repair demo, accepted further down, but not for level2.
    // With --rate 0 none of the many posts here is answered 429.
    hall_process hall(dir(), db({"--max-frames", "1000", "--rate", "0"}));
    auto c = hall.client();
    // The body with a NUL is built with its length of 6; from the bare literal the string would
    // end before the NUL and the case would test something else.
    for (const auto& [body, status] : std::vector<std::pair<std::string, int>>{
             {"", 400},
             {std::string("0 32\n\0", 6), 400},
             {"0 32\n9 48\n5 48\n", 400},
             {"0 999\n", 400},
             {"0 32 48\n", 400},
             {"# only a comment\n", 422},
             {demo("level2"), 422},  // 1949 frames, past --max-frames
         }) {
        const auto res = c.Post("/api/games?name=x", body, "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status) << body.substr(0, 20);
        EXPECT_TRUE(json::parse(res->body)["error"].is_string()) << res->body;
    }
    const auto line = c.Post("/api/games", "0 32\n9 48\n5 48\n", "text/plain");
    EXPECT_EQ(json::parse(line->body)["error"], "key file:3: FRAMES 5 goes back from 9");
    // Without a length, a body is none.
    EXPECT_EQ(raw_status(raw(hall.port(),
                             "POST /api/games HTTP/1.1\r\nHost: h\r\n"
                             "Connection: close\r\n\r\n")),
              400);
    EXPECT_EQ(c.Get("/api/best")->body, "[]");

    // The shift binds before the |, so this is 1048576 + 1, one byte over the largest key file.
    const std::string big(std::size_t{1} << 20 | 1, '#');
    EXPECT_EQ(c.Post("/api/games", big, "text/plain")->status, 413);
    // The same in chunks, and announced by a length the body never brings.
    std::string chunked =
        "POST /api/games HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: 0x10000 is 65536 bytes, and 16 chunks would be exactly 1048576.
    // The 17th takes the body over the limit, though no header ever announces its size.
    for (int i = 0; i < 17; ++i) chunked += "10000\r\n" + std::string(0x10000, '#') + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_EQ(raw_status(raw(hall.port(), chunked)), 413);
    // Five bytes follow the huge length, so the refusal has to come from the announced number,
    // without waiting for the rest.
    EXPECT_EQ(raw_status(raw(hall.port(),
                             "POST /api/games HTTP/1.1\r\nHost: h\r\n"
                             "Content-Length: 99999999999\r\n\r\n0 32\n")),
              413);
    EXPECT_EQ(c.Post("/api/games", demo("repair"), "text/plain")->status, 201);  // still serving

    // The body is really plain text; the header alone is enough for a 415.
    httplib::Headers gzip = {{"Content-Encoding", "gzip"}};
    EXPECT_EQ(c.Post("/api/games", gzip, demo("repair"), "text/plain")->status, 415);
    EXPECT_EQ(c.Put("/api/games", demo("repair"), "text/plain")->status, 405);
    EXPECT_EQ(c.Put("/api/games", demo("repair"), "text/plain")->get_header_value("Allow"),
              "POST, OPTIONS");
    for (const char* path : {"/api/games/99", "/api/games/99.keys", "/api/games/x", "/api/nothing"})
        EXPECT_EQ(c.Get(path)->status, 404) << path;
    EXPECT_EQ(c.Get("/")->status, 404);  // no --site
}

TEST_F(Hall, BoundsWhatOneRequestMayBringAndHowOftenAClientMayAsk) {
    hall_process hall(dir(), db({"--rate", "2"}));
    // A head too long for any request: the connection ends, the hall goes on.
    const std::string huge_header =
        "GET /api/best HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(3 << 20, 'a') + "\r\n\r\n";
    const int status = raw_status(raw(hall.port(), huge_header));
    EXPECT_TRUE(status == 0 || status >= 400) << status;
    EXPECT_EQ(raw_status(raw(hall.port(),
                             "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n")),
              414);
    // Two games a minute, three at once: the fourth waits.
    auto c = hall.client();
    // Empty bodies are refused with 400 and still use up the allowance, so refused games count
    // against the rate too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Post("/api/games", "", "text/plain")->status, 400);
    // This game would be accepted at any other time. It gets 429, and the empty list below shows
    // that it was not kept.
    const auto limited = c.Post("/api/games", demo("repair"), "text/plain");
    EXPECT_EQ(limited->status, 429);
    // atoi gives 0 for a missing or unreadable header, so this checks its presence as well.
    EXPECT_GT(std::atoi(limited->get_header_value("Retry-After").c_str()), 0);
    EXPECT_EQ(c.Get("/api/best")->body, "[]");
    EXPECT_EQ(c.Get("/api/best")->status, 200);  // reading is counted apart
}

TEST_F(Hall, TakesTheClientFromXForwardedForOnlyFromATrustedProxy) {
    // The left address is what a client could have written itself, the right one what the proxy
    // added. The hall must go by the right one.
    const auto from = [](const char* address) {
        return httplib::Headers{{"X-Forwarded-For", std::string("6.6.6.6, ") + address}};
    };
    {
        // The block ends this hall before the next one opens the same database file.
        hall_process hall(dir(), db({"--rate", "2", "--trust-proxy", "127.0.0.1"}));
        auto c = hall.client();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.Post("/api/games", from("203.0.113.5"), "", "text/plain")->status, 400);
        EXPECT_EQ(c.Post("/api/games", from("203.0.113.5"), "", "text/plain")->status, 429);
        // A header of the client's own before the proxy's changes nothing.
        const httplib::Headers forged = {{"X-Forwarded-For", "203.0.113.77"},
                                         {"X-Forwarded-For", "203.0.113.5"}};
        EXPECT_EQ(c.Post("/api/games", forged, "", "text/plain")->status, 429);
        EXPECT_EQ(c.Post("/api/games", from("203.0.113.6"), "", "text/plain")->status, 400);
    }
    // Trusts an address the test does not connect from, so X-Forwarded-For is ignored and the
    // posts below share one allowance whatever they name.
    hall_process hall(dir(), db({"--rate", "2", "--trust-proxy", "127.0.0.2"}));
    auto c = hall.client();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.Post("/api/games", from("203.0.113.5"), "", "text/plain")->status, 400);
    // From anyone else the header says nothing: it is still 127.0.0.1.
    EXPECT_EQ(c.Post("/api/games", from("203.0.113.6"), "", "text/plain")->status, 429);
}

TEST_F(Hall, AnswersPagesOfOtherOriginsOnlyWhenTheyAreAllowed) {
    hall_process hall(dir(), db({"--allow-origin", "https://page.example"}));
    auto c = hall.client();
    const auto allowed = c.Get("/api/best", {{"Origin", "https://page.example"}});
    EXPECT_EQ(allowed->status, 200);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "https://page.example");
    // Tells caches that the answer depends on the Origin, so one stored for this page is not given
    // to another.
    EXPECT_EQ(allowed->get_header_value("Vary"), "Origin");
    // A script of another origin can read neither of these headers unless they are exposed to it.
    EXPECT_EQ(allowed->get_header_value("Access-Control-Expose-Headers"), "Location, Retry-After");
    // What a browser asks before a cross-origin request that is not a simple one; the POST itself
    // comes after it.
    const auto preflight =
        c.Options("/api/games", {{"Origin", "https://page.example"},
                                 {"Access-Control-Request-Method", "POST"},
                                 {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "https://page.example");
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("POST"),
              std::string::npos);
    const auto sent =
        c.Post("/api/games", {{"Origin", "https://page.example"}}, demo("repair"), "text/plain");
    EXPECT_EQ(sent->status, 201);

    // An origin includes its scheme, so http is not the allowed https. Browsers send "null" for
    // pages without an origin of their own, such as sandboxed frames.
    for (const char* other : {"https://evil.example", "http://page.example", "null"}) {
        const auto refused =
            c.Post("/api/games", {{"Origin", other}}, demo("level2"), "text/plain");
        // Leaving out the CORS header would not be enough: a browser sends a text/plain POST
        // without a preflight, and the game would be kept although the page could not read the
        // answer. The single entry counted at the end confirms that none was.
        EXPECT_EQ(refused->status, 403) << other;
        EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
        EXPECT_EQ(c.Options("/api/games", {{"Origin", other}})->status, 403);
    }
    // The hall's own pages, and clients that are no page, need no CORS.
    const std::string own = "http://127.0.0.1:" + std::to_string(hall.port());
    const auto same = c.Get("/api/best", {{"Origin", own}});
    EXPECT_EQ(same->status, 200);
    EXPECT_FALSE(same->has_header("Access-Control-Allow-Origin"));
    EXPECT_EQ(json::parse(c.Get("/api/best")->body).size(), 1u);
}

TEST_F(Hall, ServesTheSiteWithItsTypesAndNothingOutsideIt) {
    const fs::path site = dir() / "site";
    fs::create_directories(site / "icons");
    spit(site / "index.html", "<!doctype html><title>Pelmak</title>");
    // The length is given because the first byte is a NUL, at which a plain literal would end. The
    // size check further down looks for the same 8 bytes.
    spit(site / "pelmak.wasm", std::string("\0asm\1\0\0\0", 8));
    spit(site / "pelmak.js", "'use strict';");
    spit(site / "manifest.webmanifest", "{}");
    spit(site / "icons" / "icon.png", "\x89PNG");
    // The file lies beside the site folder, where one step up from the site would find it, and the
    // link inside the site leads to it as well.
    spit(dir() / "secret.txt", "secret");
    fs::create_symlink(dir() / "secret.txt", site / "secret.txt");
    hall_process hall(dir(), db({"--site", site.string()}));
    auto c = hall.client();
    for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
             {"/", "text/html; charset=utf-8"},
             {"/pelmak.wasm", "application/wasm"},
             {"/pelmak.js", "text/javascript; charset=utf-8"},
             {"/manifest.webmanifest", "application/manifest+json"},
             {"/icons/icon.png", "image/png"},
         }) {
        const auto res = c.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), type) << path;
        // The leading slash is cut off because joining a path with an absolute one would drop the
        // site folder.
        EXPECT_EQ(res->body, slurp(site / (path == "/" ? "index.html" : path.substr(1))));
    }
    EXPECT_EQ(c.Get("/pelmak.wasm")->body.size(), 8u);
    const auto etag = c.Get("/")->get_header_value("ETag");
    EXPECT_EQ(c.Get("/", {{"If-None-Match", etag}})->status, 304);
    const auto head = c.Head("/pelmak.js");
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    // A folder asked for without its slash is redirected, so that relative links in it resolve
    // inside the folder.
    const auto moved = c.Get("/icons");
    EXPECT_EQ(moved->status, 301);
    EXPECT_EQ(moved->get_header_value("Location"), "/icons/");
    EXPECT_EQ(c.Post("/index.html", "x", "text/plain")->status, 405);
    EXPECT_EQ(c.Get("/secret.txt")->status, 404);  // a link out of the folder
    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt",
                               "/icons/..%2f..%2fsecret.txt", "/icons/%2e%2e/%2e%2e/secret.txt"}) {
        // Sent raw so that no client library tidies the path first. %2e is a dot and %2f a slash:
        // /icons/..%2f..%2fsecret.txt decodes to two steps up from icons, which is the real
        // secret.txt.
        const std::string answer = raw(hall.port(), std::string("GET ") + target +
                                                        " HTTP/1.1\r\nHost: h\r\n"
                                                        "Connection: close\r\n\r\n");
        EXPECT_EQ(raw_status(answer), 404) << target;
        // Stricter than looking for the file's content: the answer may not repeat the requested
        // path either, since that has the word in it.
        EXPECT_EQ(answer.find("secret"), std::string::npos) << target;
    }
    EXPECT_EQ(c.Get("/api/best")->status, 200);  // the API beside the site
}

TEST_F(Hall, OneFileSentByManyAtOnceIsKeptOnce) {
    hall_process hall(dir(), db({"--rate", "0"}));
    // With the rate limit off, copies sent at once cannot be turned away with 429 in place of
    // being recognised as the same file.
    one_file_sent_at_once_is_kept_once({&hall}, demo("level2"));
}

TEST_F(Hall, AKill9UnderLoadLosesNoGameItAnsweredForAndLeavesTheFileWhole) {
    const fs::path file = dir() / "hall.sqlite";
    // The check passed in here reads the file with SQLite directly, without the hall. Its ASSERT
    // leaves the lambda alone, not the whole test.
    killed_under_load_loses_nothing(dir(), db({"--rate", "0"}), [&] {
        sqlite3* s = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &s), SQLITE_OK);
        std::string result;
        sqlite3_exec(
            s, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0];
                // Anything but 0 would make SQLite stop before the remaining rows.
                return 0;
            },
            &result, nullptr);
        sqlite3_close(s);
        EXPECT_EQ(result, "ok");
    });
}

}  // namespace
}  // namespace pelmak::hall_test
