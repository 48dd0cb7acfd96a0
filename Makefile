# Thin wrapper over CMake. `make` builds build/korvanex; see README for the rest.
BUILD   ?= build
ASAN    ?= build-sanitize
TSAN    ?= build-tsan
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=
# Warnings are errors in these builds; a packager's plain cmake leaves them
# warnings (KORVANEX_WERROR is off by default).
WERROR  ?= ON
FUZZ    ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CORPUS  ?= $(or $(TMPDIR),/tmp)/korvanex-fuzz-corpus
FUZZ_TARGETS  = loader reader engine decompress pipeline copybook

.PHONY: all build test sanitize tsan demo bench fuzz install uninstall package clean deps deps-test

all: build

# The Debian packages each target needs, installed where they are missing
# (scripts/install-deps; KORVANEX_NO_INSTALL=1 only checks).
deps:
	scripts/install-deps build

deps-test:
	scripts/install-deps test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DKORVANEX_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps-test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

sanitize: deps-test
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKORVANEX_SANITIZE=ON \
	  -DKORVANEX_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

# The test suite under ThreadSanitizer: the record loop shares records among
# threads.
tsan: deps-test
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEX_TSAN=ON \
	  -DKORVANEX_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 $${TSAN_OPTIONS:-}" ctest --output-on-failure -j $(JOBS)

# Release build with the benchmark tools, then the benchmark (bench/run.sh;
# BENCH_QUICK=1 for a short smoke run).
bench:
	JOBS=$(JOBS) WERROR=$(WERROR) bench/run.sh

# Fuzzing (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer):
# each target runs for FUZZ_SECONDS on a scratch corpus outside the tree,
# seeded from tests/fuzz/corpus.  Inputs that fail are kept in $(FUZZ)/artifacts.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKORVANEX_FUZZ=ON -DKORVANEX_TESTS=OFF -DKORVANEX_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	@mkdir -p $(FUZZ)/artifacts
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_CORPUS)/$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(abspath $(FUZZ))/artifacts/$$t- \
	    $(FUZZ_CORPUS)/$$t tests/fuzz/corpus/$$t; \
	done

# The bundled example job.  Only the program is built, so that the demo also
# runs where GoogleTest is not installed.
demo: deps
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target korvanex
	cd examples && $(abspath $(BUILD))/korvanex --csv customers.ctl

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last `make install` put in place (with the same DESTDIR).
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -d '\n' rm -f --
	rm -f $(BUILD)/install_manifest.txt

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZ)
