#!/usr/bin/env bash
# The Windows installer under Wine, one step per call:
#   check_installer.sh SETUP.exe STAGE WORK VERSION install-uninstall|missing-parts
# STAGE is the folder the installer was made from (main/ and cli/: what it must install). Each
# step makes a fresh Wine prefix in WORK whose drive Z: (the build machine's files, the Windows
# Qt among them) is taken away before anything is installed: the programs find only what the
# installer put on drive C:, as on a lab PC. They run on Qt's Windows platform, shown by Wine on a
# virtual X server of the step's own. Wine runs as an ordinary account (nobody, when the test
# runs as root), for whom a folder may be closed to writing as Program Files is to a user.
set -euo pipefail
setup=$1 stage=$2 work=$3 version=$4 step=$5
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -f "$setup" ] || fail "$setup is missing: make it first (bash scripts/windows.sh installer)"
[ -d "$stage/main" ] || fail "$stage/main is missing (bash scripts/windows.sh installer)"
for tool in Xvfb wrestool python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh windows)"
done

work=$work/$step
rm -rf "$work"
mkdir -p "$work/home"
export HOME=$work/home WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset WINEPATH
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work" "$work/home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env USER=nobody LOGNAME=nobody)
fi
wine() { "${as_user[@]}" wine "$@"; }
wineserver() { "${as_user[@]}" wineserver "$@"; }
wineboot() { "${as_user[@]}" wineboot "$@"; }

xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY XAUTHORITY

wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot"; }
wineserver -w
drive_c=$WINEPREFIX/drive_c
# A dialog font as a Windows PC has one (scripts/wine-fonts.reg); the programs' start check
# fails on an editing box whose text is not drawn.
cp "$(dirname "$0")/../../scripts/wine-fonts.reg" "$drive_c/wine-fonts.reg"
wine regedit /S 'C:\wine-fonts.reg' </dev/null || fail "regedit wine-fonts.reg"
wineserver -w
rm -f "$drive_c/wine-fonts.reg"
cp "$setup" "$drive_c/setup.exe"
rm -f "$WINEPREFIX/dosdevices/z:"
programs="$drive_c/Program Files/Ardvik"
win_programs='C:\Program Files\Ardvik'
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"

# Runs a Windows program to its end.
run() {
  wine "$@" </dev/null
}
# The same, then waits until the prefix is idle and its registry on the disc (an uninstaller
# hands its work to a copy of itself and ends at once).
run_until_idle() {
  local status=0
  wine "$@" </dev/null || status=$?
  wineserver -w
  return $status
}
install() {
  run_until_idle 'C:\setup.exe' /S "$@" || fail "setup.exe /S $* ended with status $?"
}
# Every file of a staged folder is in Program Files, byte for byte.
expect_installed() {
  local part=$1 f
  while IFS= read -r f; do
    cmp -s "$stage/$part/$f" "$programs/$f" || fail "$f of $part is not installed as built"
  done < <(cd "$stage/$part" && find . -type f | sed 's|^\./||')
}
# The texts of a program's version resource, one a line.
version_texts() {
  wrestool -x --raw -t 16 "$1" | python3 -c 'import re, sys
text = sys.stdin.buffer.read().decode("utf-16-le", "replace")
print("\n".join(t for t in re.split("[\x00-\x1f\ufffd]+", text) if t))'
}
version_of() {
  run "$win_programs\\$1.exe" --version | tr -d '\r'
}
self_check() {
  run "$win_programs\\$1.exe" --self-check >"$work/$1.check" 2>"$work/$1.check.err"
}

case "$step" in
install-uninstall)
  install
  expect_installed main
  [ ! -e "$programs/ardvik-cli.exe" ] || fail "ardvik-cli is installed without being asked for"
  # Each entry starts its own program from Program Files.
  while IFS='|' read -r link target; do
    [ -s "$start_menu/$link.lnk" ] || fail "no Start menu entry $link"
    python3 - "$start_menu/$link.lnk" "$target" <<'CHECK' || fail "the Start menu entry $link does not start $target"
import sys
data, target = open(sys.argv[1], "rb").read(), sys.argv[2]
sys.exit(0 if target.encode("utf-16-le") in data or target.encode("latin-1") in data else 1)
CHECK
  done <<'LINKS'
Конфигуратор|Program Files\Ardvik\ConfigArdvik.exe
Тарво-2|Program Files\Ardvik\Tarvo2.exe
LINKS
  key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ArdvikSuite]'
  entry=$(key=$key awk 'index($0, ENVIRON["key"]) == 1 {on = 1; next} /^\[/ {on = 0} on' "$WINEPREFIX/system.reg")
  grep -qF "\"DisplayVersion\"=\"$version\"" <<<"$entry" || fail "no uninstall entry with version $version: $entry"
  grep -qF '"QuietUninstallString"=' <<<"$entry" || fail "the uninstall entry has no silent command"

  # Explorer's file properties: the version resource's texts, and the icon.
  while IFS='|' read -r p description; do
    out=$(version_of "$p") || fail "$p --version: status $?"
    [ "$out" = "$p версия $version" ] || fail "$p --version says: $out"
    texts=$(version_texts "$programs/$p.exe")
    field() { grep -x -A1 "$1" <<<"$texts" | tail -1; }
    [ "$(field FileVersion)" = "$version" ] && [ "$(field ProductVersion)" = "$version" ] \
      && [ "$(field FileDescription)" = "$description" ] && [ "$(field CompanyName)" = 'ООО НПП «СЕНВАР»' ] \
      || fail "$p.exe's version resource: $(tr '\n' '|' <<<"$texts")"
    wrestool -l -t 14 "$programs/$p.exe" | grep -q group_icon || fail "$p.exe has no icon"
  done <<'PROGRAMS'
Tarvo2|Тарво-2. Регистрация измерений
ConfigArdvik|Конфигуратор анализаторов Ардвик, Тарво и Мовена
PROGRAMS
  self_check ConfigArdvik || { cat "$work/ConfigArdvik.check" "$work/ConfigArdvik.check.err" >&2; fail "ConfigArdvik did not start and close"; }
  grep -q 'всё на месте' "$work/ConfigArdvik.check" || fail "ConfigArdvik's start check: $(cat "$work/ConfigArdvik.check")"

  # The user may not write the programs' folder: Tarvo2's settings go to %APPDATA%\Tarvo2, its
  # journals to Documents\Тарво-2 (made at its start, for the lock beside the journal).
  chmod 0555 "$programs"
  self_check Tarvo2 || { cat "$work/Tarvo2.check" "$work/Tarvo2.check.err" >&2; fail "Tarvo2 did not start and close as a user"; }
  chmod 0755 "$programs"
  grep -q 'всё на месте' "$work/Tarvo2.check" || fail "Tarvo2's start check: $(cat "$work/Tarvo2.check")"
  user=$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
  [ ! -e "$programs/Tarvo2.Ini" ] || fail "Tarvo2 wrote its settings into a folder closed to the user"
  [ -f "$user/AppData/Roaming/Tarvo2/Tarvo2.Ini" ] || fail "no settings in %APPDATA%\\Tarvo2: $(find "$user/AppData" -name 'Tarvo2.Ini')"
  [ -d "$user/Documents/Тарво-2" ] || fail "no journal folder Documents\\Тарво-2"
  archive=$(find "$user" -name archive.sqlite | head -1)
  [ -n "$archive" ] || fail "Tarvo2 made no station archive"
  # What the user made besides: a journal in the documents and one beside the programs (saved
  # there by an administrator).
  printf 'Образец\t1\r\n' >"$programs/Журнал.txt"
  printf 'Образец\t2\r\n' >"$user/Documents/Тарво-2/Новый.txt"

  run_until_idle "$win_programs\\uninstall.exe" /S || fail "uninstall.exe /S ended with status $?"
  left=$(cd "$programs" && find . -type f | sed 's|^\./||' | sort)
  [ "$left" = Журнал.txt ] || fail "after the uninstall Program Files\\Ardvik holds: $left"
  [ -f "$user/Documents/Тарво-2/Новый.txt" ] && [ -f "$archive" ] && [ -f "$user/AppData/Roaming/Tarvo2/Tarvo2.Ini" ] \
    || fail "the uninstall took the user's files"
  for link in Конфигуратор Тарво-2; do
    [ ! -e "$start_menu/$link.lnk" ] || fail "the Start menu entry $link outlived the uninstall"
  done
  ! grep -qF "$key" "$WINEPREFIX/system.reg" || fail "the uninstall entry outlived the uninstall"
  echo "installed, started, closed and uninstalled; the user's files kept"
  ;;

missing-parts)
  install /CLI
  expect_installed main
  expect_installed cli
  out=$(version_of ardvik-cli) || fail "ardvik-cli --version: status $?"
  [ "$out" = "ardvik-cli версия $version" ] || fail "ardvik-cli --version says: $out"
  self_check Tarvo2 || { cat "$work/Tarvo2.check" >&2; fail "Tarvo2 did not start and close"; }
  # A folder the user may write keeps the settings beside the programs, as it always did.
  [ -f "$programs/Tarvo2.Ini" ] || fail "Tarvo2 wrote no settings beside itself in a folder it may write"
  # A part an installation lacks (a copy by hand, an antivirus that took a file): the start
  # check fails, whether the part is imported at start (ICU's data) or loaded only later.
  for part in 'sqldrivers/qsqlite.dll' 'styles/qwindowsvistastyle.dll' 'translations/qtbase_ru.qm' 'icudt72.dll'; do
    [ -f "$programs/$part" ] || fail "the installation has no $part"
    mv "$programs/$part" "$programs/$part.away"
    status=0
    self_check Tarvo2 || status=$?
    mv "$programs/$part.away" "$programs/$part"
    ((status != 0)) || fail "Tarvo2's start check passed without $part: $(cat "$work/Tarvo2.check")"
    echo "without $part: status $status $(head -c 200 "$work/Tarvo2.check" | tr '\r\n' '  ')"
  done
  ;;

*)
  fail "unknown step $step"
  ;;
esac
