# `make build` and `run` first install the missing Debian packages the build needs, and the
# test, sanitizer and fuzzing targets those the tests need as well
# (scripts/install-deps.sh, idempotent; VYRN_DEPS_SKIP=1 skips it). `install` and `package` never
# install packages.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: deps deps-test build compile run test test-sanitize bench fuzz fuzz-ci screenshots install package clean

deps:
	@bash scripts/install-deps.sh build

deps-test:
	@bash scripts/install-deps.sh build test

# Configure and compile, whatever is installed.
compile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

build: deps
	@$(MAKE) --no-print-directory compile

run: build
	bash scripts/run.sh $(BUILD)

# The last line names the widths of the fast stage 3 that the equality sweep ran on this
# processor, and those it could not.
test: deps-test
	@$(MAKE) --no-print-directory compile
	@rm -f $(BUILD)/tests/interlace/stage3-widths.txt
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@cat $(BUILD)/tests/interlace/stage3-widths.txt 2>/dev/null || true

test-sanitize: deps-test
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j$(JOBS) -E '_bench$$'

# The README's pictures, drawn by the programs on private X servers (Xvfb).
screenshots: build
	bash tests/app/screenshots.sh $(BUILD)
	bash tests/gui_output/screenshots.sh $(BUILD)

# The programs, the menu entry, the icons, the manual pages and the bash completion under PREFIX;
# DESTDIR (made absolute here) stages them elsewhere, as packagers do. A build in place is
# installed as it is (`sudo make install` after `make build` writes nothing into it); without one
# the build is made first.
install:
	@[ -x $(BUILD)/bin/vyrn-merger ] || $(MAKE) --no-print-directory compile
	DESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files under /usr, written to $(BUILD)/.
package: compile
	cd $(BUILD) && cpack -G DEB

bench: build
	bash bench/run.sh $(BUILD)

fuzz: deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYRN_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
