#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# A browser build with nothing changed since the last does nothing: web/build
# run twice on the build folder that the target pelmak_web_site made, the
# second changes none of its files (no font made anew, nothing compiled or
# linked).
#   nothing_to_do.sh BUILD-FOLDER
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
bundle="$(realpath -m "${1:?usage: nothing_to_do.sh BUILD-FOLDER}")"
[[ -f $bundle/site/pelmak.wasm ]] || {
    echo "no browser version built in $bundle (the target pelmak_web_site builds it)"
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every file of the build folder with its time and size: the web test's own
# folder aside, and make's notes of the headers each object was compiled
# from, which it settles at the start of the build after the one that
# compiled (no work of the build's).
listing() {
    find "$bundle" -path "$bundle/web-test" -prune -o -type f ! -name 'compiler_depend.*' \
        -printf '%p %T@ %s\n' | sort
}
# The first build brings the folder up to date with the tree (the target
# built it, but a tree changed since may have more to do); the second must
# do nothing.
PELMAK_HALL_URL= "$src/web/build" "$bundle" >"$work/log" 2>&1 || {
    cat "$work/log"
    echo "web/build failed"
    exit 1
}
listing >"$work/before"
start=$(date +%s%N)
PELMAK_HALL_URL= "$src/web/build" "$bundle" >"$work/log" 2>&1 || {
    cat "$work/log"
    echo "web/build failed"
    exit 1
}
took=$((($(date +%s%N) - start) / 1000000))
listing >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
    cat "$work/log"
    echo "web/build with nothing changed wrote:"
    diff "$work/before" "$work/after" | sed -n 's/^> //p'
    exit 1
fi
echo "web/build with nothing changed: nothing written, $took ms"
