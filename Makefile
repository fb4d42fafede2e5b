# Two entry points: `make run` builds and starts the explorer (on the bundled
# demo disk unless DISK names one), `make test` builds and runs every test;
# `make install` installs the program.
BUILD ?= build
DISK ?=
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO := $(BUILD)/demo-disk.img
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build program run test install clean fuzz-smoke sanitize-tests

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=$(WERROR)

# The program alone (what `make run` needs).
program: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quorvel

# The program and every test.
build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(DEMO): data/demo-disk.img.gz
	@mkdir -p $(BUILD)
	gzip -dc data/demo-disk.img.gz > $@.tmp && mv $@.tmp $@

run: program $(if $(DISK),,$(DEMO))
	$(BUILD)/quorvel $(if $(DISK),$(DISK),$(DEMO))

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The program, its man page, its bash completion and its licence text under
# PREFIX (default /usr/local), staged below DESTDIR when that is given. Both
# are made absolute here, so that a relative one means the same folder
# however CMake's install script resolves it.
install: program
	DESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"

fuzz-smoke:
	bash scripts/fuzz-smoke.sh

sanitize-tests:
	bash scripts/sanitize-tests.sh

clean:
	rm -rf $(BUILD)
