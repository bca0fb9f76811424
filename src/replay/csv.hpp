// CSV files of whole numbers: a header line, then one row per call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pelmak {

class csv_writer {
  public:
    // Opens (truncates) the file and writes the header line; on failure
    // error() tells why.
    csv_writer(const std::string& path, std::string_view header);

    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }

    void row(std::span<const std::int64_t> values);

    // Flushes and closes; returns the error of any write, or an empty string.
    std::string close();

  private:
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    void put(std::string_view text);

    std::string path_;
    std::unique_ptr<std::FILE, closer> file_;
    std::string error_;
};

// The trace's header: "frame,time_ms," and the game record's field names.
std::string trace_header();

}  // namespace pelmak
