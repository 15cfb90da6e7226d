# Quick start: `make demo` and `make test` set up a fresh Debian or Ubuntu
# machine (through apt-get), build, and run.

BUILD_DIR := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := g++ cmake libgtest-dev
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all setup build test demo clean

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

demo: build
	demo/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-* scratch
