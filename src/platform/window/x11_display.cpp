// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/x11_display.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace pc::window {
namespace {

bool on_x11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// What Mesa is told by the environment: its software rasteriser, or nothing.
bool software_asked() {
    if (const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        always != nullptr && *always != '\0' && std::string_view(always) != "0") {
        return true;
    }
    const char* driver = std::getenv("GALLIUM_DRIVER");
    if (driver == nullptr) return false;
    const std::string_view d(driver);
    return d == "llvmpipe" || d == "softpipe" || d == "swrast";
}

// Xlib's own report of a lost connection is several lines and then exit(1):
// the connection tells instead, where the run can be ended.
int quiet_on_lost_connection(Display*) {
    return 0;
}

}  // namespace

std::optional<bool> x11_opengl_in_software() {
    if (!on_x11()) return std::nullopt;
    if (software_asked()) return true;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) return std::nullopt;
    // Direct rendering is how a graphics card draws OpenGL for X clients;
    // without it Mesa draws on the processor.
    int opcode = 0, event = 0, error = 0;
    const bool direct = XQueryExtension(display.get(), "DRI3", &opcode, &event, &error) ||
                        XQueryExtension(display.get(), "DRI2", &opcode, &event, &error);
    return !direct;
}

x11_display::x11_display(SDL_Window* window) {
    if (window == nullptr || !on_x11()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_ = info.info.x11.display;
    window_ = info.info.x11.window;
    XSetIOErrorHandler(quiet_on_lost_connection);
    // Called instead of Xlib's exit once the connection is lost; from then
    // on Xlib does nothing on it, and the host ends the run.
    XSetIOErrorExitHandler(display_, connection_lost, this);
}

// Ended before SDL closes the connection: a display that goes away while
// SDL lets go of it changes nothing about how the run ended, and the quiet
// handler stays for that.
x11_display::~x11_display() {
    if (display_ == nullptr) return;
    drop_image();
    if (lost_) return;
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    XSetIOErrorExitHandler(display_, lost_at_the_end, nullptr);
}

void x11_display::drop_image() {
    if (image_ == nullptr) return;
    // The pixels are SDL's: only the image's own record goes.
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
}

bool x11_display::image_for(const SDL_Surface& surface) {
    if (image_ != nullptr && image_pixels_ == surface.pixels && image_w_ == surface.w &&
        image_h_ == surface.h && image_pitch_ == surface.pitch)
        return true;
    drop_image();
    if (!visual_known_) {
        visual_known_ = true;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0 || lost_) return false;
        visual_ = attributes.visual;
        depth_ = attributes.depth;
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    }
    // Four bytes a pixel, in the order of the window's visual, as SDL made
    // the surface for it.
    if (visual_ == nullptr || gc_ == nullptr || surface.format == nullptr ||
        surface.format->BytesPerPixel != 4 || (depth_ != 24 && depth_ != 32) ||
        surface.pixels == nullptr || surface.w <= 0 || surface.h <= 0)
        return false;
    image_ = XCreateImage(display_, static_cast<Visual*>(visual_), unsigned(depth_), ZPixmap, 0,
                          static_cast<char*>(surface.pixels), unsigned(surface.w),
                          unsigned(surface.h), 32, surface.pitch);
    if (image_ == nullptr) return false;
    if (image_->bits_per_pixel != 32) {
        drop_image();
        return false;
    }
    image_->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
    image_pixels_ = surface.pixels;
    image_w_ = surface.w;
    image_h_ = surface.h;
    image_pitch_ = surface.pitch;
    return true;
}

bool x11_display::put(const SDL_Surface& surface, std::span<const SDL_Rect> parts) {
    if (display_ == nullptr || lost_ || !image_for(surface)) return false;
    const SDL_Rect whole{0, 0, surface.w, surface.h};
    for (const SDL_Rect& part : parts) {
        SDL_Rect r{};
        if (!SDL_IntersectRect(&part, &whole, &r)) continue;
        XPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h));
    }
    XFlush(display_);
    return true;
}

void x11_display::connection_lost(Display*, void* self) {
    static_cast<x11_display*>(self)->lost_ = true;
}

void x11_display::lost_at_the_end(Display*, void*) {}

std::optional<SDL_Point> x11_display::size() const {
    if (display_ == nullptr || lost_) return std::nullopt;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0 || lost_) return std::nullopt;
    return SDL_Point{attributes.width, attributes.height};
}

void x11_display::wait(std::chrono::nanoseconds timeout) {
    quiet_ = false;
    if (lost_) return;
    // Events may have been read already (while drawing); sends what is
    // buffered too.
    if (XEventsQueued(display_, QueuedAfterFlush) > 0 || lost_) return;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    const auto seconds = std::chrono::floor<std::chrono::seconds>(timeout);
    const timespec left{seconds.count() < 0 ? 0 : time_t(seconds.count()),
                        seconds.count() < 0 ? 0 : long((timeout - seconds).count())};
    quiet_ = ppoll(&connection, 1, &left, nullptr) == 0;
}

bool x11_display::nothing_came() const {
    // What any call since has read from the connection waits in Xlib's queue.
    return quiet_ && !lost_ && XEventsQueued(display_, QueuedAlready) == 0;
}

}  // namespace pc::window
