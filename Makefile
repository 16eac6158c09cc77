# Thin front end over the CMake presets; the build logic lives in CMakeLists.txt.
TEST_PRESET ?= asan

.PHONY: deps build test test-release bench bench-micro format demo package

deps:
	@scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release

test: deps
	cmake --preset $(TEST_PRESET)
	cmake --build --preset $(TEST_PRESET)
	ctest --preset $(TEST_PRESET)

# build/krugovid_VERSION_amd64.deb from the install rules.
package: build
	cmake --build --preset release --target package

# make bench [BENCH_FRIENDS="500 2000"]: whole warm runs on generated caches (bench/run-bench).
bench: build
	@bench/run-bench $(BENCH_FRIENDS)

# The micro-benchmarks of the readers and the friend map.
bench-micro: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# make demo FRIENDS=1000 [FRIENDS_PER_PERSON=150]: a demo account with that many friends.
demo: build
	@KRUGOVID_DEMO_FRIENDS=$(FRIENDS) KRUGOVID_DEMO_FRIENDS_PER_PERSON=$(FRIENDS_PER_PERSON) \
	  demo/run-demo
