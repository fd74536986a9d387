#!/usr/bin/env bash
# Makes the sample files of tests/data/ again, each with the program that writes that format:
# Tarvo2's journal, recovery file and settings file with ardvik-sample-files (the register's own
# writers); the snapshots, the print template, the indication file, the comparison text and the
# CLI's JSON with ardvik-cli against analysers the emulator plays. Nothing in them depends on the
# time or the folder of the run, so a second run gives the same bytes (the sample test checks it).
# The fuzz targets' seeds named sample_* are made from them too, each behind the bytes its target
# reads first (fuzz/fuzz_*.cpp).
# Usage: scripts/sample-files.sh [FOLDER [SEEDS]] (default tests/data and fuzz/corpus); the build
# is $BUILD_DIR or build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$root/tests/data}
seeds=${2:-$root/fuzz/corpus}
emulator="$build/tools/emulator/ardvik-emulator"
cli="$build/tools/ardvik-cli"
samples="$build/tools/samples/ardvik-sample-files"
for p in "$emulator" "$cli" "$samples"; do
  [ -x "$p" ] || { echo "sample-files: $p is not built (scripts/build.sh)" >&2; exit 1; }
done
mkdir -p "$out" "$seeds"
out=$(cd "$out" && pwd)
seeds=$(cd "$seeds" && pwd)
work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

"$samples" "$out"

# One analyser of each model class on one line: an Ardvik (class 2), a Movena-47 with the
# access flag (3), a Movena-48 (4), a Tarvo (5). The CLI runs in the work folder and names the
# port by its relative name, so that the JSON (which shows the port) is the same on every run.
cd "$work"
port=./ttyARDVIK
"$emulator" --link "$port" --device 1,2,3,4 --type 2,12,8,64 >emulator.log 2>&1 &
pid=$!
# Ready once it has said where its port is.
for _ in $(seq 100); do grep -q "$port" emulator.log && break; sleep 0.1; done
grep -q "$port" emulator.log || { cat emulator.log >&2; exit 1; }

"$cli" --json scan "$port" --from 1 --to 4 >"$out/scan.json" 2>/dev/null
for device in 1 2 3 4; do
  "$cli" backup "$port" "$device" "$out/snapshot-class$((device + 1)).bin" >/dev/null
done
"$cli" template "$port" 2 --get "$out/template.prn" >/dev/null
"$cli" indication "$port" 2 --get "$out/indication.ind" >/dev/null

# The same Movena-47 after an engineer's edit: two copies of the receipt, the first two
# indicators swapped; written by the CLI, snapshot again and compared.
cp "$out/template.prn" edited.prn
printf '\x02' | dd of=edited.prn bs=1 seek=0 conv=notrunc status=none
{ dd if="$out/indication.ind" bs=1 skip=2 count=2 status=none
  dd if="$out/indication.ind" bs=1 skip=0 count=2 status=none
  dd if="$out/indication.ind" bs=1 skip=4 status=none; } >edited.ind
"$cli" template "$port" 2 --put edited.prn >/dev/null
"$cli" indication "$port" 2 --put edited.ind >/dev/null
"$cli" backup "$port" 2 "$out/snapshot-class3-edited.bin" >/dev/null
# diff ends with 1 when the snapshots differ, as they do here.
status=0
(cd "$out" && "$cli" diff snapshot-class3.bin snapshot-class3-edited.bin >diff.txt) || status=$?
[ "$status" -le 1 ] || exit "$status"

# ---- fuzz seeds ------------------------------------------------------------------------------
# Bytes start..end (inclusive) of a file.
part() { tail -c +$(($2 + 1)) "$1" | head -c $(($3 - $2 + 1)); }
seed() { mkdir -p "$seeds/$1" && cat >"$seeds/$1/$2"; }
seed fuzz_journal sample_journal <"$out/journal.txt"
seed fuzz_archive_import sample_journal <"$out/journal.txt"
# A record key (8 bytes), an empty row text, then the file.
{ printf 'sample\x00\x01\x00'; cat "$out/recovery.rec"; } | seed fuzz_recovery sample_torn_tail
# Plain names: section "Columns", key "Col1", others "Columns" and "col1"; an empty value, number 0.
{ printf '\x01\x03\x05\x03\x06\x00\x00\x00'; cat "$out/Tarvo2.Ini"; } | seed fuzz_settings sample_tarvo2_ini
# Decode the area, then one blank line after.
{ printf '\x00'; cat "$out/template.prn"; printf '\x01'; } | seed fuzz_print_template sample_template
# Two files, the first 34816 bytes long (the word 0x8800).
{ printf '\x00\x00\x88'; cat "$out/snapshot-class3.bin" "$out/snapshot-class3-edited.bin"; } \
  | seed fuzz_snapshot_diff sample_class3_edited
{ printf '\x00\x00\x88'; cat "$out/snapshot-class4.bin" "$out/snapshot-class5.bin"; } \
  | seed fuzz_snapshot_diff sample_class4_class5
# A table at its own address: class, access flag, an even byte (the address is the next word).
{ printf '\x03\x01\x00\x16\x3c'; part "$out/snapshot-class3.bin" 15382 20800; } | seed fuzz_table sample_class3_measurements
{ printf '\x05\x00\x00\xbe\x20'; part "$out/snapshot-class5.bin" 8382 20216; } | seed fuzz_table sample_class5_measurements
echo "sample files in $out, seeds in $seeds"
