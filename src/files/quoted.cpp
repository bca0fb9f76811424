// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "files/quoted.hpp"

namespace pelmak {

std::string quoted(std::string_view text, std::size_t longest) {
    std::string out = "'";
    for (const char c : text.substr(0, longest)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (text.size() > longest) out += "...";
    return out + "'";
}

}  // namespace pelmak
