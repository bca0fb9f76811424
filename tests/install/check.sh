#!/usr/bin/env bash

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# Checks of the installed game and of its Debian package.
#
#   check.sh install BUILD PREFIX          cmake --install into a fresh PREFIX
#   check.sh files PREFIX SIZE...          the installed files (SIZE: the icon sizes)
#   check.sh icon PREFIX                   the icons show the game's ship and ball
#   check.sh desktop PREFIX                the desktop and software-centre entries validate
#   check.sh manual PREFIX                 the manual page renders and lints cleanly, has its
#                                          date, names every option and where the demos are
#   check.sh runs PREFIX VERSION KEYS      the installed binary runs from the prefix
#   check.sh deb CPACK CONFIG DIR          builds the package into a fresh DIR
#   check.sh deb-info DIR VERSION          the package's control fields
#   check.sh deb-contents DIR SIZE...      the package's files
#   check.sh lintian DIR                   lintian finds no errors or warnings
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The files every install has, relative to the prefix.
common_files=(
    share/applications/pelmak.desktop
    share/metainfo/org.example.pelmak.metainfo.xml
    share/doc/pelmak/copyright
    share/games/pelmak/demos/level2.keys
    share/games/pelmak/demos/repair.keys
    share/games/pelmak/demos/game-over.keys
)
# The documents, which the package has compressed (all are above 4 KB).
docs=(share/doc/pelmak/README.md share/doc/pelmak/quirks.md share/doc/pelmak/differences.md)

icon_files() {
    local size
    for size in "$@"; do
        echo "share/icons/hicolor/${size}x${size}/apps/pelmak.png"
    done
}

# `file` of a PNG: "PNG image data, W x H, 8-bit/color RGBA, ...".
check_png() {
    local path="$1" size="$2" what
    what="$(file -b "$path")"
    [[ "$what" == "PNG image data, $size x $size, "*RGBA* ]] || fail "$path: $what"
}

cmd="$1"
shift
case "$cmd" in
install)
    build="$1" prefix="$2"
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    ;;

files)
    prefix="$1"
    shift
    [[ -x "$prefix/games/pelmak" && -f "$prefix/games/pelmak" ]] || fail "no executable games/pelmak"
    [[ -f "$prefix/share/man/man6/pelmak.6" ]] || fail "no share/man/man6/pelmak.6"
    for f in "${common_files[@]}" "${docs[@]}" $(icon_files "$@"); do
        [[ -f "$prefix/$f" ]] || fail "missing $f"
        [[ "$(stat -c %a "$prefix/$f")" == 644 ]] || fail "$f is not mode 644"
    done
    for size in "$@"; do
        check_png "$prefix/$(icon_files "$size")" "$size"
    done
    ;;

icon)
    # Pixels of the picture that the icons are cut from, at 1:1 and 4:1:
    # transparent background, the ship's blue fill, its light-blue base line
    # and the ball's light-green fill.
    prefix="$1"
    cases=(
        "64 0 0 none"
        "64 63 63 none"
        "64 28 50 rgba(0,0,170,1)"
        "64 28 55 rgba(85,85,255,1)"
        "64 42 15 rgba(85,255,85,1)"
        "256 114 202 rgba(0,0,170,1)"
        "256 170 62 rgba(85,255,85,1)"
    )
    for c in "${cases[@]}"; do
        read -r size x y want <<<"$c"
        png="$prefix/share/icons/hicolor/${size}x${size}/apps/pelmak.png"
        got="$(convert "$png" -format "%[pixel:p{$x,$y}]" info:)"
        got="${got#s}" # srgba(r,g,b,a), or srgb(r,g,b) when opaque
        if [[ "$got" == rgb\(* ]]; then
            got="rgba(${got#rgb(}"
            got="${got%)},1)"
        fi
        [[ "$want" == none && "$got" == *",0)" ]] && continue
        [[ "$got" == "$want" ]] || fail "$size px icon at ($x, $y): $got, expected $want"
    done
    ;;

desktop)
    prefix="$1"
    entry="$prefix/share/applications/pelmak.desktop"
    out="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $out"
    [[ -z "$out" ]] || fail "desktop-file-validate: $out"
    grep -qx 'Categories=Game;ArcadeGame;' "$entry" || fail "Categories are not Game;ArcadeGame;"
    grep -qx 'Exec=pelmak' "$entry" || fail "Exec is not pelmak"
    grep -qx 'Icon=pelmak' "$entry" || fail "Icon is not pelmak"
    meta="$prefix/share/metainfo/org.example.pelmak.metainfo.xml"
    out="$(appstreamcli validate --no-net --pedantic "$meta" 2>&1)" || fail "appstreamcli: $out"
    [[ "$out" == *"Validation was successful." ]] || fail "appstreamcli has remarks: $out"
    # What a software centre shows beyond what the validator asks for.
    for want in '<launchable type="desktop-id">pelmak.desktop</launchable>' \
        '<project_license>GPL-2.0-or-later</project_license>' '<developer_name>' \
        '<content_rating type="oars-1.1">' '<screenshot type="default">' '<release version='; do
        grep -qF "$want" "$meta" || fail "the software-centre entry lacks $want"
    done
    ;;

manual)
    prefix="$1"
    page="$prefix/share/man/man6/pelmak.6"
    err="$(mktemp)"
    trap 'rm -f "$err"' EXIT
    text="$(MANWIDTH=80 man --warnings -l "$page" 2>"$err")" || fail "man failed: $(cat "$err")"
    [[ ! -s "$err" ]] || fail "man warnings: $(cat "$err")"
    lint="$(mandoc -T lint "$page" 2>&1)" || fail "mandoc -T lint: $lint"
    grep -Eq '^\.TH PELMAK 6 "[0-9]{4}-[0-9]{2}-[0-9]{2}" "pelmak [0-9.]+" ' "$page" ||
        fail "the manual page's title line has no date or version: $(head -1 "$page")"
    for section in NAME SYNOPSIS DESCRIPTION KEYS OPTIONS "KEY FILES" "EXIT STATUS" FILES; do
        grep -qx "$section" <<<"$text" || fail "no section $section"
    done
    # Every option that --help lists is described.
    mapfile -t opts < <("$prefix/games/pelmak" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    ((${#opts[@]} > 0)) || fail "--help lists no options"
    for o in "${opts[@]}"; do
        grep -Eq -- "^ *(-[a-z], )?$o\b" <<<"$text" || fail "the manual page does not describe $o"
    done
    # Where the demos are.
    grep -q '/share/games/pelmak/demos\b' <<<"$text" || fail "the manual page does not name the demos"
    # Every exit status: those of the game and those --help names.
    statuses="$(sed -n '/^EXIT STATUS$/,/^FILES$/p' <<<"$text")"
    for status in 0 2 255 $("$prefix/games/pelmak" --help | grep '^Exit status:' | grep -o '[0-9]\+'); do
        grep -Eq "^ +$status( |$)" <<<"$statuses" || fail "exit status $status not described"
    done
    ;;

runs)
    prefix="$1" version="$2" keys="$3"
    cd "$(mktemp -d)"
    trap 'rm -rf "$PWD"' EXIT
    bin="$prefix/games/pelmak"
    # args | status | what standard output starts with (no display: the window fails)
    cases=(
        "--version|0|pelmak $version"
        "--help|0|"
        "--volume 101|2|"
        "--no-such-option|2|"
        "--headless --replay $keys --text end.txt|0|"
        "|255|"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r args want_status want_out <<<"$c"
        set +e
        # shellcheck disable=SC2086
        out="$(env -i PATH=/usr/bin:/bin "$bin" $args 2>stderr.txt </dev/null)"
        status=$?
        set -e
        [[ "$status" == "$want_status" ]] ||
            fail "pelmak $args: status $status, expected $want_status ($(head -1 stderr.txt))"
        [[ "$out" == "$want_out"* ]] || fail "pelmak $args: printed '$out'"
        if [[ "$want_status" != 0 ]]; then
            [[ "$(wc -l <stderr.txt)" == 1 ]] || fail "pelmak $args: not one line of error"
        fi
    done
    grep -q '^Pelmak - Et oldtime spil af: ' end.txt || fail "the headless run did not end with the credits"
    # The installed demos play to their end.
    for demo in "$prefix"/share/games/pelmak/demos/*.keys; do
        env -i PATH=/usr/bin:/bin "$bin" --headless --replay "$demo" >/dev/null 2>&1 ||
            fail "the installed demo $demo does not play"
    done
    ;;

deb)
    cpack="$1" config="$2" dir="$3"
    rm -rf "$dir"
    "$cpack" -G DEB --config "$config" -B "$dir" >"$dir.log" 2>&1 || {
        cat "$dir.log" >&2
        fail "cpack failed"
    }
    ls "$dir"/pelmak_*.deb >/dev/null || fail "no package made"
    ;;

deb-info)
    dir="$1" version="$2"
    deb="$(ls "$dir"/pelmak_*.deb)"
    arch="$(dpkg --print-architecture)"
    [[ "$(basename "$deb")" == "pelmak_${version}_${arch}.deb" ]] || fail "package file $deb"
    # field | what it must match (a bash pattern)
    cases=(
        "Package|pelmak"
        "Version|$version"
        "Architecture|$arch"
        "Section|games"
        "Priority|optional"
        "Maintainer|*<*@*>"
        "Depends|*libsdl2-2.0-0 (>= *"
        "Depends|*libc6 (>= *"
        "Description|?*"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r field want <<<"$c"
        got="$(dpkg-deb -f "$deb" "$field")"
        # shellcheck disable=SC2053
        [[ "$got" == $want ]] || fail "$field: '$got'"
    done
    info="$(dpkg-deb -I "$deb")"
    grep -q '^ Description: .' <<<"$info" || fail "dpkg-deb -I shows no description"
    grep -q '^  Pelmak is a small' <<<"$info" || fail "dpkg-deb -I shows no long description"
    ;;

deb-contents)
    dir="$1"
    shift
    deb="$(ls "$dir"/pelmak_*.deb)"
    listing="$(dpkg-deb -c "$deb")"
    want=(
        "-rwxr-xr-x root/root ./usr/games/pelmak"
        "-rw-r--r-- root/root ./usr/share/man/man6/pelmak.6.gz"
        "-rw-r--r-- root/root ./usr/share/doc/pelmak/changelog.gz"
    )
    for f in "${common_files[@]}" $(icon_files "$@"); do
        want+=("-rw-r--r-- root/root ./usr/$f")
    done
    for f in "${docs[@]}"; do
        want+=("-rw-r--r-- root/root ./usr/$f.gz")
    done
    for w in "${want[@]}"; do
        read -r mode owner path <<<"$w"
        awk -v m="$mode" -v o="$owner" -v p="$path" '$1 == m && $2 == o && $6 == p { found = 1 }
            END { exit !found }' <<<"$listing" || fail "the package lacks $mode $owner $path"
    done
    stray="$(awk '$6 !~ /^\.\/usr\/((games|share)\/.*)?$/ { print $6 }' <<<"$listing")"
    [[ -z "$stray" ]] || fail "the package has files outside /usr/games and /usr/share: $stray"
    # No document above 4 KB left uncompressed, but the copyright.
    large="$(awk '$6 ~ /^\.\/usr\/share\/doc\// && $6 !~ /(\.gz|\/copyright)$/ && $3 > 4096 &&
        $1 !~ /^d/ { print $6 }' <<<"$listing")"
    [[ -z "$large" ]] || fail "the package has large documents uncompressed: $large"
    ;;

lintian)
    dir="$1"
    out="$(lintian --fail-on error,warning "$dir"/pelmak_*.deb 2>&1)" || fail "lintian: $out"
    ;;

*)
    fail "unknown check '$cmd'"
    ;;
esac
