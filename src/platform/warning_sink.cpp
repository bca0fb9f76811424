// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "platform/warning_sink.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace pc {
namespace {

// The sink and its lock: with the current machine and the stop a signal
// asks for, the platform's only state outside a machine.
std::mutex sink_lock;
warning_sink sink;

void to_standard_error(std::string_view line) {
    std::fputs("pelmak: ", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace

void warn(std::string_view line) {
    const std::lock_guard lock(sink_lock);
    if (sink)
        sink(line);
    else
        to_standard_error(line);
}

warning_sink set_warning_sink(warning_sink next) {
    const std::lock_guard lock(sink_lock);
    return std::exchange(sink, std::move(next));
}

}  // namespace pc
