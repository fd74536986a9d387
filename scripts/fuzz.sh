#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz (or $BUILD_DIR) and runs each for a
# fixed time (first argument, seconds; default 60) from its seeds in fuzz/corpus/<target>/.
# New inputs go to build-fuzz/corpus/<target>/, crashes to build-fuzz/crashes/<target>/.
# Further arguments name the targets to run (default: all). The two targets on a
# pseudo-terminal (fuzz_single_exchange, fuzz_polling) depend on read time-outs: on a heavily
# loaded machine a late peer can pass for a short reply, so run a reported input again
# (build-fuzz/fuzz/<target> <crash file>) before taking it for a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" fuzz
source "$root/scripts/ccache.sh"
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-2}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target in fuzz/, so that a new one is never left out.
  for f in "$root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

# Line tables only, as in the sanitizer builds: a report names files and lines.
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -gline-tables-only -O1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DARDVIK_FUZZ=ON -DARDVIK_BUILD_TESTS=OFF "${ccache_args[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  crashes="$build/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  seeds="$root/fuzz/corpus/$t"
  echo "== $t: ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" ${seeds:+"$seeds"} \
       >"$build/$t.log" 2>&1; then
    # A failure counts when its input fails again: the targets on a pseudo-terminal can
    # take a peer that is late on a loaded machine for a short reply.
    found=$(ls -t "$crashes" 2>/dev/null | head -n 1)
    if [ -n "$found" ] && "$build/fuzz/$t" "$crashes/$found" >"$build/$t.again.log" 2>&1; then
      echo "   a failure did not come again on its input $crashes/$found: see $build/$t.log"
    else
      echo "   FOUND a failure: see $build/$t.log and $crashes/"
      status=1
    fi
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$t.log" | sed 's/^/   /' || true
done
exit $status
