#!/usr/bin/env bash
# Pictures of both programs for the README and the operator's manual, made from the programs as
# built, on a virtual X server, against emulated analysers, driven through their own widgets by
# the end-to-end test's driver (a library preloaded into the unchanged program).
#
#   bash scripts/screenshots.sh [FOLDER]     # FOLDER: where the PNGs go (docs/images)
#   bash scripts/screenshots.sh windows [FOLDER]   # the Windows programs under Wine
#                                                  # (scripts/screenshots-windows.sh)
#
# Beside each picture NAME.png, NAME.png.sig: the window it shows as text (its size, each visible
# widget's class, name and texts; see tests/e2e/UiDriver.cpp). With ARDVIK_PICTURES_REFERENCE
# set to a folder (docs/images in the test), every picture made is compared with the one there
# by that text, and the run fails when a window has changed since its picture in the folder was
# made: make the pictures again with this script (into docs/images) and commit them.
#
# Needs a build with the programs, the emulator, ardvik-cli and the driver (build/, or BUILD_DIR)
# and Xvfb. Ends with a non-zero status when a program did not get through its steps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = windows ]; then
  shift
  exec bash "$root/scripts/screenshots-windows.sh" "$@"
fi
build=${BUILD_DIR:-$root/build}
out=$(mkdir -p "${1:-$root/docs/images}" && cd "${1:-$root/docs/images}" && pwd)
emulator=$build/tools/emulator/ardvik-emulator
cli=$build/tools/ardvik-cli
driver=$build/tests/e2e/libardvik_e2e_driver.so
configardvik=$build/configurator/app/ConfigArdvik
tarvo2=$build/registration/app/Tarvo2
for f in "$emulator" "$cli" "$driver" "$configardvik" "$tarvo2"; do
  [ -e "$f" ] || { echo "screenshots: $f is missing; build first (bash scripts/build.sh)" >&2; exit 2; }
done
# 77: the test runner counts the run as skipped, not failed.
command -v Xvfb >/dev/null || { echo "screenshots: Xvfb is not installed (scripts/deps.sh)" >&2; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The server picks a free display number itself and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XAUTHORITY
# The pictures show what an operator on a non-Russian system sees too: Russian everywhere.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"

# Runs PROGRAM with the driver and the steps read from standard input; waits until its driver
# says DONE (then leaves the program running when KEEP is set) or the program ends.
run() {
  local name=$1 program=$2 keep=${3:-}
  cat >"$work/$name.script"
  : >"$work/$name.log"
  # A program built with AddressSanitizer needs its run-time library before the driver.
  local preload=$driver asan
  asan=$(ldd "$program" 2>/dev/null | awk '/libasan\.so/ {print $3; exit}')
  [ -z "$asan" ] || preload="$asan $driver"
  ARDVIK_E2E_SCRIPT="$work/$name.script" ARDVIK_E2E_LOG="$work/$name.log" ARDVIK_E2E_STEP_TIMEOUT=40 ARDVIK_E2E_MASK="$work" \
    LD_PRELOAD="$preload" "$program" >"$work/$name.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  while kill -0 "$pid" 2>/dev/null && ! grep -q '^DONE' "$work/$name.log"; do sleep 0.2; done
  if ! grep -q '^DONE' "$work/$name.log"; then
    echo "screenshots: $name did not get through its steps:" >&2
    cat "$work/$name.log" "$work/$name.out" >&2
    exit 1
  fi
  if [ -n "$keep" ]; then
    echo "$pid" >"$work/$name.pid"
  else
    wait "$pid" || true
  fi
}

# ---- ConfigArdvik: a Movena-48 (device 0) and a class-5 analyser (device 3) on one line
port="$work/ttyARDVIK"
"$emulator" --link "$port" --device 0,3 --type 11,64 >"$work/ardvik-emulator.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
export ARDVIK_EXTRA_PORTS="$port"
# A snapshot of the analyser "before", and the same with two external indicators changed.
"$cli" backup "$port" 0 "$work/before.bin" >"$work/backup.log" 2>&1
cp "$work/before.bin" "$work/after.bin"
printf '\x05\x00\x07\x00' | dd of="$work/after.bin" bs=1 seek=180 conv=notrunc status=none

run configardvik "$configardvik" <<EOF
openlist ComboBox1
pickitem ComboBox1 $port
waittext ComboBox1 $port
click btnRead
waittext btnRead Читать из прибора
waitenabled btnReadFull
tab PageControl1 TabPrint
click btnRead
waittext btnRead Читать из прибора
waitcell GridPrint 1 1
shot Form1 $out/configardvik-print.png
tab PageControl1 TabMain
click btnReadFull
waitenabled btnSaveFull
click btnCompareSnapshots
click btnSecond
savefile $work/after.bin
waitcell treeDiff 0 0
shot - $out/configardvik-compare.png
click btnClose
click btnFindDevices
setvalue spinTo 5
click btnScan
waittext lblStatus Найдено приборов: 2. Выберите прибор.
shot - $out/configardvik-search.png
click btnClose
close Form1
EOF

# ---- Tarvo2: a Tarvo-2 with a new measurement every second, the program in a folder of its own
tport="$work/ttyTARVO"
"$emulator" --tarvo2 --link "$tport" --device 0 --interval 1 >"$work/tarvo-emulator.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$tport" ] && break; sleep 0.1; done
export ARDVIK_EXTRA_PORTS="$tport"
mkdir -p "$work/program"
cp "$tarvo2" "$work/program/Tarvo2"
# The journal of the last six hours: a control sample measured between the production
# samples, so that the chart and the control chart have something to show, one control result
# off the limits. Cells 1..31 joined by TABs, CR LF, code page 1251, the empty entry row last.
RANDOM=7
now=$(date +%s)
tabs22=$(printf '\t%.0s' $(seq 22))
for i in $(seq 0 29); do
  when=$((now - (30 - i) * 720))
  if ((i % 3 == 0)); then
    name="Контроль"; alcohol=$((480 + RANDOM % 13 - 6))
  else
    name="Партия $((101 + i))"; alcohol=$((420 + RANDOM % 120))
  fi
  ((i == 24)) && alcohol=502
  extract=$((590 + RANDOM % 40))
  printf '%s\t%s\t1\t20,00\t%d,%02d\t%d,%02d\t\t1,0%03d%s\r\n' "$name" "$(date -d "@$when" '+%d.%m.%Y%t%H:%M:%S')" \
    $((alcohol / 100)) $((alcohol % 100)) $((extract / 100)) $((extract % 100)) $((100 + RANDOM % 80)) "$tabs22"
done | iconv -f UTF-8 -t CP1251 >"$work/program/Новый.txt"
printf '%s\r\n' "$(printf '\t%.0s' $(seq 30))" >>"$work/program/Новый.txt"
# The program's own default settings, with the chart on the alcohol column (6) of the control
# sample.
{
  cat "$root/registration/capture/Tarvo2.Ini"
  printf '\r\n[Chart]\r\nColumns=6\r\nMode=0\r\nControlColumn=6\r\nSample=Контроль\r\nMatch=0\r\nBasis=0\r\n' |
    iconv -f UTF-8 -t CP1251
} >"$work/program/Tarvo2.Ini"

# A journal being captured, its chart and its control chart; then the program is killed
# while rows are still unsaved, as a power cut would.
run tarvo2 "$work/program/Tarvo2" keep <<EOF
openmenu btnOpr
pickaction MenuPort $tport
click btnOpr
waitcell MainGrid 31 2
shot Form1 $out/tarvo2-journal.png
trigger actChart
waitenabled ChartView
shot ChartView $out/tarvo2-chart.png
openlist cbMode
pickitem cbMode Контрольная карта
waittext cbMode Контрольная карта
shot ChartView $out/tarvo2-control-chart.png
EOF
{ kill -9 "$(cat "$work/tarvo2.pid")" && wait "$(cat "$work/tarvo2.pid")"; } 2>/dev/null || true

# The next start finds the rows that were captured but not saved and asks about them.
run tarvo2-recovery "$work/program/Tarvo2" <<EOF
shot - $out/tarvo2-recovery.png
answer Yes
close Form1
answer No
EOF

echo "Pictures in $out:"
ls -1 "$out"/*.png
if [ -n "${ARDVIK_PICTURES_REFERENCE:-}" ]; then
  stale=0
  for sig in "$out"/*.png.sig; do
    ref=$ARDVIK_PICTURES_REFERENCE/$(basename "$sig")
    if [ ! -f "$ref" ]; then
      echo "screenshots: $(basename "${sig%.sig}") has no picture in $ARDVIK_PICTURES_REFERENCE" >&2
      stale=1
    elif ! cmp -s "$sig" "$ref"; then
      echo "screenshots: the window of $(basename "${sig%.sig}") has changed since its picture was made:" >&2
      diff -u "$ref" "$sig" >&2 || true
      stale=1
    fi
  done
  if ((stale)); then
    echo "screenshots: make the pictures again (bash scripts/screenshots.sh) and commit docs/images" >&2
    exit 1
  fi
fi
