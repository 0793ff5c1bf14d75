# kova-codecs: one source tree, four modules, every test on every target.
#
#   make demo     install a compiler and CMake only, build the Linux module
#                 and the tool, and run each method on a sample
#   make test     every test on every target (x86_64, i686, both DLLs under
#                 wine, address+undefined and thread sanitizers, short runs
#                 of the fuzzers, the release archives)
#   make dist     the four modules into dist/
#   make release  one archive per target and SHA256SUMS into release/
#   make install  PREFIX/bin/kovacodec, PREFIX/lib/libkovacodecs.so and the
#                 manual, PREFIX/share/man/man1/kovacodec.1
#                 (PREFIX=/usr/local; DESTDIR is honoured)
#   make fuzz     every fuzzer for FUZZ_SECONDS (default 300) at once over
#                 the cores; corpora grow in build/fuzz/corpus
#   make bench    the benchmark on this machine: table and chart into
#                 bench/results/ (bench-i686, bench-windows and
#                 bench-windows-x86_64 under wine, bench-all: x86_64, i686
#                 and the 32-bit DLL side by side; BENCH_ARGS=--quick;
#                 bench-kernels: the avx2 and avx512 kernels side by side
#                 on all four targets)
#   make bench-report  the tables and charts in bench/results/ again from
#                 the committed TSVs, without a run
#   make coverage the suites in build/coverage built with --coverage, on
#                 every kernel, and a line and branch report of plugin/ and
#                 codecs/ into build/coverage/report/ (not part of make test)
#
# Each target installs the Debian packages it needs first (as root; otherwise
# it prints the command to run). JOBS=N limits the build to N jobs.

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
CMAKE_FLAGS ?=
# Wine without its optional .NET and HTML downloads, and quiet.
export WINEDEBUG ?= -all
export WINEDLLOVERRIDES ?= mscoree,mshtml=

TREES := linux-x86_64 linux-i686 windows-i686 windows-x86_64 asan tsan fuzz

config_linux-x86_64 := -DCMAKE_BUILD_TYPE=Release
config_linux-i686   := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-i686.cmake
config_windows-i686 := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
config_windows-x86_64 := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake
config_asan         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_SANITIZE=address,undefined
config_tsan         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_SANITIZE=thread
config_fuzz         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                       -DKOVA_SANITIZE=address,undefined -DKOVA_BUILD_FUZZERS=ON -DKOVA_BUILD_TESTS=OFF \
                       -DKOVA_BUILD_TOOLS=OFF -DKOVA_BUILD_BENCH=OFF

.PHONY: all deps demo-deps demo test dist release install fuzz coverage coverage-deps clean format

all: dist

deps:
	@sh scripts/install-deps.sh

demo-deps:
	@sh scripts/install-deps.sh demo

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
	@echo "=== tests: release archives, install"
	@sh tests/check_release.sh $(BUILD)/release-check $(BUILD)
	@sh tests/check_install.sh $(BUILD)/install-check $(BUILD)/linux-x86_64
	@echo "=== every target passed"

# The four targets a user downloads; each tree's name is its target's.
TARGETS := linux-x86_64 linux-i686 windows-i686 windows-x86_64

# The module and the tool of one tree, nothing else.
tool-build-%: $(BUILD)/%/CMakeCache.txt
	cmake --build $(BUILD)/$* -j $(JOBS) --target kovacodecs kovacodec

dist: deps
	@$(MAKE) --no-print-directory $(addprefix tool-build-,$(TARGETS))
	@set -e; for target in $(TARGETS); do \
	  mkdir -p dist/$$target; \
	  cp $(BUILD)/$$target/$$(case $$target in windows-*) echo kovacodecs.dll;; \
	    *) echo libkovacodecs.so;; esac) dist/$$target/; \
	done
	@ls -l dist/*/*

release: deps
	@$(MAKE) --no-print-directory $(addprefix tool-build-,$(TARGETS))
	@sh scripts/release.sh release $(BUILD)

fuzz: build-fuzz
	@sh scripts/fuzz.sh $(BUILD)/fuzz

# Its own tree: --coverage slows every test, and its counts must not mix
# with another tree's. gcovr is installed only for this target.
coverage-deps:
	@sh scripts/install-deps.sh coverage

coverage: coverage-deps
	@JOBS=$(JOBS) sh scripts/coverage.sh $(BUILD)/coverage

# The light tree: the Linux module and the tool alone, with only a compiler
# and CMake installed. Its own folder, so its options never meet the test
# tree's in one CMake cache.
config_demo := -DCMAKE_BUILD_TYPE=Release -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF \
               -DKOVA_BUILD_FUZZERS=OFF
$(BUILD)/demo/CMakeCache.txt: | demo-deps
	cmake -S . -B $(BUILD)/demo $(config_demo) $(CMAKE_FLAGS)

demo: tool-build-demo
	@sh scripts/demo.sh $(BUILD)/demo/tools/kovacodec samples/letter.txt

PREFIX ?= /usr/local
install: tool-build-demo
	cmake --install $(BUILD)/demo --prefix $(PREFIX)

# Only the module and the benchmark are built, so the run starts soon. The
# configure step again, for a tree configured before bench/ existed.
.PHONY: bench bench-i686 bench-windows bench-windows-x86_64 bench-all bench-kernels bench-report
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

bench-windows-x86_64: bench-build-windows-x86_64
	@sh scripts/bench.sh windows-x86_64 -- $(BENCH_ARGS)

bench-all: bench-build-linux-x86_64 bench-build-linux-i686 bench-build-windows-i686
	@sh scripts/bench.sh linux-x86_64 linux-i686 windows-i686 -- $(BENCH_ARGS)

# The avx2 and avx512 kernels side by side on the four targets at once.
bench-kernels-build-%: $(BUILD)/%/CMakeCache.txt
	cmake -S . -B $(BUILD)/$* > /dev/null
	cmake --build $(BUILD)/$* -j $(JOBS) --target kovacodecs_any_kernel kova_bench_kernels

bench-kernels: bench-kernels-build-linux-x86_64 bench-kernels-build-linux-i686 \
               bench-kernels-build-windows-i686 bench-kernels-build-windows-x86_64
	@sh scripts/bench_kernels.sh linux-x86_64 linux-i686 windows-i686 windows-x86_64 -- $(BENCH_ARGS)

bench-report: bench-build-linux-x86_64
	$(BUILD)/linux-x86_64/bench/kova_bench --report bench/results/*.tsv

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) dist release
