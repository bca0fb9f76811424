// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// CSV files of whole numbers: a header line, then one row per call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/output_file.hpp"

namespace pelmak {

class csv_writer {
  public:
    // Opens the file (beside its target) and writes the header line; on
    // failure error() tells why. With a batch, close() hands it to the batch.
    csv_writer(const std::string& path, std::string_view header, output_batch* batch = nullptr);

    bool is_open() const { return file_.is_open(); }
    const std::string& error() const { return file_.error(); }

    void row(std::span<const std::int64_t> values);

    // Completes the file and puts it in place (or hands it to its batch);
    // returns the error of any write, or an empty string.
    std::string close() { return file_.close(); }

  private:
    output_file file_;
};

}  // namespace pelmak
