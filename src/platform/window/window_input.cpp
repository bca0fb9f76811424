#include "window_input.hpp"

#include <cstdio>

#include "host.hpp"
#include "interrupt.hpp"
#include "keymap.hpp"
#include "pc_keys.hpp"

namespace pc::window {

void input::end_program(program_exit why) {
    if (audio_) audio_->silence();
    throw why;
}

void input::handle_key(const SDL_KeyboardEvent& e, keyboard& keys) {
    const auto press = map_key_press(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
    drop_text_ = press.game_key.has_value();
    if (press.toggle_fullscreen) {
        screen_.toggle_fullscreen();
        return;
    }
    // A key is stamped when SDL hands over its event.
    if (press.game_key && !scripted_) keys.push(*press.game_key, clock::now() - epoch_);
}

void input::pump(keyboard& keys) {
    if (const int signal = stop_requested()) end_program({end_cause::signal, "", signal});
    if (!screen_.events()) return;
    const program_exit lost{end_cause::display_lost, "the display went away"};
    if (screen_.display_lost()) end_program(lost);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                end_program({end_cause::closed, ""});
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) end_program({end_cause::closed, ""});
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    screen_.draw();
                }
                break;
            case SDL_KEYDOWN:
                handle_key(e.key, keys);
                break;
            case SDL_AUDIODEVICEREMOVED:
                // The sound device went away (unplugged, or its output
                // failed): one warning, and the game plays on in silence.
                if (audio_ && audio_->open() && e.adevice.iscapture == 0) {
                    audio_.reset();
                    std::fputs("pelmak: no sound: the sound device was removed\n", stderr);
                }
                break;
            case SDL_TEXTINPUT:
                if (drop_text_) {
                    drop_text_ = false;
                } else if (!scripted_) {
                    for (std::uint8_t b : cp865_from_utf8(e.text.text))
                        keys.push(key::plain(b), clock::now() - epoch_);
                }
                break;
            default:
                break;
        }
    }
    if (screen_.display_lost()) end_program(lost);
}

}  // namespace pc::window
