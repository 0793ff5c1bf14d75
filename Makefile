# kova-codecs: one source tree, three modules, every test on every target.
#
#   make demo    build for this machine and run each method on a sample
#   make test    every test on every target (x86_64, i686, the DLL under
#                wine, address+undefined and thread sanitizers)
#   make dist    the three modules into dist/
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

TREES := linux-x86_64 linux-i686 windows-i686 asan tsan

config_linux-x86_64 := -DCMAKE_BUILD_TYPE=Release
config_linux-i686   := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-i686.cmake
config_windows-i686 := -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
config_asan         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_SANITIZE=address,undefined
config_tsan         := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_SANITIZE=thread

.PHONY: all deps demo test dist clean format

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

demo: build-linux-x86_64
	@sh scripts/demo.sh $(BUILD)/linux-x86_64/tools/kovacodec samples/letter.txt

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) dist
