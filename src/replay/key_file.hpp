// Key files: a recorded game, one key a line, "FRAMES CODE" in decimal.
// FRAMES is how many frames had run when the key was read, CODE the byte that
// getch returned. '#' starts a comment; blank lines are allowed; FRAMES never
// decreases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "key_script.hpp"
#include "output_file.hpp"

namespace pelmak {

struct key_file {
    std::vector<pc::scripted_key> keys;
    std::string error;  // "FILE:LINE: reason" (or "FILE: reason"); empty when the file was read
    bool ok() const { return error.empty(); }
};

// Reads and checks a whole key file.
key_file read_key_file(const std::string& path);
// Checks the text of a key file; name is used in the error.
key_file parse_key_file(std::string_view text, std::string_view name);

// Writes every key read to a key file, flushed at once, so that a run that is
// closed or killed leaves a valid file of what was played.
class key_recorder {
  public:
    // Opens (truncates) the file; on failure error() tells why.
    explicit key_recorder(const std::string& path);

    bool is_open() const { return file_.is_open(); }
    const std::string& error() const { return file_.error(); }

    // Writes "FRAMES CODE". The first write that fails writes one warning line
    // to standard error; recording stops there and the game goes on.
    void record(std::uint64_t frames, int code);
    bool failed() const { return failed_; }

  private:
    output_file file_;
    bool failed_ = false;
};

}  // namespace pelmak
