// The user's own folders and files: where they are (the XDG base
// directories) and how one is replaced without ever being left half written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmak {

// A folder from an XDG variable (used when it holds an absolute path), else
// $HOME/fallback; none when neither is set.
std::optional<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback);

// The user's pictures folder: $XDG_PICTURES_DIR, else the one named in
// user-dirs.dirs of the configuration folder, else ~/Pictures.
std::optional<std::filesystem::path> pictures_dir();

// Writes text to a new file beside path, flushes it to the disk and renames
// it over path, making the folder if need be: path holds either its old
// contents or all of the new. The outputs' writer does it (files/output_file),
// with whatever is at path replaced, never written through (a link there is
// replaced, its target left alone). Returns the problem as one line naming
// the file, or an empty string.
std::string replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace pelmak
