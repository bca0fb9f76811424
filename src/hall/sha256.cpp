// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/sha256.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace pelmak::hall {

// Runs all the bytes through one OpenSSL digest context, then writes each digest byte as two
// hexadecimal digits. A failure throws std::runtime_error, which is not a store_error, and the
// context is freed either way.
std::string sha256_hex(std::string_view bytes) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The first failure ends the chain, so a null context never reaches OpenSSL.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xA7 becomes "a7".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace pelmak::hall
