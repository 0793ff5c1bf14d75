#!/bin/sh
# make coverage: the suites in a tree of their own built with GCC's
# --coverage, run through ctest (every test ctest lists, so every kernel it
# lists: the widest this processor runs, which the module takes by itself,
# and each narrower one named in KOVA_KERNEL), then gcovr's report of
# plugin/ and codecs/, lines and branches: HTML with the annotated sources
# and a text summary.
#   coverage.sh TREE   (JOBS=N limits the build)
set -eu
tree=${1:-build/coverage}
report=$tree/report
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Debug -DKOVA_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage > /dev/null
cmake --build "$tree" -j "${JOBS:-$(nproc)}"
# Counts from an earlier run would add to this one's.
find "$tree" -name '*.gcda' -delete
rm -rf "$report"
mkdir -p "$report"
# The runs on each kernel ctest lists; those a processor lacks are skipped.
ctest --test-dir "$tree" -N | sed -n 's/.*Test *#[0-9]*: module_through_host\.\{0,1\}//p' |
  sed 's/^$/(widest)/' | tr '\n' ' ' | sed 's/^/kernels: /;s/ $/\n/'
# The module file's check is left out: the counters' runtime makes the
# module import the allocators, which the shipped module must not. A
# failing test still leaves its counts, so the report comes first.
# The thread test too: its threads race on the counters (which gcov then
# reads as negative counts), and atomic counters would make the size-limit
# tests several times slower; its lines are the single-threaded ones.
status=0
GTEST_FILTER='-Threads.*' ctest --test-dir "$tree" --output-on-failure \
  -E '^module_exports_and_imports$' || status=$?
# Only the module's sources, from this tree's counts alone (a search from
# the root would walk the wine prefixes' drive links); branches the
# compiler adds for exceptions (none are thrown there) and for lines
# without code are left out.
set -- --root . --object-directory "$tree" --filter 'plugin/' --filter 'codecs/' \
  --exclude-unreachable-branches --exclude-throw-branches "$tree"
gcovr "$@" --html-details "$report/index.html" --txt "$report/lines.txt" \
  --print-summary > "$report/summary.txt"
gcovr "$@" --branches --txt "$report/branches.txt"
cat "$report/summary.txt"
echo "report: $report/index.html (lines.txt, branches.txt, summary.txt beside it)"
[ "$status" -eq 0 ] || echo "some tests failed: the report counts what ran" >&2
exit "$status"
