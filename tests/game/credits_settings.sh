#!/usr/bin/env bash

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# The credits settings are written in UTF-8 and compiled in as code page 865:
# what the configure's tool makes of each, and a character the code page
# lacks stopping the configure with one message that names the setting.
#
#   credits_settings.sh TOOL SOURCE_DIR
set -uo pipefail
tool=$1 source=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# VALUE, then the literal made of it, or "error: " and the message.
cases=(
    "the Pelmak developers|\"the Pelmak developers\""
    "Søren Æbelø|\"S\\233ren \\222bel\\233\""
    "Åse Ødegård, £ ½|\"\\217se \\235deg\\206rd, \\234 \\253\""
    "say \"hi\" \\o/|\"say \\042hi\\042 \\134o/\""
    "ĳ|error: PELMAK_CREDITS_AUTHOR: \"ĳ\" (U+0133) is not in code page 865, the credits' character set"
    "10 €|error: PELMAK_CREDITS_AUTHOR: \"€\" (U+20AC) is not in code page 865, the credits' character set"
    $'tab\there|error: PELMAK_CREDITS_AUTHOR: "\t" (U+0009) is not in code page 865, the credits\' character set'
    $'cut \xc3|error: PELMAK_CREDITS_AUTHOR is not UTF-8 text (byte 5)'
    $'overlong \xc0\xaf|error: PELMAK_CREDITS_AUTHOR is not UTF-8 text (byte 10)'
    $'surrogate \xed\xa0\x80|error: PELMAK_CREDITS_AUTHOR is not UTF-8 text (byte 11)'
)
for c in "${cases[@]}"; do
    value=${c%%|*} expected=${c#*|}
    status=0
    out=$("$tool" PELMAK_CREDITS_AUTHOR "$value" 2>&1) || status=$?
    if [[ $expected == error:* ]]; then
        [[ $status == 1 && $out == "${expected#error: }" ]] ||
            fail "'$value': expected the error '${expected#error: }', got status $status: $out"
    else
        [[ $status == 0 && $out == "$expected" ]] ||
            fail "'$value': expected $expected, got status $status: $out"
    fi
done

# The configure itself stops, naming the setting and the character.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
status=0
cmake -S "$source" -B "$build" -DPELMAK_TESTS=OFF -DPELMAK_BENCH=OFF -DPELMAK_WINDOW=OFF \
    "-DPELMAK_CREDITS_WEB=https://example.org/€" >"$build/log" 2>&1 || status=$?
((status != 0)) || fail "the configure went on with a euro sign in PELMAK_CREDITS_WEB"
tr -s ' \n' ' ' <"$build/log" | grep -q 'PELMAK_CREDITS_WEB: "€" (U+20AC) is not in code page 865' ||
    fail "the configure did not name the setting and the character: $(cat "$build/log")"

((failures == 0)) || exit 1
echo "passed: ${#cases[@]} settings and the configure"
