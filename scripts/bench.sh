#!/usr/bin/env bash
# Builds the benchmarks (Release, into build-release/ or $BENCH_BUILD_DIR) and runs them all. Each
# figure is printed with its baseline measured in the same run, their ratio and the target; a
# summary of all figures closes the output. Arguments go to every benchmark, e.g. --repeats 3,
# or --smoke for one tiny run of each (no meaningful figures). `bench.sh wine` runs the Win32
# line's benchmark alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# bench.sh wine: the Win32 line under Wine against the Linux line (after scripts/windows.sh
# build, whose Linux side it runs from; extra arguments go to the benchmark).
if [ "${1:-}" = wine ]; then
  shift
  windows=${BUILD_DIR:-$root/build-windows}
  host=${ARDVIK_HOST_BUILD:-$windows/host}
  [ -x "$host/tests/wine/bench_wine_line" ] || { echo "bench.sh: run scripts/windows.sh build first" >&2; exit 1; }
  exec "$host/tests/wine/bench_wine_line" --windows-build "$windows" "$@"
fi
bash "$root/scripts/deps.sh"
source "$root/scripts/ccache.sh"
build=${BENCH_BUILD_DIR:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARDVIK_BUILD_TESTS=OFF ${CMAKE_ARGS:-} "${ccache_args[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target benchmarks
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
for b in bench_serial bench_table bench_journal bench_chart bench_scan bench_archive; do
  exe="$build/bench/$b"
  [ -x "$exe" ] || continue
  echo "== $b"
  if ! "$exe" "$@" 2>&1 | tee -a "$log"; then
    echo "$b FAILED" | tee -a "$log"
    failed=1
  fi
done

echo
echo "== Summary (figure | baseline | ratio | target)"
grep '^RESULT' "$log" | sed 's/^RESULT //' || true
missed=$(grep -c '^RESULT.*| MISSED' "$log" || true)
echo "Figures that missed their targets: $missed"
exit "$failed"
