# The two commands of the README: `make play` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=

# The packages go in before anything is configured, also under make -j
# (cmake and ctest run their own jobs in parallel).
.NOTPARALLEL:

.PHONY: play test build configure deps test-deps bench clean package package-deps web serve demo

play: build
	./$(BUILD)/src/pelmak

# A recorded game played back in the window (DEMO=demos/repair.keys for another).
DEMO ?= demos/level2.keys
demo: build
	./$(BUILD)/src/pelmak --replay $(DEMO)

# A test that hangs fails after five minutes (the few longer ones set their own bound).
test: test-deps configure
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -j$(JOBS) $(CTEST_FLAGS)

build: deps configure
	cmake --build $(BUILD) -j$(JOBS)

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

deps:
	@tools/install-deps build

test-deps:
	@tools/install-deps build test package web

bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j$(JOBS)
	@tools/bench-table build-release/bench/bench_*

clean:
	rm -rf build build-*

# A Debian package in $(PACKAGE_BUILD)/, built with Debian's hardening flags
# and checked by lintian.
PACKAGE_BUILD ?= build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: package-deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	    -DPELMAK_TESTS=OFF -DPELMAK_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	    -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j$(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	lintian --fail-on error $(PACKAGE_BUILD)/pelmak_*.deb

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
