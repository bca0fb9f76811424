// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

/* A tiny X client for the window tests: finds a window by its title, types
 * keys by X keycode (so that keypad keys leave NumLock alone), asks a window
 * to close as a window manager would (WM_DELETE_WINDOW), takes the focus
 * away from it, reads its properties and tells when a colour comes into view.
 *
 *   xctl find TITLE TIMEOUT_MS     print the id of the viewable window whose
 *                                  title begins with TITLE
 *   xctl title WINDOW              print its title (UTF-8)
 *   xctl key WINDOW KEYCODE...     press and release each key in turn
 *   xctl chord WINDOW KEYCODE...   press the keys together, then release them
 *   xctl close WINDOW              send WM_DELETE_WINDOW
 *   xctl unfocus                   give the focus to the root window
 *   xctl icon WINDOW               print the first icon of _NET_WM_ICON: W H
 *   xctl resize WINDOW W H [DRAWN_MS]
 *                                  make the window W x H; with DRAWN_MS, wait
 *                                  that long at most (status 1 after it) for
 *                                  the window to be configured anew and then
 *                                  drawn in
 *   xctl appear WINDOW X Y W H RRGGBB SECONDS
 *                                  for SECONDS (or until SIGTERM), a line
 *                                  whenever the colour comes into the area of
 *                                  the window where it was not: the time of
 *                                  the drawing that brought it, CLOCK_MONOTONIC
 *                                  in nanoseconds, and the X server's own time
 *                                  of it in milliseconds
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static long long monotonic_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Waits until the X connection FD has something to read or the monotonic
 * time END (ns) comes: 0 once END has passed, else 1. */
static int wait_readable(int fd, long long end) {
    const long long left = end - monotonic_ns();
    if (left <= 0) return 0;
    fd_set in;
    FD_ZERO(&in);
    FD_SET(fd, &in);
    struct timeval t = {(time_t)(left / 1000000000LL), (suseconds_t)(left % 1000000000LL / 1000)};
    select(fd + 1, &in, NULL, NULL, &t);
    return 1;
}

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Windows come and go while the tree is walked: errors about them are no
 * reason to stop. */
static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static Window find(Display* d, Window w, const char* title) {
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        int same = strncmp(name, title, strlen(title)) == 0;
        XFree(name);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

/* Whether any pixel of the area has the colour. */
static int shows(Display* d, Window w, int x, int y, unsigned width, unsigned height,
                 unsigned long colour) {
    XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 0;
    int found = 0;
    for (unsigned j = 0; j < height && !found; ++j) {
        for (unsigned i = 0; i < width && !found; ++i) {
            found = (XGetPixel(image, (int)i, (int)j) & 0xffffff) == colour;
        }
    }
    XDestroyImage(image);
    return found;
}

/* Every drawing in the window is reported by the damage extension; each one
 * that brings the colour into the area is printed, stamped when it arrived. */
static int appear(Display* d, Window w, int x, int y, unsigned width, unsigned height,
                  unsigned long colour, double seconds) {
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base)) {
        fprintf(stderr, "xctl: the display has no damage extension\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    int was = shows(d, w, x, y, width, height, colour);
    const long long end = monotonic_ns() + (long long)(seconds * 1e9);
    const int fd = ConnectionNumber(d);
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != event_base + XDamageNotify) continue;
            const long long at = monotonic_ns();
            const XDamageNotifyEvent* n = (const XDamageNotifyEvent*)&e;
            XDamageSubtract(d, damage, None, None);
            const int is = shows(d, w, x, y, width, height, colour);
            if (is && !was) printf("%lld %lu\n", at, (unsigned long)n->timestamp);
            was = is;
        }
        if (!wait_readable(fd, end)) break;
    }
    XDamageDestroy(d, damage);
    return 0;
}

/* Resizes the window and waits (up to timeout_ms) until the server has
 * configured it (at the size asked for, or at the one a window manager gave
 * it) and the window has been drawn in after that (the server's own damage
 * of the resize comes before its configure event). */
static int resize_drawn(Display* d, Window w, unsigned width, unsigned height, long timeout_ms) {
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base)) {
        fprintf(stderr, "xctl: the display has no damage extension\n");
        return 2;
    }
    XSelectInput(d, w, StructureNotifyMask);
    /* Every drawing reported on its own: with a report when the damage
     * becomes non-empty, the game's drawing could land before this client
     * subtracted the X server's own damage of the resize, and go unseen. */
    Damage damage = XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
    XResizeWindow(d, w, width, height);
    XSync(d, False);
    const long long end = monotonic_ns() + timeout_ms * 1000000LL;
    const int fd = ConnectionNumber(d);
    int configured = 0, drawn = 0;
    while (!drawn) {
        while (XPending(d) && !drawn) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == w) configured = 1;
            if (e.type == event_base + XDamageNotify) drawn = configured;
        }
        if (drawn || !wait_readable(fd, end)) break;
    }
    XDamageDestroy(d, damage);
    XSelectInput(d, w, NoEventMask);
    XSync(d, False);
    return drawn ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 3 && !(argc == 2 && strcmp(argv[1], "unfocus") == 0)) {
        fprintf(stderr,
                "usage: xctl find TITLE TIMEOUT_MS | title WINDOW | key WINDOW KEYCODE... | "
                "chord WINDOW KEYCODE... | close WINDOW | unfocus | icon WINDOW | "
                "resize WINDOW W H [DRAWN_MS] | appear WINDOW X Y W H RRGGBB SECONDS\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xctl: cannot open the display\n");
        return 1;
    }
    int status = 0;
    if (strcmp(argv[1], "find") == 0 && argc == 4) {
        XSetErrorHandler(ignore_errors);
        long left = atol(argv[3]);
        Window w = 0;
        while (!(w = find(d, DefaultRootWindow(d), argv[2])) && left > 0) {
            sleep_ms(20);
            left -= 20;
        }
        if (w) printf("0x%lx\n", (unsigned long)w);
        status = w ? 0 : 1;
    } else if (strcmp(argv[1], "key") == 0) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        for (int i = 3; i < argc; ++i) {
            unsigned code = (unsigned)atoi(argv[i]);
            XTestFakeKeyEvent(d, code, True, 0);
            XTestFakeKeyEvent(d, code, False, 0);
            XSync(d, False);
            sleep_ms(30);
        }
    } else if (strcmp(argv[1], "chord") == 0) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        for (int i = 3; i < argc; ++i) XTestFakeKeyEvent(d, (unsigned)atoi(argv[i]), True, 0);
        XSync(d, False);
        sleep_ms(30);
        for (int i = argc - 1; i >= 3; --i) XTestFakeKeyEvent(d, (unsigned)atoi(argv[i]), False, 0);
        XSync(d, False);
        sleep_ms(30);
    } else if (strcmp(argv[1], "title") == 0) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = NULL;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                               &data) == Success &&
            data) {
            printf("%.*s\n", (int)n, (const char*)data);
            XFree(data);
        } else {
            status = 1;
        }
    } else if (strcmp(argv[1], "unfocus") == 0) {
        XSetInputFocus(d, DefaultRootWindow(d), RevertToNone, CurrentTime);
        XSync(d, False);
    } else if (strcmp(argv[1], "icon") == 0) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = NULL;
        status = 1;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
            data) {
            /* 32-bit items come as longs: width, height, then the pixels. */
            const long* items = (const long*)data;
            if (format == 32 && n >= 2 && n >= 2 + (unsigned long)(items[0] * items[1])) {
                printf("%ld %ld\n", items[0], items[1]);
                status = 0;
            }
            XFree(data);
        }
    } else if (strcmp(argv[1], "resize") == 0 && (argc == 5 || argc == 6)) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        if (argc == 6) {
            status =
                resize_drawn(d, w, (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]), atol(argv[5]));
        } else {
            XResizeWindow(d, w, (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]));
            XSync(d, False);
        }
    } else if (strcmp(argv[1], "close") == 0) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
    } else if (strcmp(argv[1], "appear") == 0 && argc == 9) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        status = appear(d, w, atoi(argv[3]), atoi(argv[4]), (unsigned)atoi(argv[5]),
                        (unsigned)atoi(argv[6]), strtoul(argv[7], NULL, 16), atof(argv[8]));
    } else {
        fprintf(stderr, "xctl: unknown command '%s'\n", argv[1]);
        status = 2;
    }
    XCloseDisplay(d);
    return status;
}
