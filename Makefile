# A thin front for the CMake presets. Each target installs the Debian packages that it lacks.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 240
AS_ROOT = $(if $(filter 0,$(shell id -u)),,sudo)
SOURCES = $(shell find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.c' -o -name '*.h' \) -print)

# $(call build,PRESET) configures a preset if need be, and builds it.
build = { test -f build/$1/build.ninja || cmake --preset $1 --log-level=WARNING; } && cmake --build build/$1 -j $(JOBS)

.PHONY: all demo test tsan peers fuzz bench docs lint format clean help
.NOTPARALLEL:

all: ## build the driver, the plug-in and the simulated host into build/release
	@scripts/need-packages build
	@$(call build,release)
	@$(call build,release32)

demo: all ## show the driver and the plug-in at work on the simulated host
	@scripts/need-packages demo
	@examples/demo

test: all ## run the tests under the address and undefined-behaviour sanitizers
	@scripts/need-packages test
	@$(call build,asan)
	@ctest --test-dir build/asan -j $(JOBS) --output-on-failure --no-tests=error

# The sweeps and the rate test are slow, and say nothing about threads.
tsan: ## run the platform's and the driver's tests under the thread sanitizer
	@scripts/need-packages tsan
	@$(call build,tsan) --target test_platform test_nrvnet
	@ctest --test-dir build/tsan -j $(JOBS) --output-on-failure --no-tests=error -L '^(platform|nrvnet)$$' \
	       -E 'WhicheverStep|BandOfRates'

peers: ## as root, test against a real iSCSI target and a real TCP/IP stack
	@scripts/need-packages peers
	@$(call build,asan) --target test_peers
	@$(AS_ROOT) build/asan/bin/test_peers

fuzz: ## fuzz each parser of outside bytes, or those in FUZZ_TARGETS, for FUZZ_SECONDS
	@scripts/need-packages fuzz
	@$(call build,fuzz) --target nrvfuzz
	@scripts/run-fuzzer $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

bench: ## measure speed and memory on the release build, and fail when a limit is missed
	@scripts/need-packages bench
	@$(call build,release) --target nrvnet
	@$(call build,bench) --target nrvbench
	@build/bench/bin/nrvbench

docs: ## rewrite docs/model.md from what the library says of itself
	@scripts/need-packages test
	@$(call build,asan) --target test_system
	@NRV_REWRITE_DOCS=1 build/asan/bin/test_system --gtest_filter='ModelReference.*' --gtest_brief=1

lint: ## check the formatting and run clang-tidy
	@scripts/need-packages lint
	@clang-format-16 --dry-run --Werror $(SOURCES)
	@cmake --preset lint --log-level=WARNING
	@run-clang-tidy-16 -p build/lint -j $(JOBS) -quiet >build/lint/findings 2>&1 || { grep -A2 'error:' build/lint/findings; false; }

format: ## format the sources
	@scripts/need-packages format
	@clang-format-16 -i $(SOURCES)

clean: ## remove all that was built
	rm -rf build

help: ## list the targets
	@awk -F ':.*## ' '/^[a-z]+:.*## / { printf "  make %-8s %s\n", $$1, $$2 }' Makefile
