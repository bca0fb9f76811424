// What comes from the window: SDL's events. Keys go into the PC's keyboard,
// stamped when SDL hands them over; Alt+Enter and F11 switch fullscreen; an
// exposed or resized window is drawn anew; a closed window ends the program.
#pragma once

#include <SDL.h>

#include <chrono>
#include <memory>

#include "host.hpp"
#include "keyboard.hpp"
#include "speaker_audio.hpp"
#include "window_video.hpp"

namespace pc::window {

class input {
  public:
    using clock = std::chrono::steady_clock;

    // Keys are stamped since epoch; with scripted set they come from a key
    // script instead and the keyboard's are dropped. The video is drawn
    // anew and the sound silenced or dropped as the events say.
    input(clock::time_point epoch, bool scripted, video& screen,
          std::unique_ptr<speaker_audio>& audio)
        : epoch_(epoch), scripted_(scripted), screen_(screen), audio_(audio) {}

    // Takes every event that has arrived; never blocks. Ends the program
    // (program_exit, the speaker silenced) when the window was closed or a
    // signal asked for a stop.
    void pump(keyboard& keys);

  private:
    void handle_key(const SDL_KeyboardEvent& e, keyboard& keys);
    [[noreturn]] void end_program(program_exit why);

    clock::time_point epoch_;
    bool scripted_;
    video& screen_;
    std::unique_ptr<speaker_audio>& audio_;
    // A key press that the keyboard map turned into a code itself: the text
    // input event that follows it is the same key and is dropped.
    bool drop_text_ = false;
};

}  // namespace pc::window
