// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What the window shows: the SDL window, its renderer and textures, the
// picture at an integer scale with black bars, the rows of it that changed,
// the text screen with its blinking cursor, and what the host draws over
// them (a pause, a caption).
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.hpp"
#include "platform/shown_picture.hpp"
#include "platform/window/overlay.hpp"
#include "platform/window/x11_display.hpp"

namespace pc::window {

struct sdl_deleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
template <typename T>
using sdl_ptr = std::unique_ptr<T, sdl_deleter>;

// SDL's video subsystem, held for as long as the window is.
class video_subsystem {
  public:
    video_subsystem() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~video_subsystem() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    video_subsystem(const video_subsystem&) = delete;
    video_subsystem& operator=(const video_subsystem&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

class video {
  public:
    using clock = std::chrono::steady_clock;

    // The cursor blinks counting from epoch, the host's start.
    explicit video(clock::time_point epoch) : epoch_(epoch) {}
    ~video();
    video(const video&) = delete;
    video& operator=(const video&) = delete;

    // Opens the window at this scale (0, or one too large: the largest that
    // fits the desktop, with one warning line for one too large), with this
    // title and icon (0xAARRGGBB pixels). An empty result is success;
    // otherwise the one-line reason.
    std::optional<std::string> open(int scale, bool fullscreen, const std::string& title,
                                    int icon_size, std::span<const std::uint32_t> icon);
    // Whether SDL's video subsystem is up (its events can be taken and waited for).
    bool subsystem_up() const { return subsystem_ != nullptr; }
    bool window_open() const { return window_ != nullptr; }
    SDL_Renderer* renderer() const { return renderer_.get(); }

    // Shows what the PC shows now.
    void show(const display_view& view);
    // Blinks the text screen's cursor when its time has come.
    void blink_if_due();
    // Whether something blinks (the text screen is shown), and so when the
    // next blink is due matters.
    bool blinking() const { return window_ && !graphics_ && shown_anything_; }
    bool graphics() const { return graphics_; }
    bool showing() const { return shown_anything_; }
    // When the cursor next blinks, after now.
    clock::time_point next_blink(clock::time_point now) const {
        return epoch_ +
               std::chrono::duration_cast<clock::duration>(next_cursor_change(now - epoch_));
    }
    // Draws the whole window anew.
    void draw();
    // The window was exposed or its size changed: its size asked anew of the
    // display, and all of it drawn.
    void window_changed();
    void toggle_fullscreen();
    bool fullscreen() const;
    void set_title(const std::string& title);
    // Dimmed with "Paused" over it.
    void set_paused(bool paused);
    // A line of text over the foot of the picture, under the text screen; empty: none.
    void set_caption(std::string_view text);
    // A line of text low over the middle of the picture (the start's hint); empty: none.
    void set_hint(std::string_view text);
    // A small "Muted" in the top right corner while the sound is muted.
    void set_muted(bool muted);
    // What is shown now, as the PC showed it last (for a screenshot).
    display_view shown_view() const;
    // The window was made larger or smaller by the player: the whole scale
    // that now fits it, when it is not the one the window was opened at.
    void resized();
    std::optional<int> player_scale() const { return player_scale_; }
    // Closes the window and the video subsystem.
    void close();

    // Whether the display went away (the run must end; nothing more is shown).
    bool display_lost() const;
    // Waits until the window has events or the timeout has passed: to the
    // microsecond where waits_exactly(), else in whole milliseconds.
    void wait_for_events(std::chrono::nanoseconds timeout);
    bool waits_exactly() const { return x11_ && x11_->active(); }
    // Whether the last wait for events ran out with nothing come from the
    // display (on X; elsewhere it cannot tell, and says no).
    bool nothing_came() const { return waits_exactly() && x11_->nothing_came(); }

  private:
    void show_picture(std::span<const std::uint8_t> pixels,
                      const std::optional<row_set>& drawn_rows);
    // Where the picture goes in the window, and its whole scale (0 when
    // scaled down to a window smaller than it).
    SDL_Rect picture_area(int& scale) const;
    SDL_Rect output_rect() const;
    void redraw_text();
    void draw_shrunk(const SDL_Rect& to);
    SDL_Rect hint_rect(const SDL_Rect& area, int scale) const;
    SDL_Rect muted_rect(const SDL_Rect& area, int scale) const;
    void draw_sign(const caption& text, const SDL_Rect& where, int scale);
    bool signs_over(const SDL_Rect& part, const SDL_Rect& area, int scale) const;
    bool cursor_on() const { return cursor_shown_at(clock::now() - epoch_); }

    clock::time_point epoch_;
    std::unique_ptr<video_subsystem> subsystem_;
    sdl_ptr<SDL_Window> window_;
    sdl_ptr<SDL_Renderer> renderer_;
    sdl_ptr<SDL_Texture> graphics_texture_;  // 640 x 480
    sdl_ptr<SDL_Texture> text_texture_;      // 640 x 400
    sdl_ptr<SDL_Texture> shrunk_texture_;    // either, made smaller for a small window
    SDL_Rect shrunk_size_{};
    std::unique_ptr<x11_display> x11_;  // the display that shows the window, on X

    // What is shown: the graphics picture lives in its texture; the text
    // screen is kept so that the cursor can blink without the machine.
    bool graphics_ = false;
    bool shown_anything_ = false;
    std::vector<text_cell> text_;
    int cursor_column_ = 1, cursor_row_ = 1;
    std::array<std::uint32_t, 16> palette_ = ega_palette;
    bool cursor_shown_ = false;
    std::vector<std::uint8_t> text_pixels_ =
        std::vector<std::uint8_t>(std::size_t(text_pixel_width) * text_pixel_height);

    // The picture as last put into its texture, to find the rows that change.
    shown_picture shown_;
    std::array<std::uint32_t, 16> shown_palette_{};
    std::vector<SDL_Rect> changed_area_;  // the changed rows in the window
    // SDL's own renderer draws straight into the window, and what it drew
    // stays there: only the rows that changed are drawn again.
    bool draws_in_place_ = false;
    bool window_shows_picture_ = false;  // all of the texture, as drawn last

    bool paused_ = false;
    std::optional<caption> paused_caption_;
    std::string foot_text_;
    std::optional<caption> foot_caption_;
    std::string hint_text_;
    std::optional<caption> hint_caption_;
    bool muted_ = false;
    std::optional<caption> muted_caption_;
    std::optional<SDL_Point> window_size_;  // as the display has it, where it can tell
    int opened_scale_ = 0;
    std::optional<int> player_scale_;
};

}  // namespace pc::window
