#!/usr/bin/env bash
# Builds the project and starts it against emulated analysers: an Ardvik/Movena analyser and a
# Tarvo-2, each on a pseudo-terminal, offered to the programs through ARDVIK_EXTRA_PORTS.
# With a real analyser attached, its port is listed beside them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
bin_emu="$build/tools/emulator/ardvik-emulator"

ports=${ARDVIK_PORT_DIR:-/tmp/ardvik-ports}
mkdir -p "$ports"
ardvik_port="$ports/ttyARDVIK"
tarvo_port="$ports/ttyTARVO"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

"$bin_emu" --link "$ardvik_port" --device 0 --type 11 >"$ports/ardvik.log" 2>&1 &
pids+=($!)
"$bin_emu" --tarvo2 --link "$tarvo_port" --device 0 --interval 30 >"$ports/tarvo.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$ardvik_port" ] && [ -e "$tarvo_port" ] && break; sleep 0.1; done

export ARDVIK_EXTRA_PORTS="$ardvik_port:$tarvo_port${ARDVIK_EXTRA_PORTS:+:$ARDVIK_EXTRA_PORTS}"
echo
echo "Emulated analysers (logs in $ports):"
echo "  $ardvik_port  - Movena-48 analyser (type 11), device number 0: for ConfigArdvik"
echo "  $tarvo_port   - Tarvo-2 analyser, device number 0, a new measurement every 30 s: for Tarvo2"
echo

echo "Обмен с эмулятором прибора через последовательную линию:"
"$build/tools/linkcheck/ardvik-linkcheck" "$ardvik_port" 0

programs=()
[ -x "$build/configurator/app/ConfigArdvik" ] && programs+=("$build/configurator/app/ConfigArdvik")
[ -x "$build/registration/app/Tarvo2" ] && programs+=("$build/registration/app/Tarvo2")
if ((${#programs[@]})) && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  for p in "${programs[@]}"; do "$p" & pids+=($!); done
  echo "Started: ${programs[*]##*/}. Close their windows (or press Ctrl+C) to stop the emulators."
  wait "${pids[@]:2}" || true
elif ((${#programs[@]})); then
  echo "No display (DISPLAY is not set): the programs need a desktop session to show their windows."
else
  echo "The emulators keep running until Ctrl+C."
  wait
fi
