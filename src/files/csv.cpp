// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "files/csv.hpp"

#include <charconv>

namespace pelmak {

csv_writer::csv_writer(const std::string& path, std::string_view header, output_batch* batch)
    : file_(path, batch) {
    if (file_.write(header)) file_.write("\n");
}

// Each value takes at most 20 characters with its sign, so 48 values and their 47 commas (1007
// bytes) fit in any case.
void csv_writer::row(std::span<const std::int64_t> values) {
    char line[1024];
    char* p = line;
    // One byte is kept back for the line break, which is added without a check of its own.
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
    file_.write(line, static_cast<std::size_t>(p - line));
}

}  // namespace pelmak
