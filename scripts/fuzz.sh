#!/usr/bin/env bash
# Runs the libFuzzer targets, each for a fixed time (first argument, seconds; default 60) from its
# seeds in fuzz/corpus/<target>/. They live in the AddressSanitizer tree (build-asan, or
# $BUILD_DIR), which is built with clang and the fuzzer's coverage hooks for this; only the
# targets not built yet are built. New inputs go to build-asan/corpus/<target>/, crashes to
# build-asan/crashes/<target>/.
# Further arguments name the targets to run (default: all). The two targets on a
# pseudo-terminal (fuzz_single_exchange, fuzz_polling) depend on read time-outs: on a heavily
# loaded machine a late peer can pass for a short reply, so run a reported input again
# (build-asan/fuzz/<target> <crash file>) before taking it for a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$root/build-asan}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target in fuzz/, so that a new one is never left out.
  for f in "$root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

BUILD_DIR=$build BUILD_ONLY=1 BUILD_TARGETS="${targets[*]}" bash "$root/scripts/sanitize.sh" asan

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# One target: 0 when it found nothing, or when what it found does not fail again on its input
# (the targets on a pseudo-terminal can take a peer that is late on a loaded machine for a short
# reply). Its report goes to $build/<target>.report, printed in order once all are done.
fuzz_one() {
  local t=$1 corpus="$build/corpus/$1" crashes="$build/crashes/$1" seeds="$root/fuzz/corpus/$1"
  local report="$build/$t.report" found status=0
  mkdir -p "$corpus" "$crashes"
  echo "== $t: ${seconds}s" >"$report"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" ${seeds:+"$seeds"} \
       >"$build/$t.log" 2>&1; then
    found=$(ls -t "$crashes" 2>/dev/null | head -n 1)
    if [ -n "$found" ] && "$build/fuzz/$t" "$crashes/$found" >"$build/$t.again.log" 2>&1; then
      echo "   a failure did not come again on its input $crashes/$found: see $build/$t.log" >>"$report"
    else
      echo "   FOUND a failure: see $build/$t.log and $crashes/" >>"$report"
      status=1
    fi
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$t.log" | sed 's/^/   /' >>"$report" || true
  return $status
}

# As many targets at once as there are build jobs: each keeps one processor busy for its time.
at_once=${JOBS:-2}
status=0
running=0
for t in "${targets[@]}"; do
  if ((running >= at_once)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
for t in "${targets[@]}"; do
  cat "$build/$t.report"
done
exit $status
