// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The settings file on any bytes: it reads to settings in their ranges that
// write out and read back the same, or to one warning line of plain text that
// names the file and one of its lines, with every value at its default; read
// from a file it gives the same, or (past the limit) one warning unread.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "files/decimal.hpp"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "settings: %s\n", rule);
    std::abort();
}

bool in_range(const pelmak::settings& s) {
    return s.scale >= 0 && s.scale <= 16 && s.volume >= 0 && s.volume <= 100;
}

void check(const pelmak::settings_file& f, std::string_view text, const std::string& name) {
    if (!f.malformed()) {
        if (!in_range(f.values)) broken("a value out of range");
        const auto again = pelmak::parse_settings(pelmak::format_settings(f.values), "again");
        if (again.malformed() || !(again.values == f.values))
            broken("settings that do not read back the same");
        return;
    }
    if (!(f.values == pelmak::settings{})) broken("a warning with values not the defaults");
    for (const char c : f.warning)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) broken("a warning not plain text");
    if (!f.warning.starts_with(name + ":")) broken("a warning without the file's name");
    std::string_view rest = std::string_view(f.warning).substr(name.size() + 1);
    const auto line = pelmak::take_whole_number(rest, UINT32_MAX);
    if (!line || !rest.starts_with(": ")) broken("a warning without its line");
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    if (*line == 0 || *line > lines + 1) broken("a warning naming a line that is not there");
}

// A scratch folder of this process, removed when it ends.
struct scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("pelmak-settings-fuzz-" + std::to_string(::getpid()));
    scratch() { std::filesystem::create_directories(dir); }
    ~scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& scratch_file() {
    static const scratch s;
    static const std::filesystem::path file = s.dir / "settings.ini";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = pelmak::parse_settings(text, "s.ini");
    check(parsed, text, "s.ini");

    const auto& file = scratch_file();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) broken("the scratch file cannot be written");
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) broken("a short write");
    std::fclose(out);
    const auto read = pelmak::read_settings(file);
    if (size > pelmak::settings_limit) {
        if (read.warning != file.string() + ": cannot read: larger than 64 KiB")
            broken("a file past the limit not refused");
        return 0;
    }
    check(read, text, file.string());
    if (!(read.values == parsed.values) || read.malformed() != parsed.malformed())
        broken("the file reads otherwise than its text");
    return 0;
}
