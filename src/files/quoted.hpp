// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A piece of a file (a key file's word, a setting's value) as an error line
// shows it, so that whatever the file holds the line stays one line of
// plain text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmak {

// In quotes, its first longest bytes, anything but printable ASCII as '?',
// "..." when cut.
std::string quoted(std::string_view text, std::size_t longest);

}  // namespace pelmak
