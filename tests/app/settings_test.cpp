// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The settings file: what is read, what a fault gives, what is written, and
// where it lives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "app/settings.hpp"
#include "app/user_files.hpp"
#include "app/warn.hpp"
#include "support/bounded_child.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

TEST(Settings, WhatIsWrittenReadsBackTheSame) {
    const settings cases[] = {
        {},
        {.scale = 1, .fullscreen = true, .volume = 0, .mute = true, .pause_unfocused = false},
        {.scale = 16, .fullscreen = false, .volume = 100, .mute = false, .pause_unfocused = true},
        {.hall = "https://hall.example:8443/pelmak"},
    };
    for (const settings& s : cases) {
        const settings_file back = parse_settings(format_settings(s), "settings.ini");
        EXPECT_FALSE(back.malformed()) << back.warning;
        EXPECT_EQ(back.values, s) << format_settings(s);
    }
}

TEST(Settings, CommentsSectionsBlanksAndSpellingsOfTruth) {
    const settings_file f = parse_settings(
        "# mine\n"
        "[window]\n"
        "\n"
        "  scale=3   ; three\n"
        "fullscreen = yes\r\n"
        "volume =\t55\n"
        "mute = on\n"
        "pause_when_unfocused = 0\n"
        "scale = auto\n",  // the last one wins
        "s.ini");
    EXPECT_FALSE(f.malformed()) << f.warning;
    EXPECT_EQ(
        f.values,
        (settings{
            .scale = 0, .fullscreen = true, .volume = 55, .mute = true, .pause_unfocused = false}));
}

TEST(Settings, AFaultNamesItsLineAndEveryValueIsTheDefault) {
    const struct {
        const char* text;
        const char* warning;
    } cases[] = {
        {"scale = 3\nvolume = 101\n",
         "s.ini:2: volume is '101', expected a whole number from 0 to 100"},
        {"volume = 50\nscale = 17\n",
         "s.ini:2: scale is '17', expected auto or a whole number from 1 to 16"},
        {"mute = 50\n", "s.ini:1: mute is '50', expected true or false"},
        {"volume = -0\n", "s.ini:1: volume is '-0', expected a whole number from 0 to 100"},
        {"scale = 2.5\n", "s.ini:1: scale is '2.5', expected auto or a whole number from 1 to 16"},
        {"scale =\n", "s.ini:1: scale is '', expected auto or a whole number from 1 to 16"},
        {"\n\nfullscreen\n", "s.ini:3: expected NAME = VALUE, got 'fullscreen'"},
        {"volume = 5\nzoom = 2\n", "s.ini:2: unknown setting 'zoom'"},
        {"hall = hall.example\n",
         "s.ini:1: hall is 'hall.example', expected nothing or an http:// or https:// address "
         "without a user, query or fragment"},
        {"hall = https://me:secret@hall.example/\n",
         "s.ini:1: hall is 'https://me:secret@hall.example...', expected nothing or an http:// or "
         "https:// "
         "address without a user, query or fragment"},
        {"scale = \x01\xff\n",
         "s.ini:1: scale is '?"
         "?', expected auto or a whole number from 1 to 16"},
    };
    for (const auto& c : cases) {
        const settings_file f = parse_settings(c.text, "s.ini");
        EXPECT_EQ(f.warning, c.warning) << c.text;
        EXPECT_EQ(f.values, settings{}) << c.text;
    }
}

using SettingsFile = scratch_test;

TEST_F(SettingsFile, MissingGivesTheDefaultsQuietlyAndUnreadableWarns) {
    const settings_file missing = read_settings(dir() / "none.ini");
    EXPECT_FALSE(missing.malformed());
    EXPECT_EQ(missing.values, settings{});

    spit(dir() / "bad.ini", "volume = loud\n");
    EXPECT_EQ(read_settings(dir() / "bad.ini").warning,
              (dir() / "bad.ini").string() +
                  ":1: volume is 'loud', expected a whole number from 0 to 100");
}

// Only a regular file of at most settings_limit bytes is read, and nothing
// waits or grows: a named pipe, a link (to /dev/zero, or even to good
// settings) and a file too large are one warning and the defaults, at once
// and in little memory; the file is left as it is.
TEST_F(SettingsFile, OnlyARegularFileOfItsSizeIsReadAndNothingWaits) {
    const auto path = dir() / "settings.ini";
    const std::string name = path.string();
    spit(dir() / "good.ini", "volume = 7\n");
    const std::string comments(settings_limit - 10, '#');
    const struct {
        const char* what;
        std::function<void()> make;
        std::string warning;  // empty: read
        int volume;
    } cases[] = {
        {"a named pipe", [&] { ::mkfifo(path.c_str(), 0600); },
         name + ": cannot read: a named pipe, not a regular file", 30},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         name + ": cannot read: a symbolic link, which is not followed", 30},
        {"a link to good settings", [&] { std::filesystem::create_symlink("good.ini", path); },
         name + ": cannot read: a symbolic link, which is not followed", 30},
        {"a folder", [&] { std::filesystem::create_directory(path); },
         name + ": cannot read: a folder, not a regular file", 30},
        {"one byte too large", [&] { spit(path, comments + "\nvolume=9\n#"); },
         name + ": cannot read: larger than 64 KiB", 30},
        {"as large as may be", [&] { spit(path, comments + "\nvolume=9\n"); }, "", 9},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        c.make();
        const auto read = in_bounded_child(
            [&] {
                const settings_file f = read_settings(path);
                return f.warning + "|" + std::to_string(f.values.volume);
            },
            std::chrono::seconds(20), rlim_t{256} << 20);
        ASSERT_TRUE(read) << c.what << ": hung, or ran out of memory";
        EXPECT_EQ(*read, c.warning + "|" + std::to_string(c.volume)) << c.what;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.what;
    }
    EXPECT_EQ(slurp(dir() / "good.ini"), "volume = 7\n");
}

TEST_F(SettingsFile, SavedBesideAndRenamedOverNothingLeftBehind) {
    const auto path = dir() / "deep" / "er" / "settings.ini";
    const settings first{.scale = 2};
    ASSERT_EQ(save_settings(path, first), "");
    EXPECT_EQ(read_settings(path).values, first);
    const settings second{.scale = 3, .mute = true};
    ASSERT_EQ(save_settings(path, second), "");
    EXPECT_EQ(read_settings(path).values, second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator{}),
              1);
}

// A run killed at any moment as it saves its settings leaves the file whole,
// the old settings or the new, never a part of one.
TEST_F(SettingsFile, ASaveKilledAtAnyMomentLeavesTheFileWhole) {
    const auto path = dir() / "settings.ini";
    ASSERT_EQ(save_settings(path, settings{}), "");
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    int midway = 0;
    for (int i = 0; i < 40; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int v = 0;; v = (v + 1) % 101) save_settings(path, settings{.volume = v});
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string text = slurp(path);
        const settings_file read = parse_settings(text, "settings.ini");
        ASSERT_FALSE(read.malformed()) << i << ": " << read.warning;
        ASSERT_EQ(text, format_settings(read.values)) << i;
        // What a killed save leaves beside it is its own hidden file.
        for (const auto& e : std::filesystem::directory_iterator(dir()))
            if (e.path() != path) {
                EXPECT_TRUE(e.path().filename().string().starts_with(".settings.ini."));
                std::filesystem::remove(e.path());
                ++midway;
            }
    }
    std::cout << "killed saves (seed " << seed << "): " << midway
              << " of 40 in the middle of one\n";
}

TEST_F(SettingsFile, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    // A folder where the file should be.
    const auto blocked = dir() / "settings.ini";
    std::filesystem::create_directory(blocked);
    spit(blocked / "inside", "kept");
    const std::string e = save_settings(blocked, settings{});
    EXPECT_EQ(e, blocked.string() + ": cannot write: Is a directory");
    EXPECT_EQ(slurp(blocked / "inside"), "kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()),
                            std::filesystem::directory_iterator{}),
              1);

    // A file where its folder should be.
    spit(dir() / "file", "mine");
    const std::string f = save_settings(dir() / "file" / "settings.ini", settings{});
    EXPECT_EQ(f.rfind((dir() / "file").string() + ": cannot make the folder", 0), 0u) << f;
    EXPECT_EQ(slurp(dir() / "file"), "mine");
}

// What is at the settings' path is replaced, never written through: a link's
// target and a pipe's reader see nothing, and the file keeps its permissions.
TEST_F(SettingsFile, ReplacedNeverWrittenThrough) {
    const auto path = dir() / "settings.ini";
    spit(dir() / "elsewhere", "not the settings");
    std::filesystem::create_symlink("elsewhere", path);
    ASSERT_EQ(save_settings(path, settings{.volume = 7}), "");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_settings(path).values.volume, 7);
    EXPECT_EQ(slurp(dir() / "elsewhere"), "not the settings");

    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // no reader: writing into it would block
    ASSERT_EQ(save_settings(path, settings{.volume = 8}), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    std::filesystem::permissions(path, std::filesystem::perms(0640));
    ASSERT_EQ(save_settings(path, settings{.volume = 9}), "");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(read_settings(path).values.volume, 9);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()),
                            std::filesystem::directory_iterator{}),
              2);
}

TEST_F(SettingsFile, TheUsersFoldersFromXdgOrHome) {
    const std::string home = (dir() / "home").string();
    const std::string config = (dir() / "config").string();
    env("HOME", home.c_str());
    env("XDG_PICTURES_DIR", nullptr);

    env("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(settings_path(), dir() / "config" / "pelmak" / "settings.ini");
    // A relative XDG folder is not used.
    env("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(settings_path(), dir() / "home" / ".config" / "pelmak" / "settings.ini");
    env("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(settings_path(), dir() / "home" / ".config" / "pelmak" / "settings.ini");
    EXPECT_EQ(xdg_dir("XDG_STATE_HOME", ".local/state"), dir() / "home" / ".local/state");

    EXPECT_EQ(pictures_dir(), dir() / "home" / "Pictures");
    std::filesystem::create_directories(dir() / "home" / ".config");
    spit(dir() / "home" / ".config" / "user-dirs.dirs",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(pictures_dir(), dir() / "home" / "Bilder");
    env("XDG_PICTURES_DIR", "/srv/pictures");
    EXPECT_EQ(pictures_dir(), std::filesystem::path("/srv/pictures"));
    env("XDG_PICTURES_DIR", nullptr);

    // A user-dirs.dirs that is not a regular file is not read, nor waited
    // on: one warning, and ~/Pictures.
    const auto user_dirs = dir() / "home" / ".config" / "user-dirs.dirs";
    for (const bool fifo : {true, false}) {
        std::filesystem::remove(user_dirs);
        if (fifo)
            ASSERT_EQ(::mkfifo(user_dirs.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", user_dirs);
        const auto found = in_bounded_child(
            [] {
                const warning_capture warnings;
                const auto pictures = pictures_dir();
                std::string out = pictures ? pictures->string() : "none";
                for (const auto& line : warnings.lines()) out += "\n" + line;
                return out;
            },
            std::chrono::seconds(20), rlim_t{256} << 20);
        ASSERT_TRUE(found) << fifo << ": hung, or ran out of memory";
        EXPECT_EQ(*found, (dir() / "home" / "Pictures").string() + "\n" + user_dirs.string() +
                              ": cannot read: " +
                              (fifo ? "a named pipe, not a regular file"
                                    : "a symbolic link, which is not followed") +
                              "; " + (dir() / "home" / "Pictures").string() + " is used");
    }

    env("HOME", nullptr);
    env("XDG_PICTURES_DIR", nullptr);
    EXPECT_EQ(settings_path(), std::nullopt);
    EXPECT_EQ(pictures_dir(), std::nullopt);
}

}  // namespace
}  // namespace pelmak
