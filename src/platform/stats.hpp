// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Where the measurements of a run go (--stats): the machine reports what the
// program asks for where it yields (frames, pauses, pictures, keys, tones)
// and the host adds what only it knows (how it draws, how its sound keeps
// up). What is collected and how it is shown belong to whoever listens; the
// PC never changes what it does for it.
#pragma once

#include <chrono>
#include <string>

#include "platform/speaker.hpp"

namespace pc {

using host_time = std::chrono::nanoseconds;  // since the host started

class stats_sink {
  public:
    virtual ~stats_sink() = default;

    // A frame begins: kbhit has answered "no key". The previous frame, if one
    // was open, ends here.
    virtual void frame_start(host_time at) = 0;
    // A pause of `asked` that was due to end at deadline and ended at woke.
    virtual void pause(std::chrono::milliseconds asked, host_time deadline, host_time woke) = 0;
    // A picture was shown: the host's present began at `at` and took `took`.
    virtual void present(host_time at, host_time took) = 0;
    // getch read a key that arrived at this time.
    virtual void key_read(host_time arrived) = 0;
    // The speaker changed.
    virtual void speaker(const speaker_change& change) = 0;
    // A figure only the host knows, by name ("renderer", "audio lead", ...);
    // a later one of the same name replaces it.
    virtual void host_fact(std::string name, std::string value) = 0;
};

}  // namespace pc
