// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the hall does with a submitted game, on any bytes: the key file is
// refused with a status of its own and one line, or replayed to an end
// within the bounds, the same twice; the name is "anonymous" or what it
// keeps, and keeping it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hall/names.hpp"
#include "hall/replay.hpp"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "hall request: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace pelmak::hall;

    const std::string name = clean_name(bytes.substr(0, 100));
    if (clean_name(name) != name) broken("a kept name changes when kept again");
    if (name.empty() || name.size() > 4 * longest_name) broken("a kept name of a wrong length");

    replay_limits limits;
    limits.frames = 3000;
    const auto first = verify(bytes, limits);
    if (const auto* r = std::get_if<refusal>(&first)) {
        if (r->status != 400 && r->status != 413 && r->status != 422) broken("a refusal's status");
        if (r->error.empty() || r->error.find('\n') != std::string::npos)
            broken("a refusal not of one line");
        if (r->status == 400 && r->error != "the key file is empty" &&
            r->error.rfind("key file:", 0) != 0)
            broken("a key file refused without its line");
        return 0;
    }
    const auto& result = std::get<game_result>(first);
    if (result.frames > limits.frames) broken("a game past the bound was accepted");
    const auto again = verify(bytes, limits);
    const auto* same = std::get_if<game_result>(&again);
    if (!same || same->score != result.score || same->level != result.level ||
        same->frames != result.frames)
        broken("the same key file replayed to another end");
    return 0;
}
