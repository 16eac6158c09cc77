# Thin front end over the CMake presets; the build logic lives in CMakeLists.txt. Each preset
# has a folder of its own: build/ (the programs, no tests), build-release-tests/, build-asan/,
# build-tsan/ and build-fuzz/.
TEST_PRESET ?= asan
# make build WERROR=ON, make test WERROR=ON: warnings fail the build (.ci/run does this).
WERROR ?= OFF
# How many tests ctest runs at once; tests that cannot share the machine say so themselves.
JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 600

.PHONY: deps build-deps build test test-tsan test-fuzz bench bench-first-run bench-micro bench-companion format format-check demo package fuzz

# Everything: what building needs and what the tests need.
deps:
	@scripts/install-deps --tests

# Only what building the programs needs.
build-deps:
	@scripts/install-deps

# The programs as users get them: optimised, without the tests.
build: build-deps
	cmake --preset release -DKRUGOVID_WERROR=$(WERROR)
	cmake --build --preset release

# The whole suite, then the threaded parts under ThreadSanitizer, then each fuzz target over
# its seeds and for a short run. Under CI=true a skipped test fails the run (scripts/run-ctest).
test: deps
	cmake --preset $(TEST_PRESET) -DKRUGOVID_WERROR=$(WERROR)
	cmake --build --preset $(TEST_PRESET)
	scripts/run-ctest --preset $(TEST_PRESET) -j $(JOBS)
	$(MAKE) test-tsan test-fuzz

test-tsan: deps
	cmake --preset tsan -DKRUGOVID_WERROR=$(WERROR)
	cmake --build --preset tsan
	scripts/run-ctest --preset tsan -j $(JOBS)

test-fuzz: deps
	cmake --preset fuzz -DKRUGOVID_WERROR=$(WERROR)
	cmake --build --preset fuzz
	scripts/run-ctest --preset fuzz -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, keeping what it finds in build-fuzz/fuzz-corpus/.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	@while read -r name seeds corpus options; do \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  mkdir -p $$corpus build-fuzz/fuzz-findings/$$name; \
	  build-fuzz/bin/$$name $$options -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/fuzz-findings/$$name/ $$corpus $$seeds || exit 1; \
	done < build-fuzz/fuzz-targets.txt

# build/krugovid_VERSION_amd64.deb from the install rules.
package: build
	cmake --build --preset release --target package

# make bench [BENCH_FRIENDS="500 2000"]: whole warm runs on generated caches (bench/run-bench).
bench: build
	@bench/run-bench $(BENCH_FRIENDS)

# A first run with an empty page cache and real pauses, against its pauses (about 4 s a friend).
bench-first-run: build
	@bench/first-run $(FIRST_RUN_FRIENDS)

# The micro-benchmarks of the readers and the friend map (built with the tests, optimised).
bench-micro: deps
	cmake --preset release-tests
	cmake --build --preset release-tests
	@for b in build-release-tests/bin/*_bench; do echo "== $$b"; $$b; done

# The companion under load from loopback addresses of its own: downloads, slow clients,
# uploads and TLS (companion/tests/figures.py); OLD=PATH measures another build first.
bench-companion: build
	@for server in $(OLD) build/bin/krugovid-companion; do \
	  companion/tests/figures.py --server $$server --load-tool build/bin/krugovid-companion-load \
	    --make-certs scripts/make-certs || exit 1; \
	done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails when a file is not formatted as clang-format would format it.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# make demo FRIENDS=1000 [FRIENDS_PER_PERSON=150]: a demo account with that many friends.
demo: build
	@KRUGOVID_DEMO_FRIENDS=$(FRIENDS) KRUGOVID_DEMO_FRIENDS_PER_PERSON=$(FRIENDS_PER_PERSON) \
	  demo/run-demo
