# kova-codecs: one source tree, three modules, every test on every target.
#
#   make demo    build for this machine and run each method on a sample
#   make test    every test on every target (x86_64, i686, the DLL under
#                wine, address+undefined and thread sanitizers, short
#                runs of the fuzzers)
#   make dist    the three modules into dist/
#   make fuzz    every fuzzer for FUZZ_SECONDS (default 300) at once over
#                the cores; corpora grow in build/fuzz/corpus
#   make bench   the benchmark on this machine: table and chart into
#                bench/results/ (bench-i686, bench-windows under wine,
#                bench-all: the three side by side; BENCH_ARGS=--quick)
#
# Each target installs the Debian packages it needs first (as root; otherwise
# it prints the command to run).

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
CMAKE_FLAGS ?=
# Wine without its optional .NET and HTML downloads, and quiet.
export WINEDEBUG ?= -all
export WINEDLLOVERRIDES ?= mscoree,mshtml=

TREES := linux-x86_64 linux-i686 windows-i686 asan tsan fuzz

config_linux-x86_64 := -DCMAKE_BUILD_TYPE=Release
config_linux-i686   := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-i686.cmake
config_windows-i686 := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
config_asan         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_SANITIZE=address,undefined
config_tsan         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_SANITIZE=thread
config_fuzz         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                       -DKOVA_SANITIZE=address,undefined -DKOVA_BUILD_FUZZERS=ON -DKOVA_BUILD_TESTS=OFF \
                       -DKOVA_BUILD_TOOLS=OFF -DKOVA_BUILD_BENCH=OFF

.PHONY: all deps demo test dist fuzz clean format

all: dist

deps:
	@sh scripts/install-deps.sh

# Kept: make would otherwise delete it as an intermediate of build-%.
.PRECIOUS: $(BUILD)/%/CMakeCache.txt
$(BUILD)/%/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/$* $(config_$*) $(CMAKE_FLAGS)

build-%: $(BUILD)/%/CMakeCache.txt
	cmake --build $(BUILD)/$* -j $(JOBS)

test-%: build-%
	cd $(BUILD)/$* && ctest --output-on-failure

test: deps
	@$(MAKE) --no-print-directory $(addprefix build-,$(TREES))
	@set -e; for tree in $(TREES); do \
	  echo "=== tests: $$tree"; \
	  (cd $(BUILD)/$$tree && ctest --output-on-failure); \
	done
	@echo "=== every target passed"

dist: deps
	@$(MAKE) --no-print-directory build-linux-x86_64 build-linux-i686 build-windows-i686
	mkdir -p dist/linux-x86_64 dist/linux-i686 dist/windows-i686
	cp $(BUILD)/linux-x86_64/libkovacodecs.so dist/linux-x86_64/
	cp $(BUILD)/linux-i686/libkovacodecs.so dist/linux-i686/
	cp $(BUILD)/windows-i686/kovacodecs.dll dist/windows-i686/
	@ls -l dist/*/*

fuzz: build-fuzz
	@sh scripts/fuzz.sh $(BUILD)/fuzz

demo: build-linux-x86_64
	@sh scripts/demo.sh $(BUILD)/linux-x86_64/tools/kovacodec samples/letter.txt

# Only the module and the benchmark are built, so the run starts soon. The
# configure step again, for a tree configured before bench/ existed.
.PHONY: bench bench-i686 bench-windows bench-all
BENCH_ARGS ?=
bench-build-%: $(BUILD)/%/CMakeCache.txt
	cmake -S . -B $(BUILD)/$* > /dev/null
	cmake --build $(BUILD)/$* -j $(JOBS) --target kovacodecs kova_bench

bench: bench-build-linux-x86_64
	@sh scripts/bench.sh linux-x86_64 -- $(BENCH_ARGS)

bench-i686: bench-build-linux-i686
	@sh scripts/bench.sh linux-i686 -- $(BENCH_ARGS)

bench-windows: bench-build-windows-i686
	@sh scripts/bench.sh windows-i686 -- $(BENCH_ARGS)

bench-all: bench-build-linux-x86_64 bench-build-linux-i686 bench-build-windows-i686
	@sh scripts/bench.sh linux-x86_64 linux-i686 windows-i686 -- $(BENCH_ARGS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) dist
