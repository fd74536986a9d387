#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine (the build's CMAKE_CROSSCOMPILING_EMULATOR,
# so ctest runs each Windows test through it):
#   bash scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
# The Wine prefix is the build's own (ARDVIK_WINEPREFIX, by default beside the Windows Qt in
# ~/.cache/ardvik-windows), never the user's ~/.wine; the Qt and MinGW libraries are found through
# WINEPATH (ARDVIK_WINDOWS_SDK_BIN, by default the current Windows Qt's bin folder).
set -euo pipefail
cache=${ARDVIK_WINDOWS_CACHE:-$HOME/.cache/ardvik-windows}
sdk_bin=${ARDVIK_WINDOWS_SDK_BIN:-$cache/qt-current/bin}
export WINEPREFIX=${ARDVIK_WINEPREFIX:-$cache/wineprefix}
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No menu entries or file associations in the user's desktop, no offer to install Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEPATH="Z:${sdk_bin//\//\\}${WINEPATH:+;$WINEPATH}"
# Wine hands no QT_* variable of the Unix side to a Windows program (they would be the desktop's
# Qt settings); a WINEQT_* variable reaches it as QT_*. So QT_QPA_PLATFORM=offscreen and the
# others a test sets are passed on that way.
for name in $(compgen -e QT_); do
  export "WINE$name=${!name}"
done
# Qt's offscreen platform reads fonts from a folder (Debian's DejaVu, a dependency of the build).
export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-/usr/share/fonts/truetype/dejavu}
# Qt's messages on standard error, not to a debugger that is not there.
export WINEQT_FORCE_STDERR_LOGGING=1
exec wine "$@"
