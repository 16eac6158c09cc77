# Thin front end over the CMake presets; the build logic lives in CMakeLists.txt.
TEST_PRESET ?= asan

.PHONY: deps build-deps build test bench format format-check demo package

# Everything: what building needs and what the tests need.
deps:
	@scripts/install-deps --tests

# Only what building the programs needs.
build-deps:
	@scripts/install-deps

build: build-deps
	cmake --preset release -DKRUGOVID_TESTS=OFF
	cmake --build --preset release

test: deps
	cmake --preset $(TEST_PRESET) -DKRUGOVID_TESTS=ON
	cmake --build --preset $(TEST_PRESET)
	ctest --preset $(TEST_PRESET)

# build/krugovid_VERSION_amd64.deb from the install rules.
package: build
	cmake --build --preset release --target package

bench: deps
	cmake --preset release -DKRUGOVID_TESTS=ON
	cmake --build --preset release
	@for b in build/bin/*_bench; do echo "== $$b"; $$b; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails when a file is not formatted as clang-format would format it.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# make demo FRIENDS=1000 [FRIENDS_PER_PERSON=150]: a demo account with that many friends.
demo: build
	@KRUGOVID_DEMO_FRIENDS=$(FRIENDS) KRUGOVID_DEMO_FRIENDS_PER_PERSON=$(FRIENDS_PER_PERSON) \
	  demo/run-demo
