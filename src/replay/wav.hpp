// Sound as a WAV file: mono, 16-bit PCM, written as it is rendered.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "output_file.hpp"

namespace pelmak {

class wav_writer {
  public:
    // Opens (truncates) the file and writes a header; on failure error() tells why.
    wav_writer(const std::string& path, int sample_rate);

    bool is_open() const { return file_.is_open(); }
    const std::string& error() const { return file_.error(); }

    void write(std::span<const std::int16_t> samples);

    // Completes the header with the sizes and closes the file; returns the
    // error of any write, or an empty string.
    std::string close();

  private:
    output_file file_;
    int sample_rate_;
    std::uint64_t samples_ = 0;
};

}  // namespace pelmak
