// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The user's own folders and files: where they are (the XDG base
// directories) and how one is replaced without ever being left half written.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmak {

// A folder from an XDG variable (used when it holds an absolute path), else
// $HOME/fallback; none when neither is set.
std::optional<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback);

// The user's pictures folder: $XDG_PICTURES_DIR, else the one named in
// user-dirs.dirs of the configuration folder, else ~/Pictures. A
// user-dirs.dirs that cannot be read as read_user_file reads it is one
// warning, and ~/Pictures.
std::optional<std::filesystem::path> pictures_dir();

// Opens a file in the user's folders for reading, the way every such file
// is opened: never through a symbolic link, never waiting (a named pipe is
// opened without a writer, then refused), and only a regular file. Returns
// the descriptor, or -1 with error set: an errno, where ELOOP means a
// symbolic link; EINVAL means something there that is not a regular file
// (then kind, if given, says what: "a named pipe", "a folder", ...).
int open_user_file(const std::filesystem::path& path, int& error, std::string* kind = nullptr);

// Why a user's file could not be opened, for "PATH: cannot read: ...".
std::string user_file_problem(int error, const std::string& kind);

// A small file of the user's read whole, opened by open_user_file, of at
// most limit bytes (a larger one is refused unread).
struct user_file_text {
    std::optional<std::string> text;  // none when missing or refused
    // "PATH: cannot read: reason" when something is there but refused or
    // unreadable; empty when the file is missing or read.
    std::string problem;
};
user_file_text read_user_file(const std::filesystem::path& path, std::size_t limit);

// When a file of the user's was made, for its name: the local date and time
// to the second, "2025-01-31_140509".
std::string time_stamp(std::chrono::system_clock::time_point when);

// Writes text to a new file beside path, flushes it to the disk and renames
// it over path, making the folder if need be: path holds either its old
// contents or all of the new. The outputs' writer does it (files/output_file),
// with whatever is at path replaced, never written through (a link there is
// replaced, its target left alone). Returns the problem as one line naming
// the file, or an empty string.
std::string replace_file(const std::filesystem::path& path, std::string_view text);

// A lock file, held with flock for as long as this lives and removed when
// let go of: it tells another run of the program to leave alone what it
// stands for (a kept game being played). Removed before it is let go of, so
// that no run takes a lock on a file about to disappear; and a lock taken on
// a file that was removed meanwhile is taken again on the one in its place.
class file_lock {
  public:
    // Not held.
    file_lock() = default;
    // Takes the lock at path without waiting, making the file if need be.
    explicit file_lock(std::filesystem::path path);
    ~file_lock() { release(); }
    file_lock(file_lock&& other) noexcept;
    file_lock& operator=(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why it is not held: 0 when another run holds it, else the errno of
    // the lock file that could not be made.
    int error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    // Removes the lock file and lets go of it.
    void release();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace pelmak
