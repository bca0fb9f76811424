// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What the desktop game remembers between runs: the window's scale and
// fullscreen, the volume and mute, whether losing the focus pauses, and the
// hall of fame that `pelmak --submit` sends games to. Kept
// in settings.ini in the user's configuration folder
// ($XDG_CONFIG_HOME/pelmak/, by default ~/.config/pelmak/).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmak {

struct settings {
    int scale = 0;  // 0: the largest whole scale that fits the screen; else 1-16
    bool fullscreen = false;
    int volume = 30;  // 0-100
    bool mute = false;
    bool pause_unfocused = true;
    std::string hall{};  // the hall of fame's address (app/hall_address.hpp), or empty for none

    bool operator==(const settings&) const = default;
};

struct settings_file {
    settings values;      // the defaults where the file is missing or malformed
    std::string warning;  // "PATH:LINE: reason" for a malformed file, or empty
    bool malformed() const { return !warning.empty(); }
};

// Reads the text of a settings file; name is used in the warning. Any fault
// leaves every value at its default.
settings_file parse_settings(std::string_view text, std::string_view name);
// The largest settings file read: the program writes some 250 bytes.
inline constexpr std::size_t settings_limit = 64 << 10;

// Reads the file; a missing file gives the defaults and no warning. A link,
// a named pipe, a device or a file larger than settings_limit is not read:
// one warning naming it, and the defaults.
settings_file read_settings(const std::filesystem::path& path);

// The text that read_settings reads back as s.
std::string format_settings(const settings& s);
// Writes the file beside its place and renames it over the old one, making
// its folder if need be. Returns the problem as one line, or an empty string.
std::string save_settings(const std::filesystem::path& path, const settings& s);

// $XDG_CONFIG_HOME/pelmak/settings.ini, or ~/.config/pelmak/settings.ini;
// none when neither is set.
std::optional<std::filesystem::path> settings_path();

// What the command line gives of the settings: each value given wins over
// the remembered one for its run, and is not remembered.
struct settings_given {
    std::optional<int> scale;
    std::optional<int> volume;
    bool fullscreen = false;          // --fullscreen
    bool mute = false;                // --mute
    bool no_pause_unfocused = false;  // --no-pause-unfocused
};

// The settings of a run: the remembered ones with what the command line gives.
settings for_this_run(const settings& remembered, const settings_given& given);

// What the window ended with, of what is remembered.
struct window_at_end {
    bool fullscreen = false;
    bool mute = false;
    std::optional<int> scale;  // the whole scale the player resized the window to
};

// After a run with the settings run: what the player changed in the window
// (fullscreen and mute switched, a new scale) goes into the file's settings,
// and the file at path is written back when that changes it (a malformed one
// is left as it is). Returns the problem as one line, or an empty string.
std::string keep_window_changes(const std::filesystem::path& path, const settings_file& file,
                                const settings& run, const window_at_end& end);

}  // namespace pelmak
