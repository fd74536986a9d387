#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer, each kind in its own build folder, building only
# what those tests run.
#   asan: the whole test suite (but the package check) with AddressSanitizer and
#         UndefinedBehaviorSanitizer (ctest, all). Built with clang, so that the same tree also
#         holds the fuzz targets (scripts/fuzz.sh runs them from here): the libraries are
#         compiled once for both, those the fuzz targets reach with the fuzzer's coverage hooks.
#   tsan: the test programs with worker threads (device_tests, polling_tests and the fault
#         matrix fault_tests) with ThreadSanitizer; scripts/tsan.supp names the few places where
#         it cannot see Qt's own synchronisation
# Environment: JOBS (build jobs, default 2), TEST_JOBS (tests at once, default 6: most of their
# time is spent waiting on a paced line or a child process), BUILD_DIR (default build-asan /
# build-tsan), BUILD_ONLY=1 to stop after the build, BUILD_TARGETS to build only those,
# BUILD_LOAD to start no second compiler while the machine's load is above it (a build beside
# running tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
jobs=${JOBS:-2}
test_jobs=${TEST_JOBS:-6}
export QT_QPA_PLATFORM=offscreen

configure() {
  local flags=$1
  shift
  source "$root/scripts/ccache.sh"
  # No manual pages: the package is made from the plain build only.
  # One compiler run per batch of a target's files (the Qt headers are read and their inline
  # code instrumented once per batch, not once per file), and line tables only: a sanitizer's
  # report names files and lines, nothing more is needed. Together they halve the build.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARDVIK_MAN_PAGES=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DCMAKE_CXX_FLAGS="-O1 $flags" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    "$@" ${CMAKE_ARGS:-} "${ccache_args[@]}" >/dev/null
}

case "$kind" in
asan)
  bash "$root/scripts/deps.sh" fuzz
  build=${BUILD_DIR:-$root/build-asan}
  configure "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DARDVIK_FUZZ=ON
  # Everything the suite runs: the test programs, the programs the end-to-end and emulator tests
  # start, the benchmarks they run once each; and the fuzz targets.
  # shellcheck disable=SC2086
  cmake --build "$build" -j"$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS} ${BUILD_LOAD:+-- -l "$BUILD_LOAD"}
  [ -z "${BUILD_ONLY:-}" ] || exit 0
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
  cd "$build"
  # Sanitized code runs several times slower: longer time-outs than the plain suite.
  ctest --output-on-failure -j"$test_jobs" --timeout 600 -LE package "${@:2}"
  ;;
tsan)
  build=${BUILD_DIR:-$root/build-tsan}
  configure "-fsanitize=thread -fno-omit-frame-pointer"
  tests=(device/device_tests polling/polling_tests faults/fault_tests)
  cmake --build "$build" -j"$jobs" --target "${tests[@]##*/}" ${BUILD_LOAD:+-- -l "$BUILD_LOAD"}
  [ -z "${BUILD_ONLY:-}" ] || exit 0
  # The longest history of each thread's accesses: a suppression matches by the stacks of both
  # accesses, and the earlier one is lost when the history has moved on past it.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=7}
  # Each program in a few shards at once (GoogleTest's own sharding): the tests mostly wait on
  # the emulator's paced line, so shards side by side finish in a fraction of the time.
  shards=3
  logs=$build/tsan-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  pids=() names=()
  for t in "${tests[@]}"; do
    for ((i = 0; i < shards; i++)); do
      name="${t##*/}.$i"
      (cd "$build" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "tests/$t" --gtest_brief=1) \
        >"$logs/$name.log" 2>&1 &
      pids+=($!)
      names+=("$name")
    done
  done
  status=0
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "== ${names[$i]}: $(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$logs/${names[$i]}.log" || echo passed)"
    else
      echo "== ${names[$i]}: FAILED"
      cat "$logs/${names[$i]}.log"
      status=1
    fi
  done
  exit $status
  ;;
*)
  echo "usage: $0 asan|tsan [ctest arguments for asan]" >&2
  exit 2
  ;;
esac
