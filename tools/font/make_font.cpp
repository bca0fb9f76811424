// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Makes the 8 x 16 text font: for every code page 865 byte, the glyph of its
// Unicode code point from the console font (a gzipped PSF1 or PSF2 with a
// Unicode table), or from the Unifont hex file when the console font lacks it.
// Writes a C++ source defining pc::detail::font_8x16.
//
//   pelmak_make_font CONSOLE.psf.gz UNIFONT.hex OUTPUT.cpp
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp865.hpp"
#include "platform/utf8.hpp"

namespace {

using glyph_rows = std::array<std::uint8_t, 16>;

struct failure {
    std::string message;
};

std::vector<std::uint8_t> read_gzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw failure{path + ": cannot open"};
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const int n = gzread(f, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            gzclose(f);
            throw failure{path + ": not a readable gzip file"};
        }
        if (n == 0) break;
        data.insert(data.end(), buffer.begin(), buffer.begin() + n);
    }
    gzclose(f);
    return data;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

// The console font's glyphs by code point (single code points only).
std::map<char32_t, glyph_rows> read_psf(const std::string& path) {
    const auto d = read_gzip(path);
    std::size_t glyphs_at = 0, count = 0, table_at = 0;
    bool psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const std::uint8_t mode = d[2];
        if (d[3] != 16) throw failure{path + ": glyphs are not 16 rows high"};
        if (!(mode & 0x02)) throw failure{path + ": has no Unicode table"};
        glyphs_at = 4;
        count = (mode & 0x01) ? 512 : 256;
        table_at = glyphs_at + count * 16;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        const std::uint32_t header = le32(d, 8), flags = le32(d, 12);
        count = le32(d, 16);
        const std::uint32_t size = le32(d, 20), height = le32(d, 24), width = le32(d, 28);
        if (height != 16 || width != 8 || size != 16)
            throw failure{path + ": glyphs are not 8 x 16"};
        if (!(flags & 1)) throw failure{path + ": has no Unicode table"};
        glyphs_at = header;
        table_at = glyphs_at + count * 16;
    } else {
        throw failure{path + ": not a PSF font"};
    }
    if (table_at > d.size()) throw failure{path + ": truncated"};

    std::map<char32_t, glyph_rows> by_code;
    std::size_t p = table_at;
    for (std::size_t g = 0; g < count && p < d.size(); ++g) {
        glyph_rows rows{};
        for (std::size_t r = 0; r < 16; ++r) rows[r] = d[glyphs_at + g * 16 + r];
        bool in_sequence = false;
        for (;;) {
            if (psf2) {
                if (p >= d.size()) throw failure{path + ": truncated Unicode table"};
                const std::uint8_t b = d[p];
                if (b == 0xFF) {
                    ++p;
                    break;
                }
                if (b == 0xFE) {
                    in_sequence = true;
                    ++p;
                    continue;
                }
                // One UTF-8 encoded code point.
                const std::string_view table(reinterpret_cast<const char*>(d.data()), d.size());
                const auto u = pc::next_code_point(table, p);
                if (!u) throw failure{path + ": not UTF-8 in the Unicode table"};
                if (!in_sequence) by_code.emplace(*u, rows);
            } else {
                if (p + 1 >= d.size()) throw failure{path + ": truncated Unicode table"};
                const unsigned u = d[p] | unsigned(d[p + 1]) << 8;
                p += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
                if (!in_sequence) by_code.emplace(char32_t(u), rows);
            }
        }
    }
    return by_code;
}

// The 8 x 16 glyphs (32 hex digits) of a Unifont hex file.
std::map<char32_t, glyph_rows> read_unifont(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw failure{path + ": cannot open"};
    std::map<char32_t, glyph_rows> by_code;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.size() - colon - 1 != 32) continue;
        glyph_rows rows{};
        try {
            const auto u = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
            for (std::size_t r = 0; r < 16; ++r)
                rows[r] = static_cast<std::uint8_t>(
                    std::stoul(line.substr(colon + 1 + 2 * r, 2), nullptr, 16));
            by_code.emplace(u, rows);
        } catch (const std::exception&) {
            continue;
        }
    }
    return by_code;
}

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pelmak_make_font CONSOLE.psf.gz UNIFONT.hex OUTPUT.cpp\n");
        return 2;
    }
    try {
        const auto console = read_psf(argv[1]);
        std::optional<std::map<char32_t, glyph_rows>> unifont;  // read only when needed
        std::ostringstream src;
        src << "// Made by pelmak_make_font from " << argv[1] << " (and " << argv[2]
            << " where marked); do not edit.\n"
            << "#include \"platform/font.hpp\"\n\nnamespace pc::detail {\n\n"
            << "const std::array<std::array<std::uint8_t, 16>, 256> font_8x16 = {{\n";
        for (unsigned b = 0; b < 256; ++b) {
            const char32_t u = pc::cp865_unicode[b];
            const glyph_rows* rows = nullptr;
            bool fallback = false;
            if (auto it = console.find(u); it != console.end()) {
                rows = &it->second;
            } else {
                if (!unifont) unifont = read_unifont(argv[2]);
                if (auto f = unifont->find(u); f != unifont->end())
                    rows = &f->second, fallback = true;
            }
            if (!rows)
                throw failure{"no glyph for U+" + hex(unsigned(u), 4) + " (byte 0x" + hex(b, 2) +
                              ") in either font"};
            src << "    {{";
            for (std::size_t r = 0; r < 16; ++r)
                src << (r ? ", " : "") << "0x" << hex((*rows)[r], 2);
            src << "}},  // 0x" << hex(b, 2) << " U+" << hex(unsigned(u), 4)
                << (fallback ? " (unifont)" : "") << "\n";
        }
        src << "}};\n\n}  // namespace pc::detail\n";
        std::ofstream out(argv[3], std::ios::binary);
        out << src.str();
        if (!out.flush()) throw failure{std::string(argv[3]) + ": cannot write"};
    } catch (const failure& f) {
        std::fprintf(stderr, "pelmak_make_font: %s\n", f.message.c_str());
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
