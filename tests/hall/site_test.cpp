// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The browser build's folder: files beneath it with their types, and
// nothing through a link, above it, hidden or not a regular file.
#include "hall/site.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.hpp"

namespace pelmak::hall {
namespace {

namespace fs = std::filesystem;

// Each test gets its own small tree: files that are to be served, and beside them one example of
// each thing that is to be refused.
class Site : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        root_ = dir() / "site";
        fs::create_directories(root_ / "icons");
        spit(root_ / "index.html", "<!doctype html>");
        // The length is given because the bytes start with a NUL: a string made from the bare
        // literal would end there and be empty.
        spit(root_ / "pelmak.wasm", std::string("\0asm", 4));
        spit(root_ / "manifest.webmanifest", "{}");
        spit(root_ / "icons" / "index.html", "icons");
        spit(root_ / "icons" / "a b.png", "png");
        spit(root_ / ".secret", "no");
        // Beside root_, not in it, so that only a path that climbs or a link can reach it.
        spit(dir() / "outside.txt", "outside");
        fs::create_symlink(dir() / "outside.txt", root_ / "out.txt");
        // The target is a file that is itself served, so refusing this name shows that links are
        // refused wherever they point.
        fs::create_symlink("index.html", root_ / "inner.html");
        // A link to a folder, which puts the link in the middle of "/up/outside.txt" and not at
        // its end.
        fs::create_symlink(dir(), root_ / "up");
        ::mkfifo((root_ / "pipe").c_str(), 0644);
    }
    fs::path root_;
};

TEST_F(Site, ServesFilesBeneathItsFolderWithTheirTypes) {
    const site s(root_.string());
    struct {
        std::string path, body, type;
    } cases[] = {
        {"/", "<!doctype html>", "text/html; charset=utf-8"},
        {"/index.html", "<!doctype html>", "text/html; charset=utf-8"},
        {"/pelmak.wasm", std::string("\0asm", 4), "application/wasm"},
        {"/manifest.webmanifest", "{}", "application/manifest+json"},
        {"/icons/", "icons", "text/html; charset=utf-8"},
        {"/icons/a b.png", "png", "image/png"},
    };
    for (const auto& c : cases) {
        auto got = s.get(c.path);
        const auto* f = std::get_if<site::file>(&got);
        // Stops the test here on a miss, since f is null then and the next lines read through it.
        ASSERT_TRUE(f) << c.path;
        EXPECT_EQ(f->body, c.body) << c.path;
        EXPECT_EQ(f->type, c.type) << c.path;
        EXPECT_FALSE(f->etag.empty());
    }
    // Without the closing slash a folder is answered by a redirect, not by its index: a browser
    // would otherwise resolve the page's relative links against "/" and not "/icons/".
    auto folder = s.get("/icons");
    ASSERT_TRUE(std::holds_alternative<site::moved>(folder));
    EXPECT_EQ(std::get<site::moved>(folder).location, "/icons/");
}

TEST_F(Site, ServesNothingThroughALinkAboveItHiddenOrNotAFile) {
    const site s(root_.string());
    // Some of these name a file that exists but spell it oddly: a doubled slash, a "." step or no
    // leading slash is a miss too, as is the empty path.
    for (const char* path : {"/../outside.txt", "/icons/../../outside.txt", "/out.txt",
                             "/inner.html", "/up/outside.txt", "/.secret", "/pipe", "//index.html",
                             "/./index.html", "/missing", "index.html", ""})
        EXPECT_TRUE(std::holds_alternative<site::missing>(s.get(path))) << path;
    // The root itself must be a folder; a regular file is refused as the site is made, before any
    // request.
    EXPECT_THROW(site((root_ / "index.html").string()), std::runtime_error);
}

}  // namespace
}  // namespace pelmak::hall
