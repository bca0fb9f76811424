// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/submit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/exit_status.hpp"
#include "app/hall_address.hpp"
#include "app/hall_client.hpp"
#include "app/settings.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"
#include "platform/interrupt.hpp"

namespace pelmak {
namespace {

// The whole file, at most `largest` bytes and one more to tell that it is
// larger; or why it cannot be read.
struct read_file {
    std::string text;
    // When this is set, text may hold the part read before the failure, so it has to be looked at
    // first.
    std::string error;
};

// Reading stops once the text is longer than largest, so a huge file or an endless device costs no
// more than that in memory. The caller tells "too large" by the size, not by an error.
read_file read_at_most(const std::string& path, std::size_t largest) {
    read_file r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = path + ": cannot open: " + std::strerror(errno);
        return r;
    }
    char buffer[16384];
    while (r.text.size() <= largest) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Cuts the last piece so that the text ends at largest + 1 bytes. With largest 10, 8
            // bytes held and 5 just read, min(5, 10 + 1 - 8) appends 3, and a size of 11 ends the
            // loop.
            r.text.append(buffer, static_cast<std::size_t>(std::min<std::size_t>(
                                      static_cast<std::size_t>(n), largest + 1 - r.text.size())));
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            // A signal broke the read off. A requested stop is dealt with first; otherwise the
            // loop reads again.
            pc::end_if_stop_requested();
        } else {
            r.error = path + ": cannot read: " + std::strerror(errno);
            break;
        }
    }
    ::close(fd);
    return r;
}

// No place at all adds nothing to the line, whereas place 0 means that the entry was not found
// among those looked through.
std::string place_text(const std::optional<hall_place>& p) {
    if (!p) return "";
    if (p->place == 0) return ", not among its best " + std::to_string(p->looked);
    return ", place " + std::to_string(p->place);
}

// To be called only once a stop is requested, since the signal's number is what tells the statuses
// apart.
int stopped_by_signal() {
    return exit_signal_base + pc::stop_requested();
}

}  // namespace

// The settings and the file are checked before anything is sent, so a missing hall or a bad key
// file costs no connection. Each kind of failure has its own exit status for scripts to tell
// apart.
int submit_game(const std::string& file, const std::string& name) {
    const auto settings_file_path = settings_path();
    if (!settings_file_path) {
        warn(
            "no hall of fame is set, and there is no settings file to set it in (neither "
            "XDG_CONFIG_HOME nor HOME is set)");
        return exit_no_hall;
    }
    const settings_file settings = read_settings(*settings_file_path);
    if (settings.malformed()) {
        warn(settings.warning + "; no hall of fame to send the game to");
        return exit_no_hall;
    }
    const auto hall = parse_hall_address(settings.values.hall);
    if (!hall) {
        warn("no hall of fame is set: hall = URL in " + settings_file_path->string() +
             " names one");
        return exit_no_hall;
    }

    const read_file keys = read_at_most(file, largest_submitted);
    if (!keys.error.empty()) {
        warn(keys.error);
        return exit_usage;
    }
    if (keys.text.size() > largest_submitted) {
        warn(file + ": over 1 MiB, larger than a hall of fame takes");
        return exit_usage;
    }
    // Parsed only to check it: what is sent below is the text of the file as it was read.
    const key_file checked = parse_key_file(keys.text, file);
    if (!checked.ok()) {
        warn(checked.error);
        return exit_usage;
    }
    if (checked.keys.empty()) {
        warn(file + ": holds no keys, so no game to send");
        return exit_usage;
    }

    hall_limits limits;
    // The same limits go to both calls to the hall, so a stop can be noticed in either.
    limits.stop = [] { return pc::stop_requested() != 0; };
    const hall_answer answer = send_game(*hall, keys.text, name, limits);
    // Looked at before the answer, so that a send cut short by a signal ends with the signal's
    // status and not as a hall that failed.
    if (pc::stop_requested() != 0) return stopped_by_signal();
    const std::string at = "the hall of fame at " + hall->text();
    switch (answer.what) {
        case hall_answer::outcome::refused:
            warn(at + " refused the game: " + answer.error);
            return exit_refused;
        case hall_answer::outcome::failed:
            warn(at + " did not take the game: " + answer.error);
            return exit_unreachable;
        // A game the hall already has is a success too, so sending a file twice does no harm to
        // the exit status; only the wording of the line differs.
        case hall_answer::outcome::added:
        case hall_answer::outcome::known:
            break;
    }
    // The place is told when the hall tells it; the game is in either way.
    const auto place = place_in_hall(*hall, answer.entry.id, places_looked_at, limits);
    // A stop during the lookup ends without the line, although the game is in the hall by now.
    if (pc::stop_requested() != 0) return stopped_by_signal();
    const hall_entry& e = answer.entry;
    const std::string line =
        "Score " + std::to_string(e.score) + ", level " + std::to_string(e.level) + ", " +
        std::to_string(e.frames) +
        " frames: " + (answer.what == hall_answer::outcome::added ? "added to " : "already in ") +
        at + place_text(place) + " (entry " + e.id + ")\n";
    // Cleared so that an older error is not given as the reason when the write fails without
    // setting one. The flush is needed because buffered output may meet a full disk only then. The
    // value is copied before warn can change it.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fflush(stdout) != 0) {
        const int error = errno;
        warn(std::string("the game is in the hall, but its answer cannot be written to standard "
                         "output: ") +
             (error != 0 ? std::strerror(error) : "write failed"));
        return exit_output;
    }
    return exit_ok;
}

}  // namespace pelmak
