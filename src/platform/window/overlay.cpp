// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/overlay.hpp"

#include <vector>

#include "platform/display.hpp"
#include "platform/pc_keys.hpp"

namespace pc::window {

caption::caption(SDL_Renderer* renderer, std::string_view text, std::uint32_t rgb) {
    const std::vector<std::uint8_t> bytes = cp865_from_utf8(text);
    width_ = int(bytes.size()) * cell_width;
    // Empty text leaves no texture: ok() is false and draw does nothing.
    if (width_ == 0) return;
    std::vector<std::uint8_t> indices(std::size_t(width_) * cell_height);
    // The cells stand side by side in one image whose rows are width_ long, drawn with index 1 for
    // the glyph and 0 for its background.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        draw_cell(indices.data() + i * cell_width, std::size_t(width_), bytes[i], 1, 0);
    std::vector<std::uint32_t> pixels(indices.size());
    // Index 1 becomes the opaque colour, 0 a fully transparent pixel.
    for (std::size_t i = 0; i < indices.size(); ++i)
        pixels[i] = indices[i] != 0 ? 0xFF000000u | rgb : 0u;
    texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                     width_, cell_height));
    if (!texture_) return;
    // Without blending, the transparent pixels would be copied as a black box.
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(texture_.get(), nullptr, pixels.data(), width_ * 4);
}

void caption::draw(SDL_Renderer* renderer, int x, int y, int scale) const {
    if (!texture_) return;
    // A caption 48 wide at scale 2, centred on x = 320, starts at 272 and is 96 wide.
    const SDL_Rect where{x - width_ * scale / 2, y - cell_height * scale / 2, width_ * scale,
                         cell_height * scale};
    SDL_RenderCopy(renderer, texture_.get(), nullptr, &where);
}

void dim(SDL_Renderer* renderer, const SDL_Rect& area) {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // Alpha 170 of 255 leaves 85/255 of the picture: white falls to about 85.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 170);
    SDL_RenderFillRect(renderer, &area);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
}

}  // namespace pc::window
