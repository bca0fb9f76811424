// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/window_video.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/warning_sink.hpp"
#include "platform/window/shrink.hpp"

namespace pc::window {
namespace {

constexpr const char* no_display = "no display found (is DISPLAY set?)";

// A caption at the foot of the picture is in the text screen's grey, as
// are the hint of the start and the mute's sign.
constexpr std::uint32_t foot_colour = 0xAAAAAA;

// Changed parts of the window up to this many pixels in all are sent to the
// display inside the requests; more, through SDL's shared memory.
constexpr long sent_at_once = long(screen_width) * screen_height / 8;

// SDL's own log lines (its drivers' notices) stay off standard error, which
// holds the program's lines only: what failed reaches them by SDL_GetError.
void no_log(void*, int, SDL_LogPriority, const char*) {}

// Whether the folder that Wayland's display is found in, XDG_RUNTIME_DIR, is
// missing while the display is named relative to it (Wayland's library then
// complains on standard error, and finds no display).
bool wayland_folder_missing() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name != nullptr && name[0] == '/') return false;
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return folder == nullptr || folder[0] != '/' || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode);
}

bool invisible_driver(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

// Puts rows first to first + count - 1 of the picture, columns left to
// left + columns - 1 of them, into the texture.
void upload(SDL_Texture* texture, std::span<const std::uint8_t> indices, int width, int height,
            const std::array<std::uint32_t, 16>& palette, const row_band& band) {
    const SDL_Rect area{band.left, band.first, band.columns, band.count};
    if (area.w <= 0 || area.h <= 0 || band.left + band.columns > width ||
        band.first + band.count > height)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, &area, &pixels, &pitch) != 0) return;
    for (int y = 0; y < area.h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                     std::ptrdiff_t(y) * pitch);
        const std::uint8_t* src =
            indices.data() + std::size_t(area.y + y) * std::size_t(width) + std::size_t(area.x);
        for (int x = 0; x < area.w; ++x) row[x] = palette[src[x] & 15u];
    }
    SDL_UnlockTexture(texture);
}

void upload_whole(SDL_Texture* texture, std::span<const std::uint8_t> indices, int width,
                  int height, const std::array<std::uint32_t, 16>& palette) {
    upload(texture, indices, width, height, palette, {0, height, 0, width});
}

void set_icon(SDL_Window* window, int size, std::span<const std::uint32_t> pixels) {
    if (size <= 0 || pixels.size() < std::size_t(size) * std::size_t(size)) return;
    // SDL copies the pixels into the window's icon property.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels.data()), size, size,
                                           32, size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

video::~video() {
    close();
}

void video::close() {
    if (display_lost()) {
        // Nothing of a display that went away can be let go of: SDL would
        // speak to it (and Xlib end the process). The process ends soon.
        if (paused_caption_) paused_caption_->abandon();
        if (foot_caption_) foot_caption_->abandon();
        if (hint_caption_) hint_caption_->abandon();
        if (muted_caption_) muted_caption_->abandon();
        (void)shrunk_texture_.release();
        (void)graphics_texture_.release();
        (void)text_texture_.release();
        (void)renderer_.release();
        (void)window_.release();
        (void)subsystem_.release();
        x11_.reset();
        return;
    }
    paused_caption_.reset();
    foot_caption_.reset();
    hint_caption_.reset();
    muted_caption_.reset();
    shrunk_texture_.reset();
    graphics_texture_.reset();
    text_texture_.reset();
    renderer_.reset();
    x11_.reset();
    window_.reset();
    subsystem_.reset();
}

bool video::display_lost() const {
    return x11_ && x11_->lost();
}

void video::wait_for_events(std::chrono::nanoseconds timeout) {
    if (waits_exactly()) {
        x11_->wait(timeout);
    } else if (subsystem_) {
        SDL_WaitEventTimeout(nullptr,
                             int(std::chrono::floor<std::chrono::milliseconds>(timeout).count()));
    }
}

std::optional<std::string> video::open(int scale, bool fullscreen, const std::string& title,
                                       int icon_size, std::span<const std::uint32_t> icon) {
    if (window_) return std::nullopt;
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // SIGINT and SIGTERM are the application's to handle (they end the run
    // with their own status), not a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a display SDL quietly picks a driver that shows nothing; the
    // user can still ask for one (the console's, say) by SDL_VIDEODRIVER.
    const bool driver_asked = std::getenv("SDL_VIDEODRIVER") != nullptr;
    const bool x_display = std::getenv("DISPLAY") != nullptr;
    if (!driver_asked && !x_display && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return no_display;
    }
    SDL_LogSetOutputFunction(no_log, nullptr);
    // Wayland cannot be reached without its folder: X alone, or no display.
    const bool x_only = !driver_asked && wayland_folder_missing();
    if (x_only) {
        if (!x_display) {
            return "no display found (XDG_RUNTIME_DIR, the Wayland display's folder, is not set "
                   "or not a folder)";
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    subsystem_ = std::make_unique<video_subsystem>();
    if (!subsystem_->ok()) {
        std::string reason = x_only ? std::string(no_display)
                                    : std::string("no display found (") + SDL_GetError() + ")";
        subsystem_.reset();
        return reason;
    }
    if (invisible_driver(SDL_GetCurrentVideoDriver()) && !driver_asked) {
        subsystem_.reset();
        return no_display;
    }

    // The largest whole scale that fits the screen's usable area; one that
    // is asked for and does not fit gives way to it.
    SDL_Rect usable{0, 0, screen_width, screen_height};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const int fits = std::max(1, std::min(usable.w / screen_width, usable.h / screen_height));
    if (scale <= 0) {
        scale = fits;
    } else if (scale > fits) {
        warn("scale " + std::to_string(scale) + " does not fit the screen (" +
             std::to_string(usable.w) + " x " + std::to_string(usable.h) + "); scale " +
             std::to_string(fits) + " it is");
        scale = fits;
    }
    opened_scale_ = scale;
    // The window is made for the renderer it gets, so that SDL never has to
    // make it anew: OpenGL where a graphics card draws it, else SDL's own
    // drawing straight into the window, which costs the processor far less.
    // The X server is asked which, rather than OpenGL itself (whose set-up
    // can fail badly where memory is short).
    Uint32 renderer_flags = 0;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (std::getenv("SDL_RENDER_DRIVER") == nullptr) {
        if (x11_opengl_in_software().value_or(false)) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            renderer_flags = SDL_RENDERER_SOFTWARE;
        } else {
            flags |= SDL_WINDOW_OPENGL;
        }
    }
    const int width = screen_width * scale, height = screen_height * scale;
    window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, flags));
    if (!window_ && (flags & SDL_WINDOW_OPENGL) != 0) {
        window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, width, height,
                                       flags & ~Uint32{SDL_WINDOW_OPENGL}));
    }
    if (!window_) return std::string("cannot open a window: ") + SDL_GetError();
    set_icon(window_.get(), icon_size, icon);
    SDL_SetWindowMinimumSize(window_.get(), screen_width, screen_height);
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, renderer_flags));
    if (!renderer_ && renderer_flags != SDL_RENDERER_SOFTWARE) {
        // No accelerated drawing after all: SDL's own.
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    if (!renderer_) {
        window_.reset();
        return std::string("cannot draw in the window: ") + SDL_GetError();
    }
    SDL_RendererInfo info{};
    draws_in_place_ = SDL_GetRendererInfo(renderer_.get(), &info) == 0 &&
                      (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    graphics_texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                              SDL_TEXTUREACCESS_STREAMING, screen_width,
                                              screen_height));
    text_texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STREAMING, text_pixel_width,
                                          text_pixel_height));
    if (!graphics_texture_ || !text_texture_) {
        std::string reason = std::string("cannot draw in the window: ") + SDL_GetError();
        graphics_texture_.reset();
        text_texture_.reset();
        renderer_.reset();
        window_.reset();
        return reason;
    }
    x11_ = std::make_unique<x11_display>(window_.get());
    paused_caption_.emplace(renderer_.get(), "Paused", 0xFFFFFF);
    if (!foot_text_.empty()) foot_caption_.emplace(renderer_.get(), foot_text_, foot_colour);
    if (!hint_text_.empty()) hint_caption_.emplace(renderer_.get(), hint_text_, foot_colour);
    muted_caption_.emplace(renderer_.get(), "Muted", foot_colour);
    SDL_StartTextInput();
    draw();
    return std::nullopt;
}

void video::show(const display_view& view) {
    // The rows a picture says were drawn on are those since the present
    // before it: a present that does not reach the copy makes it compare
    // the next picture whole.
    if (!window_) {
        shown_.forget();
        return;
    }
    graphics_ = view.graphics;
    palette_ = view.palette;
    shown_anything_ = true;
    if (graphics_) {
        if (view.pixels.size() >= std::size_t(screen_width) * screen_height) {
            show_picture(view.pixels.first(std::size_t(screen_width) * screen_height), view.drawn);
        } else {
            shown_.forget();
        }
        return;
    }
    shown_.forget();
    text_.assign(view.text.begin(), view.text.end());
    cursor_column_ = view.cursor_column;
    cursor_row_ = view.cursor_row;
    cursor_shown_ = cursor_on();
    redraw_text();
}

// Draws the text screen as last shown, with the cursor as it is now.
void video::redraw_text() {
    display_view kept;
    kept.graphics = false;
    kept.palette = palette_;
    kept.text = text_;
    kept.cursor_column = cursor_column_;
    kept.cursor_row = cursor_row_;
    render_text_screen(kept, text_pixels_, cursor_shown_);
    upload_whole(text_texture_.get(), text_pixels_, text_pixel_width, text_pixel_height, palette_);
    draw();
}

void video::show_picture(std::span<const std::uint8_t> pixels,
                         const std::optional<row_set>& drawn_rows) {
    const bool whole = !window_shows_picture_ || shown_palette_ != palette_;
    if (whole) shown_.forget();
    const auto changed = drawn_rows ? shown_.show(pixels, screen_width, *drawn_rows)
                                    : shown_.show(pixels, screen_width);
    if (whole) {
        shown_palette_ = palette_;
        upload_whole(graphics_texture_.get(), shown_.pixels(), screen_width, screen_height,
                     palette_);
        draw();
        return;
    }
    if (changed.empty()) return;
    for (const row_band& band : changed) {
        upload(graphics_texture_.get(), shown_.pixels(), screen_width, screen_height, palette_,
               band);
    }
    if (!draws_in_place_) {
        draw();
        return;
    }
    int scale = 1;
    const SDL_Rect area = picture_area(scale);
    if (scale == 0) {
        // Scaled down, a band of rows is no whole number of the window's.
        draw();
        return;
    }
    // Of the rows that changed, only the columns that changed are drawn.
    const auto drawn = [&](const row_band& band) {
        return SDL_Rect{area.x + band.left * scale, area.y + band.first * scale,
                        band.columns * scale, band.count * scale};
    };
    for (const row_band& band : changed) {
        const SDL_Rect to = drawn(band);
        if (signs_over(to, area, scale)) {
            draw();
            return;
        }
    }
    const SDL_Rect output = output_rect();
    changed_area_.clear();
    for (const row_band& band : changed) {
        const SDL_Rect from{band.left, band.first, band.columns, band.count};
        const SDL_Rect to = drawn(band);
        SDL_RenderCopy(renderer_.get(), graphics_texture_.get(), &from, &to);
        // What goes to the display lies inside the window, always.
        SDL_Rect shown{};
        if (SDL_IntersectRect(&to, &output, &shown)) changed_area_.push_back(shown);
    }
    if (changed_area_.empty()) return;
    // What SDL's renderer draws lands in the window's surface: only its
    // changed rows go to the display.
    if (SDL_RenderFlush(renderer_.get()) != 0) {
        SDL_RenderPresent(renderer_.get());
        return;
    }
    // A few small parts (a moving shape, the status line) go inside the
    // requests, with no wait for the server; many pixels (a new picture)
    // through SDL's shared memory, which waits for the server to have read
    // them before they may be drawn over.
    long sent = 0;
    for (const SDL_Rect& r : changed_area_) sent += long(r.w) * r.h;
    if (sent <= sent_at_once && x11_ && x11_->active()) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
            surface != nullptr && x11_->put(*surface, changed_area_))
            return;
    }
    if (SDL_UpdateWindowSurfaceRects(window_.get(), changed_area_.data(),
                                     int(changed_area_.size())) != 0) {
        SDL_RenderPresent(renderer_.get());
    }
}

void video::blink_if_due() {
    if (!blinking() || cursor_on() == cursor_shown_) return;
    cursor_shown_ = !cursor_shown_;
    redraw_text();
}

SDL_Rect video::output_rect() const {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) return {};
    width = std::max(0, width);
    height = std::max(0, height);
    // Without a window manager a fullscreen window stays as it was, while
    // SDL goes on drawing for the screen's size (also after fullscreen is
    // left): only the part of that which the window has is seen.
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(window_.get(), &window_w, &window_h);
    if (!window_size_ || window_w <= 0 || window_h <= 0 ||
        (window_size_->x >= window_w && window_size_->y >= window_h)) {
        return {0, 0, width, height};
    }
    const int w = std::min(width, int(std::int64_t(width) * window_size_->x / window_w));
    const int h = std::min(height, int(std::int64_t(height) * window_size_->y / window_h));
    // SDL's own drawing lands in the window from its top left corner,
    // OpenGL's from its bottom left.
    return {0, draws_in_place_ ? 0 : height - h, std::max(0, w), std::max(0, h)};
}

SDL_Rect video::picture_area(int& scale) const {
    const SDL_Rect output = output_rect();
    const int width = output.w, height = output.h, x0 = output.x, y0 = output.y;
    if (width <= 0 || height <= 0) return {};
    // The largest whole scale that fits, the rest black bars; the text
    // screen fills the same 4:3 area, as on a monitor.
    scale = std::min(width / screen_width, height / screen_height);
    if (scale >= 1) {
        return {x0 + (width - screen_width * scale) / 2, y0 + (height - screen_height * scale) / 2,
                screen_width * scale, screen_height * scale};
    }
    // A window smaller than the picture (no window manager need keep to
    // the minimum size) shows all of it scaled down, never cut.
    int w = std::min(width, height * screen_width / screen_height);
    int h = w * screen_height / screen_width;
    w = std::max(1, w);
    h = std::max(1, h);
    return {x0 + (width - w) / 2, y0 + (height - h) / 2, w, h};
}

void video::draw() {
    SDL_Renderer* r = renderer_.get();
    int scale = 1;
    const SDL_Rect area = picture_area(scale);
    if (area.w == 0) return;
    window_shows_picture_ = graphics_ && shown_anything_ && !paused_;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    // The text screen at the picture's whole scale, centred in its 4:3 area,
    // so that every row of a character is as tall as every other (scaled
    // down as the picture is in a window smaller than it).
    const bool shrunk = scale == 0;
    const int text_w = scale >= 1 ? text_pixel_width * scale : area.w;
    const int text_h =
        scale >= 1 ? text_pixel_height * scale : area.w * text_pixel_height / text_pixel_width;
    const SDL_Rect text_area{area.x, area.y + (area.h - text_h) / 2, text_w, text_h};
    scale = std::max(1, scale);  // the captions' font
    if (shown_anything_) {
        const SDL_Rect& to = graphics_ ? area : text_area;
        if (shrunk) {
            draw_shrunk(to);
        } else {
            SDL_RenderCopy(r, graphics_ ? graphics_texture_.get() : text_texture_.get(), nullptr,
                           &to);
        }
    }
    if (foot_caption_) {
        const int bar_top = text_area.y + text_area.h;
        foot_caption_->draw(r, area.x + area.w / 2, (bar_top + area.y + area.h) / 2, scale);
    }
    if (hint_caption_) draw_sign(*hint_caption_, hint_rect(area, scale), scale);
    if (paused_) {
        dim(r, area);
        // Over the picture's middle; over the text screen in the bar above
        // it, clear of the text (the game over's is in the middle).
        const int y =
            graphics_ || !shown_anything_ ? area.y + area.h / 2 : (area.y + text_area.y) / 2;
        if (paused_caption_) paused_caption_->draw(r, area.x + area.w / 2, y, 2 * scale);
    }
    if (muted_ && muted_caption_) draw_sign(*muted_caption_, muted_rect(area, scale), scale);
    SDL_RenderPresent(r);
}

// The picture (or the text screen) made smaller into the area to, averaged
// so that thin strokes stay.
void video::draw_shrunk(const SDL_Rect& to) {
    SDL_Renderer* r = renderer_.get();
    if (!shrunk_texture_ || shrunk_size_.w != to.w || shrunk_size_.h != to.h) {
        shrunk_texture_.reset(
            SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, to.w, to.h));
        shrunk_size_ = {0, 0, to.w, to.h};
    }
    SDL_Texture* whole = graphics_ ? graphics_texture_.get() : text_texture_.get();
    if (!shrunk_texture_) {
        SDL_RenderCopy(r, whole, nullptr, &to);
        return;
    }
    const std::vector<std::uint32_t> pixels =
        graphics_ ? shrink(shown_.pixels(), screen_width, screen_height, palette_, to.w, to.h)
                  : shrink(text_pixels_, text_pixel_width, text_pixel_height, palette_, to.w, to.h);
    SDL_UpdateTexture(shrunk_texture_.get(), nullptr, pixels.data(), to.w * 4);
    SDL_RenderCopy(r, shrunk_texture_.get(), nullptr, &to);
}

// The hint low in the middle of the picture, clear of the ship and of a
// pause's "Paused".
SDL_Rect video::hint_rect(const SDL_Rect& area, int scale) const {
    const int w = hint_caption_ ? hint_caption_->width() * scale : 0, h = cell_height * scale;
    return {area.x + (area.w - w) / 2, area.y + area.h * 3 / 4 - h / 2, w, h};
}

// The mute's sign in the top right corner: in the picture's first row of
// text, right of the status line; in the bar above the text screen.
SDL_Rect video::muted_rect(const SDL_Rect& area, int scale) const {
    const int w = muted_caption_ ? muted_caption_->width() * scale : 0, h = cell_height * scale;
    return {area.x + area.w - w - 8 * scale, area.y, w, h};
}

// A caption over the picture on a black ground of its own, so that it reads
// over anything.
void video::draw_sign(const caption& text, const SDL_Rect& where, int scale) {
    SDL_Renderer* r = renderer_.get();
    const SDL_Rect ground{where.x - 2 * scale, where.y, where.w + 4 * scale, where.h};
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderFillRect(r, &ground);
    text.draw(r, where.x + where.w / 2, where.y + where.h / 2, scale);
}

// Whether a sign of the host's lies over this part of the window (drawing
// the picture there in place would wipe it).
bool video::signs_over(const SDL_Rect& part, const SDL_Rect& area, int scale) const {
    SDL_Rect common{};
    const auto over = [&](const SDL_Rect& sign) {
        const SDL_Rect ground{sign.x - 2 * scale, sign.y, sign.w + 4 * scale, sign.h};
        return SDL_IntersectRect(&part, &ground, &common) == SDL_TRUE;
    };
    return (hint_caption_ && over(hint_rect(area, scale))) ||
           (muted_ && muted_caption_ && over(muted_rect(area, scale)));
}

void video::toggle_fullscreen() {
    SDL_SetWindowFullscreen(window_.get(), fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    window_changed();
}

void video::window_changed() {
    if (!window_) return;
    window_size_ = x11_ ? x11_->size() : std::nullopt;
    draw();
}

bool video::fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void video::set_title(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_.get(), title.c_str());
}

void video::set_paused(bool paused) {
    paused_ = paused;
    if (window_) draw();
}

void video::set_caption(std::string_view text) {
    foot_text_ = text;
    foot_caption_.reset();
    if (renderer_ && !foot_text_.empty())
        foot_caption_.emplace(renderer_.get(), foot_text_, foot_colour);
    if (window_) draw();
}

void video::set_hint(std::string_view text) {
    if (hint_text_ == text) return;
    hint_text_ = text;
    hint_caption_.reset();
    if (renderer_ && !hint_text_.empty())
        hint_caption_.emplace(renderer_.get(), hint_text_, foot_colour);
    if (window_) draw();
}

void video::set_muted(bool muted) {
    if (muted_ == muted) return;
    muted_ = muted;
    if (window_) draw();
}

display_view video::shown_view() const {
    display_view v;
    v.graphics = graphics_;
    v.palette = palette_;
    if (graphics_) {
        v.pixels = shown_.pixels();
    } else {
        v.text = text_;
        v.cursor_column = cursor_column_;
        v.cursor_row = cursor_row_;
    }
    return v;
}

void video::resized() {
    if (!window_ || fullscreen()) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    if (window_size_) {
        w = std::min(w, window_size_->x);
        h = std::min(h, window_size_->y);
    }
    const int scale = std::max(1, std::min(w / screen_width, h / screen_height));
    if (scale != opened_scale_) {
        player_scale_ = scale;
    } else {
        player_scale_.reset();
    }
}

}  // namespace pc::window
