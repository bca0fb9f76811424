#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# The hall's replays on many threads at once under ThreadSanitizer: a small
# build of its own (the game, the emulated PC, the key-file reader and the
# test; ThreadSanitizer cannot be combined with the address sanitizer of the
# sanitized build), then the test, which any report of a race fails.
#
#   tests/hall/threads_tsan.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1" build="$2"
mkdir -p "$build"
tsan="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DPELMAK_WERROR=ON -DPELMAK_TESTS=ON -DPELMAK_BENCH=OFF -DPELMAK_WINDOW=OFF \
    -DPELMAK_HALL=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target hall_threads_test >"$build/build.log" 2>&1 ||
    { tail -50 "$build/build.log" >&2; exit 1; }
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$build/tests/hall/hall_threads_test"
