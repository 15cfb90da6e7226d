# Quick start: `make demo` and `make test` set up a fresh Debian or Ubuntu
# machine, build and run. Each target first installs the Debian packages of
# its own list that are missing (tools/setup.sh), and no others; a list can be
# overridden on the command line, as in `make demo DEMO_PACKAGES='...'`.

BUILD_DIR := build
PACKAGE_DIR ?= build-package
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := kartex_fuzz anchor_list_fuzz anker_fuzz textkart_fuzz textkart_portable_fuzz \
                kartgrid_import_fuzz kartgrid_patch_fuzz kartgrid_area_text_fuzz kartgrid_tiled_fuzz

# $(call setup,PACKAGES): installs those of PACKAGES that are missing, or
# stops with the apt-get line to run.
setup = tools/setup.sh '$(filter-out all,$@)' $(1)

# Installs playwright-core for the browser tests into tests/browser/, once.
browser_deps = tests/browser/install.sh $@

# $(call configure,PRESET,DIR[,OPTIONS]): configures a preset into DIR when
# DIR is not configured yet or OPTIONS differ from its cache, afresh when DIR
# was made by another generator than the presets' Ninja; else says nothing.
configure = tools/configure.sh $(1) $(2) $(3)

# $(call quietly,COMMANDS): runs COMMANDS, showing their output only when
# they fail.
quietly = log=$$(mktemp); if { $(1); } >$$log 2>&1; then rm -f $$log; \
          else status=$$?; cat $$log; rm -f $$log; exit $$status; fi

.PHONY: all build setup test test-browser test-package test-sanitize test-clang coverage fuzz check-format format demo bench install uninstall package clean

# The tools, the generator and the manual pages, in build/; kartgrid reads
# and writes pictures through libpng, Tiled maps through expat and zstd; the
# journal's checksum is XXH3, from xxhash's header.
BUILD_PACKAGES ?= g++ cmake ninja-build libpng-dev libexpat1-dev libzstd-dev libxxhash-dev
all build:
	@$(call setup,$(BUILD_PACKAGES))
	@$(call configure,default,$(BUILD_DIR))
	@cmake --build --preset default

# Everything `make test` and `make test-package` need, for a machine set up
# ahead of time.
setup:
	@$(call setup,$(TEST_PACKAGES) $(PACKAGE_TEST_PACKAGES))
	@$(browser_deps)

# WERROR=ON makes every warning an error in the builds of the test suites
# (Windows's too) and the fuzz targets, as CI builds them.
WERROR ?= OFF

# The whole suite, GoogleTest's; libpng for the picture tool and the test of
# the picture library. kartgrid's pictures are judged and edited by decoders
# of other projects: Pillow and ImageMagick. The page of kartgrid view is
# tested in Debian's chromium, driven from Node.js by playwright-core, which
# npm installs (npm is left out where another nodejs brought its own). Its
# Tiled maps are opened, saved and drawn by Debian's Tiled, headless, and
# their zstd data read by the zstd program.
TEST_PACKAGES ?= $(BUILD_PACKAGES) libgtest-dev libpng-dev python3-pil imagemagick chromium nodejs \
                 npm tiled zstd
test:
	@$(call setup,$(TEST_PACKAGES))
	@$(browser_deps)
	@$(call configure,default,$(BUILD_DIR),-DWELT_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset default
	ctest --preset default -j $(JOBS)

# The browser tests alone: the page of kartgrid view in chromium.
test-browser:
	@$(call setup,$(TEST_PACKAGES))
	@$(browser_deps)
	@$(call configure,default,$(BUILD_DIR),-DWELT_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset default
	ctest --preset default -L browser

# The manual pages, the installation and the Debian package, as a user meets
# them (tests/package/), in a step of their own: mandoc and man-db check the
# pages, dpkg-dev and file let CPack build the package that lintian checks,
# bash-completion loads the completion as a user's shell does.
PACKAGE_TEST_PACKAGES ?= $(BUILD_PACKAGES) mandoc man-db lintian dpkg-dev file bash-completion
test-package:
	@$(call setup,$(PACKAGE_TEST_PACKAGES))
	@$(call configure,default,$(BUILD_DIR))
	cmake --build --preset default
	tests/package/run.sh $(BUILD_DIR) $(BUILD_DIR)/package-test

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_PACKAGES ?= $(TEST_PACKAGES)
test-sanitize:
	@$(call setup,$(SANITIZE_PACKAGES))
	@$(browser_deps)
	@$(call configure,sanitize,build-sanitize,-DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

# The whole suite again, built by clang.
CLANG_PACKAGES ?= $(TEST_PACKAGES) clang
test-clang:
	@$(call setup,$(CLANG_PACKAGES))
	@$(browser_deps)
	@$(call configure,clang,build-clang,-DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset clang
	ctest --preset clang -j $(JOBS)

# The whole suite built with clang's source-based coverage, in build-coverage/;
# prints the line and branch coverage of the product code, then every line and
# branch that no test reached. LLVM's tools merge and report the profiles.
COVERAGE_PACKAGES ?= $(TEST_PACKAGES) clang-14 libclang-rt-14-dev llvm-14
coverage:
	@$(call setup,$(COVERAGE_PACKAGES))
	@$(browser_deps)
	@$(call configure,coverage,build-coverage)
	cmake --build --preset coverage
	JOBS=$(JOBS) tests/coverage.sh build-coverage

# Each fuzz target for FUZZ_SECONDS from its seeds in fuzz/corpus/, or with
# FUZZ_RUNS for that many inputs from a fixed random seed (as CI runs them);
# prints the executions of each.
FUZZ_PACKAGES ?= $(BUILD_PACKAGES) clang-14 libclang-rt-14-dev
fuzz:
	@$(call setup,$(FUZZ_PACKAGES))
	@$(call configure,fuzz,build-fuzz,-DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset fuzz
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every C++ file of the tree in the committed style (.clang-format), by the
# clang-format of clang 14; `make format` puts them in it.
FORMAT_PACKAGES ?= clang-format-14 git
check-format:
	@$(call setup,$(FORMAT_PACKAGES))
	git ls-files -z '*.cc' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
format:
	@$(call setup,$(FORMAT_PACKAGES))
	git ls-files -z '*.cc' '*.h' | xargs -0 clang-format-14 -i

# Both tools on a sample world in scratch/demo/; the build stays out of sight
# unless it fails.
DEMO_PACKAGES ?= $(BUILD_PACKAGES)
demo:
	@$(call setup,$(DEMO_PACKAGES))
	@echo "Building the tools in $(BUILD_DIR)/ ('make build' shows the build)..."
	@$(call quietly,$(call configure,default,$(BUILD_DIR)) && cmake --build --preset default)
	@demo/run.sh $(BUILD_DIR)

# Not part of the tests: prints timings and memory as one table, then the
# checked write on tmpfs and on the disk as another. xxd is the
# dump it is measured against, ImageMagick and netpbm the picture writers
# and readers; time measures the peak memory; chromium opens a page of
# kartgrid view, driven by playwright-core.
BENCH_PACKAGES ?= $(BUILD_PACKAGES) xxd time imagemagick netpbm chromium nodejs npm
bench:
	@$(call setup,$(BENCH_PACKAGES))
	@$(browser_deps)
	@$(call quietly,$(call configure,default,$(BUILD_DIR)) && cmake --build --preset default)
	bench/run.sh $(BUILD_DIR)
	bench/edits.sh $(BUILD_DIR)

# Installs what `make` built into $(PREFIX): bin/, share/man/man1/,
# share/doc/weltwerk/ and share/bash-completion/completions/, and records
# what it put there in share/doc/weltwerk/installed. It never configures or
# builds, so `sudo make install` leaves build/ to the user who made it.
install:
	@tools/install.sh install $(BUILD_DIR) $(PREFIX)

# Removes what `make install` put into $(PREFIX), as its record there names.
uninstall:
	@tools/install.sh uninstall $(BUILD_DIR) $(PREFIX)

# A Debian package of the tools and manual pages, in $(PACKAGE_DIR)/. Its
# dates are those of the last commit, and the umask is fixed, so the same
# commit gives the same bytes.
PACKAGE_PACKAGES ?= $(BUILD_PACKAGES) dpkg-dev file
package:
	@$(call setup,$(PACKAGE_PACKAGES))
	@umask 022 && $(call configure,package,$(PACKAGE_DIR),-B $(PACKAGE_DIR))
	umask 022 && cmake --build $(PACKAGE_DIR)
	cd $(PACKAGE_DIR) && umask 022 && cpack

clean:
	rm -rf $(BUILD_DIR) build-* scratch

# --- Windows ---------------------------------------------------------------
# kartex.exe and anker.exe, cross-built by mingw-w64 into $(WINDOWS_DIR)/ and
# tested under wine; kept apart from the targets above, with lists of its own.

# The cross compiler, Debian's GoogleTest sources to build for Windows,
# mandoc to render the manual pages for the zip, and dpkg-dev, whose
# dpkg-source unpacks the Debian sources of zlib and libpng.
WINDOWS_PACKAGES ?= $(BUILD_PACKAGES) g++-mingw-w64-x86-64-posix googletest mandoc dpkg-dev
# wine runs the .exe files; the Linux build's test suite, which holds them to
# the Linux tools, needs GoogleTest and libpng.
WINDOWS_TEST_PACKAGES ?= $(WINDOWS_PACKAGES) wine wine64 libgtest-dev libpng-dev
WINDOWS_DIR := build-windows

# zlib and libpng built for Windows from Debian's sources into
# $(WINDOWS_DIR)/deps/prefix, once; the preset `windows` finds them there.
windows_deps = tools/windows_deps.sh $@ $(WINDOWS_DIR)/deps $(JOBS)

.PHONY: windows test-windows

# Both .exe files and the zip, in $(WINDOWS_DIR)/.
windows:
	@$(call setup,$(WINDOWS_PACKAGES))
	@$(windows_deps)
	@$(call configure,windows,$(WINDOWS_DIR))
	cmake --build --preset windows
	cd $(WINDOWS_DIR) && cpack -G ZIP

# The Windows build's tests, each .exe under wine, then the .exe files held to
# the Linux build's tools, all in one wine session. The test programs run one
# at a time: every file operation of theirs is a round trip to the one wine
# server, and on two cores two of them at once take three times as long.
test-windows:
	@$(call setup,$(WINDOWS_TEST_PACKAGES))
	@$(windows_deps)
	@$(call configure,windows,$(WINDOWS_DIR),-DWELT_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset windows
	@$(call configure,default,$(BUILD_DIR),-DWELT_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build --preset default
	tests/windows/wine_session.sh $(WINDOWS_DIR)/wine sh -c \
	  'ctest --preset windows && ctest --preset windows-e2e -j $(JOBS)'
