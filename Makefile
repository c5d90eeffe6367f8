# The two commands a newcomer needs: `make run` and `make test`. Each installs what is missing.

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
JOBS ?= $(shell nproc)
# Installing writes below /usr/local and /opt: through sudo unless we are root already.
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
ARTEFACTS = $(BUILD_DIR)/Tromboxel_artefacts/Release
STANDALONE = $(ARTEFACTS)/Standalone/Tromboxel

.PHONY: deps configure build run test test-sanitize test-tsan fuzz fuzz-smoke fuzz-build fuzz-corpus bench loop-report install uninstall install-factory package screenshot format format-check clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

# The factory presets are installed first, so the first launch opens on the start-up preset.
run: install-factory
	$(STANDALONE)

# The program, its desktop entry, the VST3 and LV2 bundles (in /usr/local/lib/vst3 and
# /usr/local/lib/lv2), the factory presets and skins. DESTDIR=/some/folder installs below it.
install: build
	@$(SUDO) env DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

# Removes what install put in place (below DESTDIR too, when it is given).
uninstall: configure
	@$(SUDO) env DESTDIR="$(DESTDIR)" cmake -P $(BUILD_DIR)/cmake_uninstall.cmake

# The Debian package, build/package/tromboxel_<version>_<arch>.deb: what install puts in place, below
# /usr (the factory presets and skins below /opt), its dependencies found from the binaries.
# Install it with `sudo apt-get install ./build/package/tromboxel_*.deb`.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

# Only the factory presets, into /opt/Application Support/Pale Orchard/Tromboxel/Factory Presets.
install-factory: build
	@$(SUDO) cmake --install $(BUILD_DIR) --component factory

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

# The sanitizer build: clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the coverage
# the fuzzers need, so one compile of JUCE serves both the tests and the fuzzers.
SANITIZE_CONFIGURE = cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DTROMBOXEL_SANITIZE=ON -DTROMBOXEL_FUZZ=ON -DTROMBOXEL_BUILD_PLUGINS=OFF

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@$(SANITIZE_CONFIGURE)
	@cmake --build $(SANITIZE_DIR) -j$(JOBS) --target tromboxel_tests
	@cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt \
		UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt \
		ctest --output-on-failure -j$(JOBS)

fuzz-build: deps
	@$(SANITIZE_CONFIGURE)
	@cmake --build $(SANITIZE_DIR) -j$(JOBS) --target tromboxel_fuzzers

# Every fuzzer for 60 seconds from its seed corpus, two at a time (CI runs this).
fuzz-smoke: fuzz-build
	@rm -rf $(SANITIZE_DIR)/fuzz-smoke
	@scripts/fuzz.sh $(SANITIZE_DIR) 60 $(SANITIZE_DIR)/fuzz-smoke

# A long campaign: FUZZ_SECONDS per fuzzer (30 minutes by default), FUZZ_PARALLEL at once, the
# corpus it grows kept in FUZZ_WORK between runs. FUZZ_TARGETS picks some of
# state preset sample midi embedded skin.
FUZZ_SECONDS ?= 1800
FUZZ_WORK ?= $(SANITIZE_DIR)/fuzz-campaign
fuzz: fuzz-build
	@scripts/fuzz.sh $(SANITIZE_DIR) $(FUZZ_SECONDS) $(FUZZ_WORK) $(FUZZ_TARGETS)

# Writes the seed corpora and dictionaries under tests/fuzz afresh.
fuzz-corpus: deps
	@$(SANITIZE_CONFIGURE)
	@cmake --build $(SANITIZE_DIR) -j$(JOBS) --target tromboxel-fuzz-corpus
	@$(SANITIZE_DIR)/fuzz/tromboxel-fuzz-corpus tests/fuzz

# The concurrency tests under ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Release -DTROMBOXEL_TSAN=ON -DTROMBOXEL_BUILD_PLUGINS=OFF
	@cmake --build $(TSAN_DIR) -j$(JOBS) --target tromboxel_tests
	@cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R Concurrency

# The panel with the start-up preset loaded, as the README shows it.
STARTUP_PRESET = $(BUILD_DIR)/factory/Application Support/Pale Orchard/Tromboxel/Factory Presets/Bass/Bass - 303 Morlop.trbx
screenshot: build
	@mkdir -p docs
	@$(BUILD_DIR)/bin/tromboxel-render --preset "$(STARTUP_PRESET)" --snapshot docs/tromboxel.png
	@echo "docs/tromboxel.png"

bench: build
	@$(BUILD_DIR)/bench/tromboxel_bench --benchmark_counters_tabular=true

# Infinite Loop measured on held notes, against the loops the recordings' authors set: the
# synthetic test tones (written into LOOP_REPORT_DIR) and the freepats recordings. Pass
# LOOP_REPORT_ARGS=--details for one line per sample.
LOOP_REPORT_DIR ?= $(BUILD_DIR)/loop-report
FREEPATS ?= /usr/share/midi/freepats
loop-report: configure
	@scripts/install-deps.sh loop-report
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target tromboxel-loop-report
	@$(BUILD_DIR)/bin/tromboxel-loop-report $(LOOP_REPORT_ARGS) --write-synthetic $(LOOP_REPORT_DIR)/synthetic \
		$(LOOP_REPORT_DIR)/synthetic $(FREEPATS)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR)
