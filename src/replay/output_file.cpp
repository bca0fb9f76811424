/*
 * Wraps a stdio stream so that its first failure sticks. Each operation clears errno, tries, and
 * on failure goes through fail(), which keeps the message and returns false; later calls then do
 * nothing.
 */
#include "output_file.hpp"

#include <cerrno>
#include <cstring>

namespace pelmak {

output_file::output_file(const std::string& path) : path_(path) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) error_ = path + ": cannot write: " + std::strerror(errno);
}

bool output_file::fail() {
    if (error_.empty())
        error_ = path_ + ": write failed" + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
}

bool output_file::write(const void* data, std::size_t size) {
    if (!file_ || !error_.empty()) return false;
    errno = 0;
    return std::fwrite(data, 1, size, file_.get()) == size || fail();
}

bool output_file::flush() {
    if (!file_ || !error_.empty()) return false;
    errno = 0;
    return std::fflush(file_.get()) == 0 || fail();
}

bool output_file::rewind() {
    if (!file_ || !error_.empty()) return false;
    errno = 0;
    return std::fseek(file_.get(), 0, SEEK_SET) == 0 || fail();
}

std::string output_file::close() {
    if (!file_) return error_;
    // Asked before fclose, which ends the stream's life; this catches failures of code that wrote
    // through stream() and not through write().
    const bool failed_before = std::ferror(file_.get()) != 0;
    errno = 0;
    if (std::fclose(file_.release()) != 0 || failed_before) fail();
    return error_;
}

}  // namespace pelmak
