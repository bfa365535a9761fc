#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the core, engine,
# platform and server tests, where the threads are, under ThreadSanitizer;
# then fuzzes the API's request mapping for a bounded time (FUZZ_SECONDS,
# default 60; any crash fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Every build compiles through ccache when installed: a fresh clone's build
# folders are empty, the cache is not.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# run_suite DIR [CMAKE_ARGS...]; TARGETS (test programs) narrows it when set.
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null
  local targets=()
  for t in ${TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
  local filter=()
  if [ -n "${TARGETS:-}" ]; then filter=(-L "^($(echo $TARGETS | tr ' ' '|'))\$"); fi
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${filter[@]}"
}

# The normal build is optimised without debug information, which halves what
# the compiler does on the heaviest units (Beast's); the sanitizer builds keep
# line tables for their reports at -O1, a third of -O2 -g's compile time.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

run_suite build -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DZORB_SANITIZE=ON -DZORB_BENCHMARKS=OFF "${sanitizer_flags[@]}"
TARGETS="core_tests engine_tests platform_tests appserver_tests" \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  run_suite build-tsan -DZORB_SANITIZE_THREAD=ON -DZORB_BENCHMARKS=OFF "${sanitizer_flags[@]}"

# The fuzz targets: clang with libFuzzer, ASan and UBSan, in a folder of their
# own. New inputs go into build-fuzz/corpus, fuzz/corpus holds the seeds.
cmake -S . -B build-fuzz -DZORB_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "${launcher[@]}" "${sanitizer_flags[@]}" >/dev/null
cmake --build build-fuzz -j"$jobs" --target ApiRouterFuzz
mkdir -p build-fuzz/corpus
build-fuzz/bin/ApiRouterFuzz -max_total_time="${FUZZ_SECONDS:-60}" -dict=fuzz/api.dict \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus
