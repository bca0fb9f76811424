/*
 * Writes text to a file and keeps the first failure as one message. The header and the rows both
 * go through put(), which sends nothing more once an error is kept, so close() reports the
 * earliest failure.
 */
#include "csv.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "game.hpp"

namespace pelmak {

csv_writer::csv_writer(const std::string& path, std::string_view header) : path_(path) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) {
        error_ = path + ": cannot write: " + std::strerror(errno);
        return;
    }
    put(header);
    put("\n");
}

void csv_writer::put(std::string_view text) {
    if (!file_ || !error_.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size())
        error_ = path_ + ": write failed: " + std::strerror(errno);
}

void csv_writer::row(std::span<const std::int64_t> values) {
    char line[1024];
    char* p = line;
    // One byte is held back for the newline. An int64 takes at most 20 characters, so 48 values
    // with their 47 commas need at most 1007 of the 1023 bytes.
    char* const end = line + sizeof line - 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            if (p == end) break;
            *p++ = ',';
        }
        const auto r = std::to_chars(p, end, values[i]);
        if (r.ec != std::errc{}) break;
        p = r.ptr;
    }
    *p++ = '\n';
    put({line, static_cast<std::size_t>(p - line)});
}

std::string csv_writer::close() {
    if (!file_) return error_;
    errno = 0;
    // release() gives the stream up first, so the deleter does not close it again.
    if (std::fclose(file_.release()) != 0 && error_.empty())
        error_ = path_ + ": write failed: " + std::strerror(errno);
    return error_;
}

std::string trace_header() {
    std::string h = "frame,time_ms";
    for (const char* name : game_state_fields) (h += ',') += name;
    return h;
}

}  // namespace pelmak
