#!/usr/bin/env bash
# Pictures of the Windows programs: the installer of the Windows build installed silently into a
# fresh Wine prefix, then ConfigArdvik and Tarvo2 started from Program Files, each on Qt's Windows
# platform drawn by Wine's X11 driver on a virtual X server, and grabbed once its window stands
# still. Run by `bash scripts/screenshots.sh windows [FOLDER]`.
#
#   FOLDER: where the PNGs go (build-windows/screenshots); BUILD_DIR: the Windows build
#   (build-windows), which must hold its installer (bash scripts/windows.sh build installer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
mkdir -p "${1:-$build/screenshots}"
out=$(cd "${1:-$build/screenshots}" && pwd)
setup=$(ls -t "$build"/ardvik-suite-*-setup.exe 2>/dev/null | head -1 || true)
[ -n "$setup" ] || { echo "screenshots: no installer in $build; run: bash scripts/windows.sh build installer" >&2; exit 2; }
for tool in Xvfb wine import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (bash scripts/deps.sh windows)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/home"
export HOME=$work/home WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset WINEPATH WAYLAND_DISPLAY XAUTHORITY
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

wineboot -i </dev/null >"$work/wineboot.log" 2>&1
# Wine's stand-in for the missing Tahoma would put the editing boxes' text out of sight.
wine regedit /S "Z:${root//\//\\}\\scripts\\wine-fonts.reg" </dev/null
cp "$setup" "$WINEPREFIX/drive_c/setup.exe"
wine 'C:\setup.exe' /S </dev/null
wineserver -w

# The screen with the black around the one window cut away, once two grabs a moment apart are
# the same picture of a window of some size.
grab() {
  local name=$1 previous= current size
  for _ in $(seq 150); do
    sleep 0.2
    import -window root "$work/grab.png" 2>/dev/null || continue
    convert "$work/grab.png" -trim +repage "$work/window.png" 2>/dev/null || continue
    size=$(identify -format '%w %h' "$work/window.png")
    read -r w h <<<"$size"
    ((w > 300 && h > 200)) || continue
    current=$(convert "$work/window.png" rgb:- | sha256sum | cut -c1-16)
    if [ "$current" = "$previous" ]; then
      cp "$work/window.png" "$out/$name.png"
      echo "$out/$name.png ($w×$h)"
      return 0
    fi
    previous=$current
  done
  echo "screenshots: $name did not show a window" >&2
  return 1
}

status=0
for program in ConfigArdvik Tarvo2; do
  wine "C:\\Program Files\\Ardvik\\$program.exe" </dev/null >"$work/$program.log" 2>&1 &
  pid=$!
  name=windows-$(tr '[:upper:]' '[:lower:]' <<<"$program")
  grab "$name" || { status=1; cat "$work/$program.log" >&2; }
  kill "$pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
exit $status
