// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The SHA-256 of a key file, which tells one file from another on the board
// (OpenSSL's EVP digest).
#pragma once

#include <string>
#include <string_view>

namespace pelmak::hall {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace pelmak::hall
