# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# The two commands of the README: `make play` and `make test`.
#
# One build folder, $(BUILD): `make play` and `make build` configure it for
# the game alone (with the font and the icons it is built with), `make test`
# for the game, its tests and benchmarks. Switching between them re-runs
# cmake; what is already compiled stays.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
# Options for the game: make play ARGS="--scale 2 --mute".
ARGS ?=

GAME_ONLY = -DPELMAK_TESTS=OFF -DPELMAK_BENCH=OFF -DPELMAK_HALL=OFF
WITH_TESTS = -DPELMAK_TESTS=ON -DPELMAK_BENCH=ON -DPELMAK_HALL=ON

# The packages go in before anything is configured, also under make -j
# (cmake and ctest run their own jobs in parallel).
.NOTPARALLEL:

.PHONY: play test build deps test-deps bench bench-deps clean package package-deps web serve \
	demo docs-picture pinned hall hall-build release release-deps

play: build
	./$(BUILD)/pelmak $(ARGS)

# A recorded game played back in the window (DEMO=demos/repair.keys for another).
DEMO ?= demos/level2.keys
demo: build
	./$(BUILD)/pelmak --replay $(DEMO) $(ARGS)

# The game alone.
build: deps
	cmake -S . -B $(BUILD) $(GAME_ONLY) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# A test that hangs fails after five minutes (the few longer ones set their own bound).
test: test-deps
	cmake -S . -B $(BUILD) $(WITH_TESTS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -j$(JOBS) $(CTEST_FLAGS)

# The pinned whole games of tests/pinned/ written anew (see its README.md).
pinned: build
	tools/pinned update ./$(BUILD)/pelmak

deps:
	@tools/install-deps build

test-deps:
	@tools/install-deps build test bench package web hall release

# The benchmarks, in release mode in build-release/.
bench: bench-deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPELMAK_TESTS=OFF -DPELMAK_BENCH=ON \
	    -DPELMAK_HALL=ON
	cmake --build build-release -j$(JOBS)
	@tools/bench-table build-release/bench/bench_*

bench-deps:
	@tools/install-deps build bench hall

# The README's picture, drawn by the game's own headless host: a frame of
# the level-2 demo, three shots on their way up and the first about to meet
# the ball.
PICTURE_FRAME ?= 888
docs-picture: build
	./$(BUILD)/pelmak --headless --replay demos/level2.keys --frames $(PICTURE_FRAME) \
	    --screenshot $(PICTURE_FRAME):docs/pelmak.png

clean:
	rm -rf build build-*

# The release of the commit checked out, in dist/: the source, the Debian
# package, the site and their checksums, the same bytes wherever they are
# made (see tools/release).
release: release-deps
	tools/release dist

release-deps:
	@tools/install-deps build package web release

# A Debian package in $(PACKAGE_BUILD)/, built with Debian's hardening flags
# and more, checked by lintian and hardening-check. Debian 12's flags
# (hardening=+all) lack stack clash protection and control-flow protection
# (-fcf-protection on x86, branch protection on arm64): they are added. On x86
# the linker marks a program as protected only when every object is, and
# Debian 12's C library startup files (Scrt1.o, crti.o, crtn.o) carry no mark:
# every object of ours does, so the mark is asked for (-z ibt -z shstk).
# hardening-check knows only x86's control-flow protection. The
# paths of this tree and of the build folder are mapped out of the binary, so
# that it is the same wherever it is built.
PACKAGE_BUILD ?= build-deb
ARCH := $(shell dpkg --print-architecture 2>/dev/null)
X86 = $(filter amd64 i386,$(ARCH))
HARDENING = -fstack-clash-protection $(if $(X86),-fcf-protection) \
	$(if $(filter arm64,$(ARCH)),-mbranch-protection=standard)
PREFIX_MAP = -ffile-prefix-map=$(CURDIR)=. -ffile-prefix-map=$(abspath $(PACKAGE_BUILD))=build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_APPEND="$(HARDENING) $(PREFIX_MAP)" \
	DEB_CXXFLAGS_MAINT_APPEND="$(HARDENING) $(PREFIX_MAP)" \
	DEB_LDFLAGS_MAINT_APPEND="$(if $(X86),-Wl$(,)-z$(,)ibt -Wl$(,)-z$(,)shstk)" dpkg-buildflags --get
, := ,
package: package-deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	    $(GAME_ONLY) \
	    -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	    -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j$(JOBS)
	rm -f $(PACKAGE_BUILD)/pelmak_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	lintian --fail-on error,warning $(PACKAGE_BUILD)/pelmak_*.deb
	rm -rf $(PACKAGE_BUILD)/unpacked
	dpkg-deb -x $(PACKAGE_BUILD)/pelmak_*.deb $(PACKAGE_BUILD)/unpacked
	hardening-check $(if $(X86),,--nocfprotection) $(PACKAGE_BUILD)/unpacked/usr/games/pelmak

package-deps:
	@tools/install-deps build package

# The browser version: its site in build-web/site/ (the page, pelmak.js,
# pelmak.wasm, manifest, service worker, icons), and a server for that folder
# alone on this machine only: http://127.0.0.1:$(PORT)/
PORT ?= 8000
web: export NODE_PATH = /usr/share/nodejs
web:
	@tools/install-deps build web
	web/build build-web

serve: web
	python3 -m http.server --bind 127.0.0.1 --directory build-web/site $(PORT)

# The hall of fame: the site (make web) and pelmak-hall serving both on
# http://127.0.0.1:8080/; options through ARGS (make hall ARGS="--listen
# 127.0.0.1:9000 --db /srv/hall.sqlite"). The program is build/pelmak-hall.
hall: web hall-build
	./$(BUILD)/pelmak-hall --site build-web/site $(ARGS)

hall-build:
	@tools/install-deps build hall
	cmake -S . -B $(BUILD) -DPELMAK_HALL=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target pelmak-hall
