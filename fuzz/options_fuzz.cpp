// The option parser on any command line (the input split at NUL bytes into
// arguments): it returns options or an exit status of its own, and the
// options it returns hold together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "options.hpp"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "option parser: %s\n", rule);
    std::abort();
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
        if (*status != pelmak::exit_ok && *status != pelmak::exit_usage)
            broken("an odd exit status");
        return 0;
    }
    const pelmak::options& o = std::get<pelmak::options>(parsed);
    if (o.scale < 0 || o.scale > 16) broken("a scale out of range");
    if (o.volume < 0 || o.volume > 100) broken("a volume out of range");
    if (o.headless && o.replay.empty()) broken("headless without a key file");
    if (o.outputs.frames && *o.outputs.frames == 0) broken("zero frames");
    for (const auto& s : o.outputs.screenshots)
        if (s.file.empty()) broken("a screenshot without a file");
    return 0;
}
