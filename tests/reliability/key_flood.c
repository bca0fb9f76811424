// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

/* Floods a window with random key presses through the X test extension: taps
 * of any key but Escape, Alt and the window's own keys (F11, F12, Pause, and M
 * for Ctrl+M): digits, letters, the keypad, arrows, function keys, with Shift
 * or Ctrl now and then; and keys held down with a stream of repeats, pausing
 * 1 ms after every BURST presses. Prints the number of presses sent.
 *
 *   key_flood WINDOW PRESSES SEED BURST
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* X keycodes of the virtual display's keyboard: the game's keys on the number
 * row (4 6 0) and the keypad, then everything else a player might hit. */
static const unsigned game_keys[] = {13, 15, 19, 83, 85, 90};
static const unsigned other_keys[] = {
    10, 11, 12, 14, 16, 17, 18, 20, 21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,
    33, 34, 35, 36, 38, 39, 40, 41, 42,  43,  44,  45,  46,  47,  48,  49,  51,  52,  53,  54,
    55, 56, 57, 59, 60, 61, 65, 67, 68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  79,  80,
    81, 82, 84, 86, 87, 88, 89, 91, 104, 106, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119};
enum { shift = 50, ctrl = 37 };

#define LENGTH(a) (sizeof(a) / sizeof((a)[0]))

static unsigned pick(void) {
    if (rand() % 2) return game_keys[(unsigned)rand() % LENGTH(game_keys)];
    return other_keys[(unsigned)rand() % LENGTH(other_keys)];
}

static void pause_ms(long ms) {
    struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: key_flood WINDOW PRESSES SEED BURST\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "key_flood: cannot open the display\n");
        return 1;
    }
    const Window w = (Window)strtoul(argv[1], NULL, 0);
    const long presses = atol(argv[2]);
    srand((unsigned)atoi(argv[3]));
    const long burst = atol(argv[4]) > 0 ? atol(argv[4]) : 1;
    XSetInputFocus(d, w, RevertToParent, CurrentTime);

    long sent = 0;
    while (sent < presses) {
        const unsigned key = pick();
        const int held = rand() % 8 == 0;
        const unsigned modifier = rand() % 10 == 0 ? shift : rand() % 10 == 0 ? ctrl : 0;
        if (modifier) XTestFakeKeyEvent(d, modifier, True, 0);
        /* A held key sends its repeats as presses without a release. */
        const int repeats = held ? 10 + rand() % 50 : 1;
        for (int i = 0; i < repeats && sent < presses; ++i, ++sent) {
            XTestFakeKeyEvent(d, key, True, 0);
            if (sent % burst == burst - 1) {
                XSync(d, False);
                pause_ms(1);
            }
        }
        XTestFakeKeyEvent(d, key, False, 0);
        if (modifier) XTestFakeKeyEvent(d, modifier, False, 0);
    }
    XSync(d, False);
    XCloseDisplay(d);
    printf("%ld\n", sent);
    return 0;
}
