#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer, each kind in its own build folder, building only
# what those tests run.
#   asan: the whole test suite (but the package check) with AddressSanitizer and
#         UndefinedBehaviorSanitizer (ctest, all)
#   tsan: the test programs with worker threads (device_tests, polling_tests and the fault
#         matrix fault_tests) with ThreadSanitizer; scripts/tsan.supp names the few places where
#         it cannot see Qt's own synchronisation
# Environment: JOBS (default 2), BUILD_DIR (default build-asan / build-tsan), BUILD_ONLY=1 to
# stop after the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ccache.sh"
kind=${1:-}
jobs=${JOBS:-2}
export QT_QPA_PLATFORM=offscreen

configure() {
  local flags=$1
  # No manual pages: the package is made from the plain build only.
  # One compiler run per batch of a target's files (the Qt headers are read and their inline
  # code instrumented once per batch, not once per file), and line tables only: a sanitizer's
  # report names files and lines, nothing more is needed. Together they halve the build.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARDVIK_MAN_PAGES=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DCMAKE_CXX_FLAGS="-O1 $flags" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    ${CMAKE_ARGS:-} "${ccache_args[@]}" >/dev/null
}

case "$kind" in
asan)
  build=${BUILD_DIR:-$root/build-asan}
  configure "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  # Everything the suite runs: the test programs, the programs the end-to-end and emulator tests
  # start, and the benchmarks they run once each.
  cmake --build "$build" -j"$jobs"
  [ -z "${BUILD_ONLY:-}" ] || exit 0
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
  cd "$build"
  # Sanitized code runs several times slower: longer time-outs than the plain suite.
  ctest --output-on-failure -j"$jobs" --timeout 600 -LE package "${@:2}"
  ;;
tsan)
  build=${BUILD_DIR:-$root/build-tsan}
  configure "-fsanitize=thread -fno-omit-frame-pointer"
  tests=(device/device_tests polling/polling_tests faults/fault_tests)
  cmake --build "$build" -j"$jobs" --target "${tests[@]##*/}"
  [ -z "${BUILD_ONLY:-}" ] || exit 0
  export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1}
  status=0
  for t in "${tests[@]}"; do
    echo "== $t"
    (cd "$build" && "tests/$t" --gtest_brief=1) || status=1
  done
  exit $status
  ;;
*)
  echo "usage: $0 asan|tsan [ctest arguments for asan]" >&2
  exit 2
  ;;
esac
