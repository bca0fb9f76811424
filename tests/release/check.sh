#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# Checks of the release (tools/release): two releases of the commit checked
# out, made in two clones at two paths, at different moments, with different
# job counts, time zones, locales and umasks, are the same bytes.
#
#   check.sh build SOURCE WORK    clones SOURCE's commit twice under WORK and makes
#                                 a release in each (both at once, the second
#                                 started once the first has its source tarball)
#   check.sh same WORK            the two dist/ folders, file for file, and SHA256SUMS
#   check.sh times WORK           no time in any archive but the commit's
#   check.sh contents WORK        what each file of the release holds
#   check.sh versions WORK        one version everywhere
#   check.sh hardening WORK       hardening-check of the packaged game
#
# Uncommitted changes of SOURCE are not tested: a release is of a commit.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmd="$1"
if [[ "$cmd" == build ]]; then
    source_dir="$2" work="$(realpath -m "$3")"
else
    work="$(realpath -m "$2")"
fi
first="$work/a/pelmak"
second="$work/second-clone/at/a/longer/path/pelmak"
dist="$first/dist"

# The release's files, and a scratch folder removed at the end.
files() {
    (cd "$dist" && ls)
}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The file of dist/ whose name matches a pattern, exactly one.
one() {
    local found
    found=("$dist"/$1)
    [[ ${#found[@]} == 1 && -f "${found[0]}" ]] || fail "dist/ has no single $1"
    echo "${found[0]}"
}

# The 4-byte modification time of a gzip header (0 when gzip -n made it).
gzip_time() {
    od -A n -t u4 -j 4 -N 4 "$1" | tr -d ' '
}

case "$cmd" in
build)
    commit="$(git -C "$source_dir" rev-parse HEAD)"
    rm -rf "$work"
    for clone in "$first" "$second"; do
        mkdir -p "$(dirname "$clone")"
        git clone -q --no-hardlinks "$source_dir" "$clone"
        git -C "$clone" checkout -q --detach "$commit"
    done
    jobs="$(nproc)"
    (cd "$first" && umask 022 && TZ=UTC LC_ALL=C.UTF-8 JOBS="$jobs" \
        tools/release >"$work/first.log" 2>&1) &
    first_pid=$!
    # The second starts when the first has made its source tarball, so that
    # the two make each file at a different moment.
    for ((i = 0; i < 6000; i++)); do
        compgen -G "$first/build-dist/out/pelmak-*.tar.gz" >/dev/null && break
        kill -0 "$first_pid" 2>/dev/null || break
        sleep 0.1
    done
    (cd "$second" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C JOBS="$(((jobs + 1) / 2))" \
        tools/release >"$work/second.log" 2>&1) &
    second_pid=$!
    status=0
    wait "$first_pid" || { status=1; tail -30 "$work/first.log" >&2; }
    wait "$second_pid" || { status=1; tail -30 "$work/second.log" >&2; }
    ((status == 0)) || fail "a release failed (logs in $work)"
    ;;

same)
    a="$(cd "$first/dist" && ls)" b="$(cd "$second/dist" && ls)"
    [[ "$a" == "$b" ]] || fail "the two releases have other files: '$a' and '$b'"
    [[ "$(wc -l <<<"$a")" == 4 ]] || fail "dist/ holds $(wc -l <<<"$a") files, not 4: $a"
    for f in $a; do
        cmp "$first/dist/$f" "$second/dist/$f" >/dev/null ||
            fail "$f differs between the two releases (in $first/dist and $second/dist)"
    done
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
    [[ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort | tr '\n' ' ')" == \
        "$(files | grep -v SHA256SUMS | sort | tr '\n' ' ')" ]] || fail "SHA256SUMS does not cover the release"
    ;;

times)
    # Every archive member is dated at the commit, every gzip header at 0.
    epoch="$(git -C "$first" log -1 --format=%ct)"
    deb="$(one 'pelmak_*.deb')"
    (cd "$scratch" && ar x "$deb")
    # ar shows the minute.
    while read -r _ _ _ month day clock year name; do
        [[ "$month $day $clock $year" == "$(date -u -d "@$epoch" '+%b %-d %H:%M %Y')" ]] ||
            fail "the package's $name is dated $month $day $clock $year"
    done < <(TZ=UTC ar tv "$deb")
    for gz in "$(one 'pelmak-[0-9]*.tar.gz')" "$(one 'pelmak-web-*.tar.gz')" \
        "$scratch/control.tar.gz" "$scratch/data.tar.gz"; do
        [[ -f "$gz" ]] || fail "no $(basename "$gz")"
        [[ "$(gzip_time "$gz")" == 0 ]] || fail "$(basename "$gz") has a time in its gzip header"
        dates="$(TZ=UTC tar -tvzf "$gz" --full-time | awk '{ print $4 " " $5 }' | sort -u)"
        [[ "$dates" == "$(date -u -d "@$epoch" '+%F %T')" ]] ||
            fail "$(basename "$gz") has members dated: $(tr '\n' ',' <<<"$dates")"
    done
    ;;

contents)
    version="$(sed -n 's/^project(pelmak VERSION \([0-9.]*\).*/\1/p' "$first/CMakeLists.txt")"
    source="$(one 'pelmak-[0-9]*.tar.gz')" site="$(one 'pelmak-web-*.tar.gz')"
    # The source is the commit's, exactly as git archive gives it.
    git -C "$first" archive --format=tar --prefix="pelmak-$version/" HEAD >"$scratch/archive.tar"
    gzip -dc "$source" | cmp -s - "$scratch/archive.tar" || fail "the source tarball is not git archive's"
    # The site: its files at the top (no folder of its own around them, no
    # ./), files and folders owned by root, readable by all, written by root.
    listing="$(tar -tvzf "$site")"
    names=" $(awk '{ print $6 }' <<<"$listing" | sort | tr '\n' ' ')"
    [[ "$names" == *" index.html "* && "$names" == *" pelmak.wasm "* && "$names" == *" sw.js "* ]] ||
        fail "the site lacks its page, its program or its worker at the top: $names"
    [[ "$names" != *" ./"* && "$names" != *" /"* ]] || fail "the site's names are not plain: $names"
    bad="$(awk '!(($1 == "-rw-r--r--" || $1 == "drwxr-xr-x") && $2 == "0/0")' <<<"$listing")"
    [[ -z "$bad" ]] || fail "the site has files of other kinds, modes or owners: $bad"
    mkdir "$scratch/site" "$scratch/deb"
    tar -xzf "$site" -C "$scratch/site"
    # Every file the manifest and the software-centre entry name is in the site.
    dpkg-deb -x "$(one 'pelmak_*.deb')" "$scratch/deb"
    meta="$scratch/deb/usr/share/metainfo/org.example.pelmak.metainfo.xml"
    web="$(grep -o '<url type="homepage">[^<]*' "$meta" | sed 's/.*>//')"
    shots="$(grep -o '<image[^>]*>[^<]*' "$meta" | sed 's/.*>//')"
    [[ -n "$shots" ]] || fail "the software-centre entry has no screenshots"
    for url in $shots; do
        [[ "$url" == "$web/"* ]] || fail "screenshot $url is not on the site $web"
        [[ -f "$scratch/site/${url#"$web/"}" ]] || fail "screenshot $url is not in the site"
    done
    node -e '
        const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
        for (const x of [...m.icons, ...m.screenshots]) console.log(x.src);' \
        "$scratch/site/manifest.webmanifest" >"$scratch/named"
    while read -r f; do
        [[ -f "$scratch/site/$f" ]] || fail "the manifest names $f, which the site lacks"
    done <"$scratch/named"
    ;;

versions)
    # One version, the project's, everywhere a player or a packager sees one.
    version="$(sed -n 's/^project(pelmak VERSION \([0-9.]*\).*/\1/p' "$first/CMakeLists.txt")"
    [[ -n "$version" ]] || fail "no version in CMakeLists.txt"
    read -r top_version top_date < <(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' \
        "$first/CHANGELOG.md" | head -1)
    deb="$(one "pelmak_${version}_*.deb")"
    one "pelmak-$version.tar.gz" >/dev/null
    site="$(one "pelmak-web-$version.tar.gz")"
    mkdir "$scratch/deb" "$scratch/site"
    dpkg-deb -x "$deb" "$scratch/deb"
    tar -xzf "$site" -C "$scratch/site"
    share="$scratch/deb/usr/share"
    th="$(zcat "$share/man/man6/pelmak.6.gz" | grep '^\.TH ')"
    changelog="$share/doc/pelmak/changelog.gz"
    zcat "$changelog" >"$scratch/changelog"
    release="$(grep -o '<release [^>]*>' "$share/metainfo/org.example.pelmak.metainfo.xml" | head -1)"
    # what | its version (or its line) | what it must be (a bash pattern)
    cases=(
        "CHANGELOG.md's top entry|$top_version|$version"
        "pelmak --version|$("$scratch/deb/usr/games/pelmak" --version)|pelmak $version"
        "the package|$(dpkg-deb -f "$deb" Version)|$version"
        "the manual page|$th|.TH PELMAK 6 \"$top_date\" \"pelmak $version\" *"
        "the Debian changelog|$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)|$version"
        "the Debian changelog's date|$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" \
            -S Date)" +%F)|$top_date"
        "the software-centre entry|$release|<release version=\"$version\" date=\"$top_date\">"
        "the page|$(grep -A1 'id="version"' "$scratch/site/index.html" | tr '\n' ' ')|*Pelmak $version,*pelmak-$version.tar.gz*"
        "the service worker's cache|$(grep '^const CACHE' "$scratch/site/sw.js")|*\`pelmak-$version *"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r what got want <<<"$c"
        # shellcheck disable=SC2053
        [[ "$got" == $want ]] || fail "$what: '$got', expected $want"
    done
    ;;

hardening)
    mkdir "$scratch/deb"
    dpkg-deb -x "$(one 'pelmak_*.deb')" "$scratch/deb"
    # hardening-check knows only x86's control-flow protection.
    skip=()
    [[ "$(dpkg --print-architecture)" == @(amd64|i386) ]] || skip=(--nocfprotection)
    out="$(hardening-check "${skip[@]}" "$scratch/deb/usr/games/pelmak")" || fail "hardening-check: $out"
    ;;

*)
    fail "unknown check '$cmd'"
    ;;
esac
