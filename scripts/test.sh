#!/usr/bin/env bash
# Builds and runs every test: a normal build, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, and (when clang is there) a bounded run of
# each fuzzer over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Ninja for a new build directory; an existing one keeps its generator.
generator() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then echo "-GNinja"; fi
}

echo "== folders of src/ include one another without a cycle"
scripts/check_includes.sh

echo "== normal build"
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DTWITSWAT_SANITIZE=ON -DTWITSWAT_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

if command -v clang++ >/dev/null 2>&1 && ls fuzz/*_fuzz.cc >/dev/null 2>&1; then
  echo "== fuzzers (bounded)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz $(generator build-fuzz) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTWITSWAT_FUZZ=ON -DTWITSWAT_TESTS=OFF -DTWITSWAT_BENCH=OFF -DTWITSWAT_SANITIZE=ON >/dev/null
  cmake --build build-fuzz -j "$jobs"
  for src in fuzz/*_fuzz.cc; do
    name=$(basename "$src" .cc)
    corpus=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    echo "-- $name"
    "build-fuzz/fuzz/$name" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=20 "$corpus" 2>&1 | tail -n 3
    rm -rf "$corpus"
  done
fi
echo "== install, manual pages, Debian package"
scripts/package_check.sh build
echo "== all tests passed"
