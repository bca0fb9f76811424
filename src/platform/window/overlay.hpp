// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What the window draws over the PC's picture, never into it: the dimming
// and "Paused" of a pause, and the caption under the final screen. Text is
// drawn in the PC's own 8 x 16 font, scaled as the picture is.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace pc::window {

class caption {
  public:
    // The text (UTF-8; characters that code page 865 lacks are left out) in
    // this colour (0xRRGGBB) over nothing.
    caption(SDL_Renderer* renderer, std::string_view text, std::uint32_t rgb);

    bool ok() const { return texture_ != nullptr; }
    int width() const { return width_; }  // at scale 1; 16 high
    // Draws it with its centre at (x, y), each font pixel scale x scale.
    void draw(SDL_Renderer* renderer, int x, int y, int scale) const;
    // Lets go of the texture without telling SDL (its display has gone away).
    void abandon() { (void)texture_.release(); }

  private:
    struct texture_deleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };
    std::unique_ptr<SDL_Texture, texture_deleter> texture_;
    int width_ = 0;
};

// Darkens the area to about a third, for what is drawn over it to stand out.
void dim(SDL_Renderer* renderer, const SDL_Rect& area);

}  // namespace pc::window
