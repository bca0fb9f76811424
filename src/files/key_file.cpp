// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "files/key_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "files/decimal.hpp"
#include "files/quoted.hpp"

namespace pelmak {
namespace {

constexpr std::size_t read_size = 1 << 16;

// How long a read from a silent stream waits before it looks at a signal or
// lets the host take its events.
constexpr int wait_slice_ms = 20;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

enum class line_kind { none, key, fault };

line_kind fault(std::string& reason, std::string text) {
    reason = std::move(text);
    return line_kind::fault;
}

// Checks one line (without its line break): a key in key, or the reason of a
// fault. The frames never go back; a stretch without a key, and the keys at
// one frame (where the game would take keys without a frame between them
// for ever), are bounded.
line_kind check_line(std::string_view line, key_lines& at, pc::scripted_key& key,
                     std::string& reason) {
    ++at.line_number;
    if (line.size() > longest_key_line)
        return fault(reason,
                     "the line is longer than " + std::to_string(longest_key_line) + " bytes");
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    std::string_view w[3];
    std::size_t words = 0;
    for (std::size_t i = 0; i < line.size() && words < 3;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) w[words++] = line.substr(start, i - start);
    }
    if (words == 0) {
        if (++at.without_key > most_lines_without_a_key)
            return fault(
                reason, std::to_string(most_lines_without_a_key) + " lines in a row without a key");
        return line_kind::none;
    }
    if (words == 1) return fault(reason, "expected two numbers, FRAMES CODE");
    if (words > 2) return fault(reason, "unexpected " + quoted(w[2], 20) + " after FRAMES CODE");
    // Digits past 64 bits are a number too large, anything else none at all.
    const auto frames_read = whole_number(w[0]);
    if (!frames_read)
        return fault(reason, decimal_digits(w[0])
                                 ? "FRAMES " + quoted(w[0], 20) + " is too large"
                                 : "FRAMES " + quoted(w[0], 20) + " is not a number");
    if (!decimal_digits(w[1]))
        return fault(reason, "CODE " + quoted(w[1], 20) + " is not a number");
    const auto code = whole_number(w[1], 0, 255);
    if (!code) return fault(reason, "CODE " + quoted(w[1], 20) + " is above 255");
    const std::uint64_t frames = *frames_read;
    if (frames < at.previous)
        return fault(reason, "FRAMES " + std::to_string(frames) + " goes back from " +
                                 std::to_string(at.previous));
    at.at_previous = frames == at.previous ? at.at_previous + 1 : 1;
    if (at.at_previous > most_keys_at_one_frame)
        return fault(reason, "more than " + std::to_string(most_keys_at_one_frame) +
                                 " keys at frame " + std::to_string(frames));
    at.previous = frames;
    at.without_key = 0;
    key = {frames, static_cast<std::uint8_t>(*code)};
    return line_kind::key;
}

std::string at_line(std::string_view name, std::uint64_t line, const std::string& reason) {
    return std::string(name) + ":" + std::to_string(line) + ": " + reason;
}

}  // namespace

key_file parse_key_file(std::string_view text, std::string_view name) {
    key_file result;
    key_lines at;
    std::string reason;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        pc::scripted_key key;
        const line_kind kind = check_line(line, at, key, reason);
        if (kind == line_kind::fault) {
            result.keys.clear();
            result.error = at_line(name, at.line_number, reason);
            return result;
        }
        if (kind == line_kind::key) result.keys.push_back(key);
    }
    return result;
}

namespace {

// The bytes of a file, read as they are asked for.
class file_bytes final : public key_bytes {
  public:
    file_bytes(int fd, std::function<void()> interrupted)
        : fd_(fd), interrupted_(std::move(interrupted)) {
        struct stat st;
        regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    ~file_bytes() override { ::close(fd_); }
    file_bytes(const file_bytes&) = delete;
    file_bytes& operator=(const file_bytes&) = delete;

    std::optional<std::size_t> read(std::span<char> into, std::string& why) override {
        for (;;) {
            // A stream is read only once it has bytes (or its end), so that
            // a silent writer never holds the program: it waits in slices.
            if (!regular_) {
                pollfd p{fd_, POLLIN, 0};
                const int ready = ::poll(&p, 1, wait_slice_ms);
                if (ready == 0 || (ready < 0 && errno == EINTR)) {
                    waited();
                    continue;
                }
            }
            const ssize_t n = ::read(fd_, into.data(), into.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) {
                why = std::string("cannot read: ") + std::strerror(errno);
                return std::nullopt;
            }
            waited();
        }
    }
    bool rereadable() const override { return regular_; }
    bool rewind(std::string& why) override {
        if (!regular_) {
            why = "cannot be read again";
            return false;
        }
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            why = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    void call_while_waiting(std::function<void()> call) override { waiting_ = std::move(call); }

  private:
    // A read from a silent pipe is where a signal, or the host's events (a
    // window closed), find a replay.
    void waited() {
        if (interrupted_) interrupted_();
        if (waiting_) waiting_();
    }

    int fd_;
    std::function<void()> interrupted_;
    std::function<void()> waiting_;
    bool regular_ = false;
};

}  // namespace

key_file_reader::key_file_reader(const std::string& path, std::function<void()> interrupted,
                                 key_input input)
    : name_(path) {
    const bool own = input == key_input::own_file;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (own ? O_NOFOLLOW | O_NONBLOCK : 0);
    int fd = -1;
    // A named pipe is opened once a writer opens it; a signal may come first.
    while ((fd = ::open(path.c_str(), flags)) < 0 && errno == EINTR)
        if (interrupted) interrupted();
    if (fd < 0) {
        error_ = path + ": cannot open: " + std::strerror(errno);
        return;
    }
    auto bytes = std::make_unique<file_bytes>(fd, std::move(interrupted));
    if (own && !bytes->rereadable()) {
        error_ = path + ": cannot open: not a regular file";
        return;
    }
    bytes_ = std::move(bytes);
    buffer_.resize(read_size);
}

key_file_reader::key_file_reader(std::string name, std::unique_ptr<key_bytes> bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {
    buffer_.resize(read_size);
}

key_file_reader::~key_file_reader() = default;

bool key_file_reader::fill() {
    std::string why;
    const auto n = bytes_->read(buffer_, why);
    if (!n) {
        error_ = name_ + ": " + why;
        return false;
    }
    pos_ = 0;
    end_ = std::min(*n, buffer_.size());
    at_eof_ = end_ == 0;
    return end_ > 0;
}

// The next line into line: a view into the buffer, or line_ when it spans
// two reads. A line too long is given as far as its limit and one byte more,
// for the check to refuse, and nothing more of it is read. False at the end of
// the file, or when it cannot be read (error_).
bool key_file_reader::next_line(std::string_view& line) {
    line_.clear();
    bool any = false;
    for (;;) {
        if (pos_ == end_ && (at_eof_ || !fill())) {
            if (!error_.empty() || !any) return false;
            line = line_;  // the last line, without a line break
            return true;
        }
        any = true;
        const char* start = buffer_.data() + pos_;
        const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        const std::size_t length = nl ? static_cast<std::size_t>(nl - start) : end_ - pos_;
        pos_ += length + (nl ? 1 : 0);
        if (nl && line_.empty() && length <= longest_key_line) {
            line = std::string_view(start, length);
            return true;
        }
        const std::size_t room = longest_key_line + 1 - line_.size();
        line_.append(start, std::min(length, room));
        if (nl || line_.size() > longest_key_line) {
            line = line_;
            return true;
        }
    }
}

std::optional<pc::scripted_key> key_file_reader::next() {
    if (!bytes_ || !error_.empty()) return std::nullopt;
    std::string_view line;
    std::string reason;
    while (next_line(line)) {
        pc::scripted_key key;
        switch (check_line(line, lines_, key, reason)) {
            case line_kind::key:
                return key;
            case line_kind::none:
                continue;
            case line_kind::fault:
                error_ = at_line(name_, lines_.line_number, reason);
                return std::nullopt;
        }
    }
    return std::nullopt;
}

void key_file_reader::call_while_waiting(std::function<void()> call) {
    if (bytes_) bytes_->call_while_waiting(std::move(call));
}

bool key_file_reader::restart() {
    if (!bytes_) return false;
    if (std::string why; !bytes_->rewind(why)) {
        error_ = name_ + ": " + why;
        return false;
    }
    pos_ = end_ = 0;
    at_eof_ = false;
    line_.clear();
    lines_ = {};
    return true;
}

key_file read_key_file(const std::string& path) {
    key_file result;
    key_file_reader reader(path);
    while (const auto key = reader.next()) result.keys.push_back(*key);
    if (!reader.error().empty()) {
        result.keys.clear();
        result.error = reader.error();
    }
    return result;
}

namespace {

// The keys of a key file as the game asks for them; a fault found on the way
// ends the game.
class streamed_keys final : public pc::key_source {
  public:
    streamed_keys(std::unique_ptr<key_file_reader> reader, std::optional<pc::scripted_key> first)
        : reader_(std::move(reader)), first_(first) {}

    std::optional<pc::scripted_key> next() override {
        if (first_) return std::exchange(first_, std::nullopt);
        auto key = reader_->next();
        if (!key && !reader_->error().empty()) throw key_file_fault(reader_->error());
        return key;
    }
    void call_while_waiting(std::function<void()> call) override {
        reader_->call_while_waiting(std::move(call));
    }

  private:
    std::unique_ptr<key_file_reader> reader_;
    std::optional<pc::scripted_key> first_;
};

}  // namespace

replay_keys open_replay(const std::string& path, std::function<void()> interrupted,
                        key_input input) {
    return open_replay(std::make_unique<key_file_reader>(path, std::move(interrupted), input));
}

replay_keys open_replay(std::unique_ptr<key_file_reader> reader) {
    replay_keys result;
    std::optional<pc::scripted_key> first;
    if (reader->rereadable()) {
        // The whole file checked first, then read again as the game goes.
        while (reader->next()) {
        }
        if (reader->error().empty()) reader->restart();
    } else {
        first = reader->next();
    }
    if (!reader->error().empty()) {
        result.error = reader->error();
        return result;
    }
    result.script = pc::key_script(std::make_unique<streamed_keys>(std::move(reader), first));
    return result;
}

key_recorder::key_recorder(const std::string& path, std::string label, warning warn)
    : file_(path), label_(std::move(label)), warn_(std::move(warn)) {}

void key_recorder::record(std::uint64_t frames, int code) {
    if (!file_.is_open() || failed_) return;
    const std::uint64_t whole = file_.size();
    const std::string line = std::to_string(frames) + ' ' + std::to_string(code) + '\n';
    // The first key puts the new file in the old one's place.
    const bool written = file_.write(line) && (whole == 0 ? file_.put_in_place() : file_.flush());
    if (!written) {
        failed_ = true;
        file_.cut_back(whole);  // no part of a line stays behind
        if (warn_) warn_(label_ + file_.error() + "; the game goes on without recording");
    }
}

}  // namespace pelmak
