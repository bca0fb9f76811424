/*
 * Turns the text of a key file into a list of keys, and writes such a file while a game is played.
 * read_key_file() loads the whole file and hands it to parse_key_file(), which takes it line by
 * line and stops at the first bad one. The result holds either the keys or an error, not both.
 * key_recorder goes the other way, one line a key through output_file, and stops for good at its
 * first failure.
 */
#include "key_file.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pelmak {
namespace {

bool is_blank(char c) {
    // '\r' counts as blank, so lines that end in CR LF read the same as those that end in LF.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits a line (its comment already cut) into words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A decimal number of digits only; false when it is not one or does not fit.
bool parse_number(std::string_view word, std::uint64_t& value, bool& too_large) {
    too_large = false;
    if (word.empty()) return false;
    // Checked first so that a word such as "-5" or "12x" is called not a number; after this the
    // conversion can fail only because the value is too large.
    for (const char c : word)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec == std::errc::result_out_of_range) {
        too_large = true;
        return false;
    }
    return ec == std::errc{} && end == word.data() + word.size();
}

std::string quoted(std::string_view word) {
    constexpr std::size_t longest = 20;
    std::string out = "'";
    // Bytes outside printable ASCII become '?', one for each byte, and a word of 25 characters
    // shows its first 20 and "...", so the error stays one short, readable line.
    for (const char c : word.substr(0, longest)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (word.size() > longest) out += "...";
    return out + "'";
}

}  // namespace

key_file parse_key_file(std::string_view text, std::string_view name) {
    key_file result;
    std::uint64_t line_number = 0;
    std::uint64_t previous = 0;
    auto fail = [&](const std::string& reason) {
        // The keys read so far are dropped, so a caller does not get the first part of a broken
        // game. line_number is captured by reference and names the line being read.
        result.keys.clear();
        result.error = std::string(name) + ":" + std::to_string(line_number) + ": " + reason;
        return result;
    };
    while (!text.empty()) {
        ++line_number;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is taken whole, and the emptied text then ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);

        const auto w = words(line);
        if (w.empty()) continue;
        if (w.size() == 1) return fail("expected two numbers, FRAMES CODE");
        if (w.size() > 2) return fail("unexpected " + quoted(w[2]) + " after FRAMES CODE");

        std::uint64_t frames = 0, code = 0;
        bool too_large = false;
        if (!parse_number(w[0], frames, too_large))
            return fail(too_large ? "FRAMES " + quoted(w[0]) + " is too large"
                                  : "FRAMES " + quoted(w[0]) + " is not a number");
        if (!parse_number(w[1], code, too_large) && !too_large)
            return fail("CODE " + quoted(w[1]) + " is not a number");
        // A number too large for 64 bits leaves code at 0, so too_large has to be tested as well:
        // both 256 and a 30-digit number end here.
        if (too_large || code > 255) return fail("CODE " + quoted(w[1]) + " is above 255");
        // Equal frames pass, since several keys can be read in the same frame: 5, 5 is accepted,
        // 5, 4 is not.
        if (frames < previous)
            return fail("FRAMES " + std::to_string(frames) + " goes back from " +
                        std::to_string(previous));
        previous = frames;
        result.keys.push_back({frames, static_cast<std::uint8_t>(code)});
    }
    return result;
}

key_file read_key_file(const std::string& path) {
    key_file result;
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        result.error = path + ": cannot open: " + std::strerror(errno);
        return result;
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(f.get())) {
        result.error = path + ": cannot read: " + std::strerror(errno);
        return result;
    }
    return parse_key_file(text, path);
}

key_recorder::key_recorder(const std::string& path) : file_(path) {}

void key_recorder::record(std::uint64_t frames, int code) {
    if (!file_.is_open() || failed_) return;
    const std::string line = std::to_string(frames) + ' ' + std::to_string(code) + '\n';
    if (!file_.write(line) || !file_.flush()) {
        failed_ = true;
        std::fprintf(stderr, "pelmak: --record %s; the game goes on without recording\n",
                     file_.error().c_str());
    }
}

}  // namespace pelmak
