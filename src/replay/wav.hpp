// Sound as a WAV file: mono, 16-bit PCM, written as it is rendered.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace pelmak {

class wav_writer {
  public:
    // Opens (truncates) the file and writes a header; on failure error() tells why.
    wav_writer(const std::string& path, int sample_rate);

    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }

    void write(std::span<const std::int16_t> samples);

    // Completes the header with the sizes and closes the file; returns the
    // error of any write, or an empty string.
    std::string close();

  private:
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    void fail(const char* what);

    std::string path_;
    int sample_rate_;
    std::unique_ptr<std::FILE, closer> file_;
    std::uint64_t samples_ = 0;
    std::string error_;
};

}  // namespace pelmak
