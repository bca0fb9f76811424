// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Key files: a recorded game, one key a line, "FRAMES CODE" in decimal.
// FRAMES is how many frames had run when the key was read, CODE the byte that
// getch returned. '#' starts a comment; blank lines are allowed; FRAMES never
// decreases. A line is at most 4096 bytes, at most 2^20 lines in a row may be
// without a key and at most 2^20 keys may have the same FRAMES, so that any
// input is read in bounded memory and lets the game run on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/output_file.hpp"
#include "platform/key_script.hpp"

namespace pelmak {

inline constexpr std::size_t longest_key_line = 4096;  // bytes, without the line break
inline constexpr std::uint64_t most_lines_without_a_key = std::uint64_t{1} << 20;
inline constexpr std::uint64_t most_keys_at_one_frame = std::uint64_t{1} << 20;

struct key_file {
    std::vector<pc::scripted_key> keys;
    std::string error;  // "FILE:LINE: reason" (or "FILE: reason"); empty when the file was read
    bool ok() const { return error.empty(); }
};

// Reads and checks a whole key file, keeping every key (small files: tests,
// benchmarks).
key_file read_key_file(const std::string& path);
// Checks the text of a key file; name is used in the error.
key_file parse_key_file(std::string_view text, std::string_view name);

// What the check of a key file keeps from line to line.
struct key_lines {
    std::uint64_t line_number = 0;  // of the last line checked
    std::uint64_t previous = 0;     // the frames of the last key
    std::uint64_t without_key = 0;  // lines since the last key
    std::uint64_t at_previous = 0;  // keys so far with the frames of the last one
};

// Where the bytes of a key file come from: a file, or what a browser page
// fetched or unpacked.
class key_bytes {
  public:
    virtual ~key_bytes() = default;
    // Reads up to into.size() bytes: how many, 0 at the end; none, with why
    // (the reason, without the file's name), when they cannot be read.
    virtual std::optional<std::size_t> read(std::span<char> into, std::string& why) = 0;
    // Whether the bytes can be read again from their start (a regular file).
    virtual bool rereadable() const = 0;
    // Back to the start; false, with why, when they cannot be.
    virtual bool rewind(std::string& why) = 0;
    // What a read calls while it waits for bytes that have not come (a
    // silent pipe); bytes that never wait ignore it.
    virtual void call_while_waiting(std::function<void()> call) { (void)call; }
};

// What a key file may be.
enum class key_input {
    // A file named on the command line: wherever its links lead, a pipe or
    // a device too (/dev/stdin).
    as_given,
    // A file of the program's own (a kept game): never through a symbolic
    // link, never waiting to be opened (a named pipe), a regular file only.
    own_file,
};

// A key file read line by line as its keys are asked for: it holds one line
// at a time, whatever the file's size.
class key_file_reader {
  public:
    // Opens the file; on failure error() tells why. An open or a read that
    // a signal interrupts, and a read from a stream that waits for bytes
    // that have not come (every few tens of milliseconds), calls interrupted
    // (which may end the program) and goes on.
    explicit key_file_reader(const std::string& path, std::function<void()> interrupted = {},
                             key_input input = key_input::as_given);
    // The bytes of another source; name is used in the errors.
    key_file_reader(std::string name, std::unique_ptr<key_bytes> bytes);
    ~key_file_reader();
    key_file_reader(const key_file_reader&) = delete;
    key_file_reader& operator=(const key_file_reader&) = delete;

    // The next key; none at the end of the file or at a fault, which error()
    // then tells.
    std::optional<pc::scripted_key> next();
    const std::string& error() const { return error_; }

    // Whether it can be read again from its start (a regular file).
    bool rereadable() const { return bytes_ && bytes_->rereadable(); }
    // Back to the first line; false, with error(), if it cannot be.
    bool restart();

    // Also called while a read waits for bytes that have not come, after
    // interrupted: a host takes its events there (a window to be closed).
    void call_while_waiting(std::function<void()> call);

  private:
    bool next_line(std::string_view& line);
    bool fill();

    std::string name_;
    std::unique_ptr<key_bytes> bytes_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    bool at_eof_ = false;
    std::string line_;  // a line that spans two reads of the buffer
    key_lines lines_;
    std::string error_;
};

// A key file found broken while its game is played (a stream read as it
// goes: a pipe, a device).
class key_file_fault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The keys of --replay for a game: a regular file (any source that can be
// read again) is checked whole before the game starts (two passes, nothing
// kept); any other file (a pipe, a device) is checked as far as its first
// key, and then as the game reads it: a fault found later ends the game by
// key_file_fault. error is set when the file cannot be played at all.
struct replay_keys {
    pc::key_script script;
    std::string error;
};
// interrupted is called when a signal interrupts an open or a read, and
// while a read waits on a silent pipe; the script's call_while_waiting adds
// what the host does meanwhile.
replay_keys open_replay(const std::string& path, std::function<void()> interrupted = {},
                        key_input input = key_input::as_given);
replay_keys open_replay(std::unique_ptr<key_file_reader> reader);

// Writes every key read to a key file, flushed at once. The file is written
// beside its target and put in its place when the game has read its first
// key; from then on a run that is closed or killed leaves a valid file of
// what was played, and one that ends before the first key leaves the old file
// as it was.
class key_recorder {
  public:
    // One warning line (without "pelmak: ").
    using warning = std::function<void(std::string_view line)>;

    // Opens the file beside the target; on failure error() tells why. label
    // starts the warning of a failed write ("--record "), given to warn.
    key_recorder(const std::string& path, std::string label, warning warn);

    bool is_open() const { return file_.is_open(); }
    const std::string& error() const { return file_.error(); }

    // Writes "FRAMES CODE". The first write that fails gives one warning
    // line; recording stops there (the file keeps its whole lines) and the
    // game goes on.
    void record(std::uint64_t frames, int code);
    bool failed() const { return failed_; }

  private:
    output_file file_;
    std::string label_;
    warning warn_;
    bool failed_ = false;
};

}  // namespace pelmak
