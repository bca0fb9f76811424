// A file that a run writes: opened (truncated) at once, and its first failure
// kept as one line that names the file ("PATH: cannot write: ..." or
// "PATH: write failed: ...").
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace pelmak {

class output_file {
  public:
    explicit output_file(const std::string& path);

    bool is_open() const { return file_ != nullptr; }
    // The first failure, or an empty string.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // Each does nothing once a failure is kept, and tells whether all is well.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool flush();
    bool rewind();  // back to the start, to write a header last

    // For a library that writes through the stream itself: its failures
    // show at close().
    std::FILE* stream() const { return file_.get(); }

    // Flushes and closes; returns the first failure, or an empty string.
    std::string close();

  private:
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool fail();

    std::string path_;
    std::unique_ptr<std::FILE, closer> file_;
    std::string error_;
};

}  // namespace pelmak
