// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The option parser on any command line (the input split at NUL bytes into
// arguments): it returns options or an exit status of its own, and the
// options it returns hold together.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/options.hpp"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "option parser: %s\n", rule);
    std::abort();
}

// A name that ends in .png, in any case, after at least one character.
bool png_name(const std::string& file) {
    if (file.size() <= 4) return false;
    std::string tail = file.substr(file.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"pelmak"};
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(arg);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const auto parsed = pelmak::parse_options(static_cast<int>(args.size()), argv.data());
    if (const int* status = std::get_if<int>(&parsed)) {
        if (*status != pelmak::exit_ok && *status != pelmak::exit_usage &&
            *status != pelmak::exit_output)
            broken("an odd exit status");
        return 0;
    }
    const pelmak::options& o = std::get<pelmak::options>(parsed);
    if (o.scale < 0 || o.scale > 16) broken("a scale out of range");
    if (o.volume < 0 || o.volume > 100) broken("a volume out of range");
    if (o.headless && o.replay.empty()) broken("headless without a key file");
    if (o.outputs.frames && (*o.outputs.frames == 0 || *o.outputs.frames > pelmak::max_frame))
        broken("frames out of range");
    for (const std::string* file : {&o.replay, &o.outputs.record, &o.outputs.trace,
                                    &o.outputs.tones, &o.outputs.wav, &o.outputs.text})
        if (file->starts_with('-')) broken("a file name that is an option");
    for (const auto& s : o.outputs.screenshots) {
        if (!png_name(s.file)) broken("a screenshot not named FILE.png");
        if (s.frame && (*s.frame == 0 || *s.frame > pelmak::max_frame))
            broken("a screenshot frame out of range");
    }
    return 0;
}
