#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the core, engine,
# platform and server tests, where the threads are, under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# run_suite DIR [CMAKE_ARGS...]; TARGETS (test programs) narrows it when set.
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  local targets=()
  for t in ${TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
  local filter=()
  if [ -n "${TARGETS:-}" ]; then filter=(-L "^($(echo $TARGETS | tr ' ' '|'))\$"); fi
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${filter[@]}"
}

run_suite build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DZORB_SANITIZE=ON -DZORB_BENCHMARKS=OFF
TARGETS="core_tests engine_tests platform_tests appserver_tests" \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  run_suite build-tsan -DZORB_SANITIZE_THREAD=ON -DZORB_BENCHMARKS=OFF
