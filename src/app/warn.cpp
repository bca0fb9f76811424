// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/warn.hpp"

#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <utility>

#include "platform/warning_sink.hpp"

namespace pelmak {
namespace {

// Where the lines go instead of standard error while a capture lives, and
// the lock of it (a sound thread may warn).
std::mutex capture_lock;
std::vector<std::string>* captured = nullptr;

void to_standard_error(std::string_view line) {
    try {
        std::string text = "pelmak: ";
        (text += line) += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
    } catch (const std::bad_alloc&) {
        // "out of memory" itself, in pieces.
        std::fputs("pelmak: ", stderr);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
}

}  // namespace

void warn(std::string_view line) {
    const std::lock_guard lock(capture_lock);
    if (captured)
        captured->emplace_back(line);
    else
        to_standard_error(line);
}

void connect_platform_warnings() {
    pc::set_warning_sink([](std::string_view line) { warn(line); });
}

warning_capture::warning_capture() {
    connect_platform_warnings();
    const std::lock_guard lock(capture_lock);
    previous_ = std::exchange(captured, &lines_);
}

warning_capture::~warning_capture() {
    const std::lock_guard lock(capture_lock);
    captured = previous_;
}

std::vector<std::string> warning_capture::lines() const {
    const std::lock_guard lock(capture_lock);
    return lines_;
}

}  // namespace pelmak
