#!/usr/bin/env bash
# Builds and runs every test: a normal build, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, and (when clang is there) a bounded run of
# each fuzzer over its corpus. First installs the Debian packages of
# scripts/packages-test.txt that are missing (as root; any other user is
# told the one command to run).
#
# Whatever fails, the last lines say which stage it was, how many tests had
# run and failed by then, and which stages did not run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # JOBS=N to use fewer

# The stages, in order; `stage` is the one under way.
stages=("packages" "layer check" "normal build" "style check" "normal tests" "sanitizer build"
  "sanitizer tests" "fuzzers" "package check")
stage=""
tests_run=0
tests_failed=0
ctest_log=$(mktemp)
begin() {
  stage=$1
  echo "== $2"
}
# Adds up a ctest run's counts from its summary line ("N tests failed out of M").
count_tests() {
  local line
  line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    tests_failed=$((tests_failed + $(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")))
    tests_run=$((tests_run + $(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")))
  fi
}
report() {
  local status=$? i not_run=""
  rm -f "$ctest_log"
  [ "$status" -eq 0 ] && return 0
  case $stage in *tests) count_tests ;; esac
  for ((i = ${#stages[@]} - 1; i >= 0; i--)); do
    [ "${stages[$i]}" = "$stage" ] && break
    not_run="${stages[$i]}${not_run:+, }$not_run"
  done
  echo "== FAILED at stage: $stage (status $status)" >&2
  echo "== tests run: $tests_run, failed: $tests_failed" >&2
  echo "== not run: ${not_run:-nothing}" >&2
  return "$status"
}
trap report EXIT
# ctest, its output kept for the counts.
run_ctest() {
  ctest "$@" 2>&1 | tee "$ctest_log"
  count_tests
}

begin "packages" "packages this needs (scripts/packages-test.txt)"
scripts/install-packages.sh scripts/packages-test.txt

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

begin "layer check" "rooms of the product include only lower layers, without a cycle, never testing/"
scripts/check_includes.sh

begin "normal build" "normal build"
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTWITSWAT_TESTS=ON -DTWITSWAT_BENCH=ON -DTWITSWAT_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j "$jobs"

begin "style check" "style: every source built, .clang-format's layout, .clang-tidy's checks"
scripts/check_style.sh build
begin "normal tests" "tests of the normal build"
run_ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
skipped build

begin "sanitizer build" "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DTWITSWAT_SANITIZE=ON \
  -DTWITSWAT_TESTS=ON -DTWITSWAT_BENCH=OFF -DTWITSWAT_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
begin "sanitizer tests" "tests of the sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
skipped build-asan

if command -v clang++ >/dev/null 2>&1 && ls fuzz/*_fuzz.cc >/dev/null 2>&1; then
  begin "fuzzers" "fuzzers (bounded)"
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
else
  echo "== fuzzers not run: no clang++ here"
fi
begin "package check" "install, manual pages, Debian package"
scripts/package_check.sh build
echo "== all tests passed ($tests_run tests run in the two builds)"
