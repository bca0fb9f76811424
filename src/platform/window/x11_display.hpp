// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What the window host asks of the X display when SDL shows the window
// through X: whether OpenGL would be drawn by the processor, asked of the X
// server without making an OpenGL context; and SDL's connection to the
// display, watched, so that a display that goes away ends the run instead of
// the process, and waits for the window's events happen on that connection
// (not through SDL's wake-up messages, which can reach the server after the
// window is gone).
#pragma once

#include <SDL.h>

#include <chrono>
#include <optional>
#include <span>

struct _XDisplay;
struct _XGC;
struct _XImage;

namespace pc::window {

// On X: whether OpenGL on this display is drawn by the processor (the server
// offers no direct rendering, as a virtual display without a graphics card,
// or the environment asks Mesa for its software rasteriser). None when SDL's
// video driver is not X, or the display cannot be asked.
std::optional<bool> x11_opengl_in_software();

// SDL's connection to the X display that shows the window, watched.
class x11_display {
  public:
    // Watches the connection that this window was made on; does nothing
    // when the window is not shown through X.
    explicit x11_display(SDL_Window* window);
    ~x11_display();
    x11_display(const x11_display&) = delete;
    x11_display& operator=(const x11_display&) = delete;

    bool active() const { return display_ != nullptr; }
    // Whether the connection to the display was lost.
    bool lost() const { return lost_; }
    // Waits until the connection has events or the timeout has passed (or a
    // signal came), to the microsecond. Only when active().
    void wait(std::chrono::nanoseconds timeout);
    // Whether the last wait ran to its timeout with nothing come on the
    // connection, and nothing has been read from it since.
    bool nothing_came() const;
    // The window's size as the X server has it (SDL's may be only what it
    // asked for, when no window manager did it); none when not active().
    std::optional<SDL_Point> size() const;
    // Sends these parts of the window's surface (where SDL's own renderer
    // draws) to the window, the pixels inside the requests, and returns
    // without waiting for the server: SDL's own update of the surface
    // waits for a reply every time. False, sending nothing, when the
    // surface is not one that can be sent so (then SDL's update is needed).
    bool put(const SDL_Surface& surface, std::span<const SDL_Rect> parts);

  private:
    // The surface's pixels as an image of the window's visual, made anew
    // when the surface changes; false when it cannot be.
    bool image_for(const SDL_Surface& surface);
    void drop_image();

    static void connection_lost(_XDisplay* display, void* self);
    static void lost_at_the_end(_XDisplay* display, void*);

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;  // the X window's id
    bool lost_ = false;
    bool quiet_ = false;  // the last wait ran out with nothing come

    // For put(): the window's visual and depth, asked once; a graphics
    // context of our own; the image over the surface's pixels.
    bool visual_known_ = false;
    void* visual_ = nullptr;
    int depth_ = 0;
    _XGC* gc_ = nullptr;
    _XImage* image_ = nullptr;
    const void* image_pixels_ = nullptr;
    int image_w_ = 0, image_h_ = 0, image_pitch_ = 0;
};

}  // namespace pc::window
