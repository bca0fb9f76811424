// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The key-file reader on any bytes: it either gives keys whose frames never
// go back, or one line of error and no keys; what it gives reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/key_file.hpp"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "key file reader: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pelmak::key_file file = pelmak::parse_key_file(text, "fuzz.keys");
    if (!file.ok()) {
        if (!file.keys.empty()) broken("keys given with an error");
        if (file.error.find('\n') != std::string::npos) broken("an error of more than one line");
        if (file.error.rfind("fuzz.keys:", 0) != 0) broken("an error without the file's name");
        return 0;
    }
    std::string again;
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        if (i > 0 && file.keys[i].frames < file.keys[i - 1].frames) broken("frames went back");
        again +=
            std::to_string(file.keys[i].frames) + " " + std::to_string(file.keys[i].code) + "\n";
    }
    const pelmak::key_file reread = pelmak::parse_key_file(again, "again.keys");
    if (!reread.ok() || reread.keys.size() != file.keys.size()) broken("the keys do not read back");
    for (std::size_t i = 0; i < file.keys.size(); ++i)
        if (reread.keys[i].frames != file.keys[i].frames ||
            reread.keys[i].code != file.keys[i].code)
            broken("a key reads back different");
    return 0;
}
