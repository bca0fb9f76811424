// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Sound as a WAV file: mono, 16-bit PCM, written as it is rendered. A file
// whose sizes pass what the 32-bit fields of a WAV file can hold (4 GiB, some
// 12 hours at 48 kHz) is completed in the RF64 form instead, the same file
// with 64-bit sizes in a "ds64" chunk. Written to a pipe or a terminal, where
// the header cannot be written again at the end, the header gives its sizes
// as unknown (0xFFFFFFFF), as streamed WAV does.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/output_file.hpp"

namespace pelmak {

class wav_writer {
  public:
    // The largest RIFF size (the file's size less 8) of the plain form.
    static constexpr std::uint64_t largest_riff = 0xFFFFFFFF;

    // Opens the file (beside its target) and writes a header; on failure
    // error() tells why. largest is for tests: the RIFF size past which the
    // file becomes RF64. With a batch, close() hands it to the batch.
    wav_writer(const std::string& path, int sample_rate, std::uint64_t largest = largest_riff,
               output_batch* batch = nullptr);

    bool is_open() const { return file_.is_open(); }
    const std::string& error() const { return file_.error(); }

    void write(std::span<const std::int16_t> samples);

    // Completes the header with the sizes (in the RF64 form if they need it)
    // and puts the file in place (or hands it to its batch); returns the
    // error of any write, or an empty string.
    std::string close();

  private:
    output_file file_;
    int sample_rate_;
    std::uint64_t largest_;
    std::uint64_t samples_ = 0;
};

}  // namespace pelmak
