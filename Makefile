# Quick start: `make demo` and `make test` set up a fresh Debian or Ubuntu
# machine (through apt-get), build, and run.

BUILD_DIR := build
PACKAGE_DIR ?= build-package
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The compiler, CMake and GoogleTest; mandoc, man-db and lintian check the
# manual pages and the package, and dpkg-dev and file let CPack compute its
# dependencies.
PACKAGES := g++ cmake libgtest-dev mandoc man-db lintian dpkg-dev file
# clang and its runtimes build the fuzz targets.
PACKAGES += clang-14 libclang-rt-14-dev
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := kartex_fuzz anchor_list_fuzz anker_fuzz
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all setup build test demo bench install package clean test-sanitize fuzz

all: build

# Installs only what is missing; a machine without apt-get is left as it is.
setup:
	@command -v dpkg >/dev/null || exit 0; \
	missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

build: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS from its seeds in fuzz/corpus/; prints
# the executions of each.
fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

demo: build
	demo/run.sh $(BUILD_DIR)

# Not part of the tests: prints timings and memory as one table.
bench: build
	bench/run.sh $(BUILD_DIR)

# The tools and their manual pages under $(PREFIX): bin/, share/man/man1/.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of the tools and manual pages, in $(PACKAGE_DIR)/.
package: setup
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DWELT_BUILD_TESTS=OFF
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) build-* scratch

# --- Windows ------------------------------------------------------------
# kartex.exe and anker.exe, cross-built by mingw-w64 into $(WINDOWS_DIR)/
# and tested under wine. Kept apart from the Linux targets above: its own
# packages, its own set-up. GoogleTest comes as Debian's sources
# (googletest), built for Windows with the tests; mandoc renders the manual
# pages for the zip.
WINDOWS_DIR := build-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix googletest wine wine64 cmake mandoc

.PHONY: setup-windows windows test-windows

# Without the recommended packages: wine's fonts, sound and graphics are
# nothing the tests use.
setup-windows:
	@command -v dpkg >/dev/null || exit 0; \
	missing=$$(for p in $(WINDOWS_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

# Both .exe files, their tests, and the zip in $(WINDOWS_DIR)/.
windows: setup-windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	cd $(WINDOWS_DIR) && cpack -G ZIP

# The Windows build's tests, each .exe under wine, then the .exe files held
# to the Linux build's tools, all in one wine session.
test-windows: windows build
	tests/windows/wine_session.sh $(WINDOWS_DIR)/wine sh -c \
	  'ctest --preset windows -j $(JOBS) && ctest --preset windows-e2e -j $(JOBS)'
