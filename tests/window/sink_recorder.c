// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

/* Records what the sound server plays, for the window's sound tests: the
 * default sink's monitor as raw 48 kHz mono signed 16-bit samples, written to
 * FILE as they come, and when the sink played them, on the clock the
 * program's own host uses (CLOCK_MONOTONIC).
 *
 *   sink_recorder FILE CLOCK
 *
 * Runs until SIGTERM or SIGINT. CLOCK gets a line for every reading of the
 * server's clock, one with every fragment recorded:
 *
 *   SAMPLE NS
 *
 * the sample of FILE (counted from 0, fractional) that the sink played at
 * monotonic time NS. The server's clock counts from when the sink plays a
 * sample, not when the monitor hands it on: a sink renders ahead by its
 * latency, and the monitor sees each sample that much before it is heard.
 * Read the time of a sample from the readings near it: a null sink plays a
 * little faster than it says, and when it rewinds (after a stream ran dry)
 * the monitor records the rewound stretch twice.
 */
#include <errno.h>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { rate = 48000 };

static int out_fd = -1;
static uint64_t samples_written = 0;
/* Readings: the sample the sink played, and when. */
struct reading {
    double sample;
    double at;
};
static struct reading* readings = NULL;
static size_t reading_count = 0, reading_capacity = 0;
static pa_operation* update = NULL;
static pa_mainloop_api* api = NULL;
static int failed = 0;

static void quit(int status) {
    failed = status;
    api->quit(api, status);
}

/* When the sink plays sample 0 of the recording, by one reading of the
 * server's clock: at the reading's time the sink plays the sample that lies
 * its own latency before the newest one it rendered (the monitor's write
 * index, less what is still on its way to that index). */
static void note_clock(pa_stream* s) {
    const pa_timing_info* t = pa_stream_get_timing_info(s);
    if (!t || t->write_index_corrupt || !t->synchronized_clocks) return;
    struct timespec real, mono;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const int64_t real_ns = (int64_t)real.tv_sec * 1000000000 + real.tv_nsec;
    const int64_t mono_ns = (int64_t)mono.tv_sec * 1000000000 + mono.tv_nsec;
    const int64_t at = (int64_t)t->timestamp.tv_sec * 1000000000 +
                       (int64_t)t->timestamp.tv_usec * 1000 - real_ns + mono_ns;
    const double newest = (double)(t->write_index / 2);
    const double behind = ((double)t->sink_usec - (double)t->source_usec) * rate / 1e6;
    if (reading_count == reading_capacity) {
        reading_capacity = reading_capacity ? reading_capacity * 2 : 4096;
        struct reading* grown = realloc(readings, reading_capacity * sizeof *readings);
        if (!grown) {
            fprintf(stderr, "sink_recorder: out of memory\n");
            quit(1);
            return;
        }
        readings = grown;
    }
    readings[reading_count++] = (struct reading){newest - behind, (double)at};
}

static void on_updated(pa_stream* s, int success, void* userdata) {
    (void)userdata;
    if (success) note_clock(s);
}

static void on_read(pa_stream* s, size_t length, void* userdata) {
    (void)length;
    (void)userdata;
    const void* data = NULL;
    size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &n) < 0) {
            fprintf(stderr, "sink_recorder: %s\n",
                    pa_strerror(pa_context_errno(pa_stream_get_context(s))));
            quit(1);
            return;
        }
        if (n == 0) break;
        if (data == NULL) {
            /* A hole: silence of that length keeps the time line. */
            static const char zeros[4096];
            for (size_t left = n; left > 0;) {
                const size_t k = left < sizeof zeros ? left : sizeof zeros;
                if (write(out_fd, zeros, k) != (ssize_t)k) goto write_failed;
                left -= k;
            }
        } else {
            const char* p = data;
            for (size_t left = n; left > 0;) {
                const ssize_t k = write(out_fd, p, left);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) goto write_failed;
                p += k;
                left -= (size_t)k;
            }
        }
        samples_written += n / 2;
        pa_stream_drop(s);
    }
    /* A reading of the clock with every fragment. */
    if (update && pa_operation_get_state(update) != PA_OPERATION_RUNNING) {
        pa_operation_unref(update);
        update = NULL;
    }
    if (!update) update = pa_stream_update_timing_info(s, on_updated, NULL);
    return;
write_failed:
    fprintf(stderr, "sink_recorder: cannot write the recording: %s\n", strerror(errno));
    quit(1);
}

static void on_stream_state(pa_stream* s, void* userdata) {
    (void)userdata;
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) {
        fprintf(stderr, "sink_recorder: recording failed: %s\n",
                pa_strerror(pa_context_errno(pa_stream_get_context(s))));
        quit(1);
    }
}

static void on_context_state(pa_context* c, void* userdata) {
    (void)userdata;
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            const pa_sample_spec format = {PA_SAMPLE_S16LE, rate, 1};
            pa_stream* s = pa_stream_new(c, "sink recorder", &format, NULL);
            if (!s) {
                fprintf(stderr, "sink_recorder: %s\n", pa_strerror(pa_context_errno(c)));
                quit(1);
                return;
            }
            pa_stream_set_state_callback(s, on_stream_state, NULL);
            pa_stream_set_read_callback(s, on_read, NULL);
            /* Fragments of 20 ms, and a latency of as much asked of the
             * monitor: without a listener that asks for less, a sink renders
             * seconds ahead, and a player that comes later waits for that
             * to run out. The player's own stream asks for far less, and the
             * sink takes the least that anyone asks for. */
            pa_buffer_attr attr;
            memset(&attr, 0xff, sizeof attr);
            attr.fragsize = rate / 50 * 2;
            const pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
            if (pa_stream_connect_record(s, "@DEFAULT_MONITOR@", &attr, flags) < 0) {
                fprintf(stderr, "sink_recorder: %s\n", pa_strerror(pa_context_errno(c)));
                quit(1);
            }
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            fprintf(stderr, "sink_recorder: no sound server: %s\n",
                    pa_strerror(pa_context_errno(c)));
            quit(1);
            break;
        default:
            break;
    }
}

static void on_signal(pa_mainloop_api* a, pa_signal_event* e, int sig, void* userdata) {
    (void)a;
    (void)e;
    (void)sig;
    (void)userdata;
    quit(0);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sink_recorder FILE.raw CLOCK.txt\n");
        return 2;
    }
    out_fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) {
        fprintf(stderr, "sink_recorder: cannot create %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    pa_mainloop* loop = pa_mainloop_new();
    api = pa_mainloop_get_api(loop);
    pa_signal_init(api);
    pa_signal_new(SIGTERM, on_signal, NULL);
    pa_signal_new(SIGINT, on_signal, NULL);
    pa_context* c = pa_context_new(api, "sink recorder");
    pa_context_set_state_callback(c, on_context_state, NULL);
    if (pa_context_connect(c, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) {
        fprintf(stderr, "sink_recorder: no sound server: %s\n", pa_strerror(pa_context_errno(c)));
        return 1;
    }
    int status = 0;
    pa_mainloop_run(loop, &status);
    pa_context_set_state_callback(c, NULL, NULL);
    pa_context_disconnect(c);
    pa_context_unref(c);
    pa_signal_done();
    pa_mainloop_free(loop);
    close(out_fd);
    if (failed) return 1;
    FILE* clock_file = fopen(argv[2], "w");
    if (!clock_file) {
        fprintf(stderr, "sink_recorder: cannot create %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    for (size_t i = 0; i < reading_count; ++i) {
        fprintf(clock_file, "%.3f %.0f\n", readings[i].sample, readings[i].at);
    }
    if (fclose(clock_file) != 0 || reading_count < 10) {
        fprintf(stderr, "sink_recorder: the server hardly said when it played\n");
        return 1;
    }
    free(readings);
    return 0;
}
