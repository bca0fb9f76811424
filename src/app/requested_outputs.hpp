// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What a run writes and measures around the game: the key file of --record,
// and for headless runs the trace, the tones, screenshots, the WAV file, the
// text screen and the stop after --frames; --stats in every run. The options
// fill it in; the run is handed it and never sees the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmak {

struct screenshot_request {
    std::optional<std::uint64_t> frame;  // after this frame's trace row; none: at the end
    std::string file;
};

struct requested_outputs {
    std::string record;                   // every key read, as a key file
    std::optional<std::uint64_t> frames;  // stop after this many frames
    std::string trace;                    // CSV of the game record after every frame
    std::string tones;                    // CSV of every speaker change
    std::vector<screenshot_request> screenshots;
    std::string wav;     // the speaker's sound as WAV
    std::string text;    // the text screen at the end
    bool stats = false;  // the measurements' table on standard error at the end
};

}  // namespace pelmak
