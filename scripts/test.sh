#!/usr/bin/env bash
# Builds and runs every test: a normal build, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, and (when clang is there) a bounded run of
# each fuzzer over its corpus. First installs the Debian packages of
# scripts/packages-test.txt that are missing (as root; any other user is
# told the one command to run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh scripts/packages-test.txt
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # JOBS=N to use fewer

# After a ctest run in build directory $1: how many tests ran and were
# skipped, and each skipped test with the reason it gave.
skipped() {
  awk '
    /^\[ RUN      \] / { name = $4; reason = ""; inskip = 0; next }
    /: Skipped$/ { inskip = 1; next }
    /^\[  SKIPPED \] / && inskip { print "  skipped: " name ": " (reason == "" ? "(no reason given)" : reason); inskip = 0; next }
    inskip { reason = reason == "" ? $0 : reason " " $0 }
  ' "$1/Testing/Temporary/LastTest.log" | sort -u
  local total skips
  skips=$(grep -c '^Skip regular expression found in output' "$1/Testing/Temporary/LastTest.log" || true)
  total=$(grep -c '^Test time = ' "$1/Testing/Temporary/LastTest.log" || true)
  echo "-- $1: $total tests, $((total - skips)) ran, $skips skipped"
}

# Ninja for a new build directory; an existing one keeps its generator.
generator() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then echo "-GNinja"; fi
}

echo "== rooms of the product include only lower layers, without a cycle, never testing/"
scripts/check_includes.sh

echo "== normal build"
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTWITSWAT_TESTS=ON -DTWITSWAT_BENCH=ON -DTWITSWAT_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j "$jobs"

echo "== style: every source built, .clang-format's layout, .clang-tidy's checks"
scripts/check_style.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
skipped build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DTWITSWAT_SANITIZE=ON \
  -DTWITSWAT_TESTS=ON -DTWITSWAT_BENCH=OFF -DTWITSWAT_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
skipped build-asan

if command -v clang++ >/dev/null 2>&1 && ls fuzz/*_fuzz.cc >/dev/null 2>&1; then
  echo "== fuzzers (bounded)"
  # The benchmarks are built here too: clang, unlike g++, refuses a view or
  # reference left pointing at a temporary, and nothing else checks them.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz $(generator build-fuzz) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTWITSWAT_FUZZ=ON -DTWITSWAT_TESTS=OFF -DTWITSWAT_BENCH=ON -DTWITSWAT_SANITIZE=ON -DTWITSWAT_WERROR=ON \
    "-DCMAKE_CXX_FLAGS=-Werror=dangling -Werror=dangling-gsl -Werror=return-stack-address" >/dev/null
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
