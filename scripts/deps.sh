#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, but only those missing.
#   bash scripts/deps.sh          what the build, the programs and the tests need
#   bash scripts/deps.sh package  and also what building and checking the .deb needs
#   bash scripts/deps.sh fuzz     and also clang with its sanitizer and libFuzzer runtimes, for the
#                                 AddressSanitizer build and scripts/fuzz.sh
#   bash scripts/deps.sh office   and also LibreOffice Calc without its windows, for the tests that
#                                 read the archive's CSV exports back as a spreadsheet (label office)
#   bash scripts/deps.sh windows  and also the MinGW-w64 cross compilers, Wine and what building
#                                 the Windows Qt from Debian's sources needs (scripts/windows.sh)
# Several groups may be named at once (one package list update for all of them).
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config ccache qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
      qt6-charts-dev libqt6opengl6-dev qt6-svg-dev qt6-translations-l10n qt6-qpa-plugins libgl-dev libgtest-dev
      fonts-dejavu-core xvfb xauth locales
      # The manual made into HTML at build time (docs/).
      cmark-gfm
      # The measurement archive: Qt SQL with its SQLite and PostgreSQL drivers; the PostgreSQL
      # server binaries (initdb, pg_ctl) for the tests that start a real lab server, and openssl
      # for its test CA and TLS certificate; the sqlite3 program and psql (with the server), the
      # archive benchmark's baselines; libpq-dev for the push by COPY.
      libqt6sql6-sqlite libqt6sql6-psql libpq-dev postgresql sqlite3 openssl
      # pdftotext and pdftoppm, which read the printed journal back from its PDF.
      poppler-utils)
for group in "$@"; do
  case "$group" in
  # dpkg-shlibdeps (dpkg-dev) for the dependencies, lintian and desktop-file-validate for the check,
  # xmllint and update-mime-database for the package's file types.
  package) pkgs+=(dpkg-dev file lintian desktop-file-utils libxml2-utils shared-mime-info) ;;
  fuzz) pkgs+=(clang libclang-rt-dev) ;;
  office) pkgs+=(libreoffice-calc-nogui) ;;
  # The posix thread model: std::thread and std::mutex, which the workers use. dpkg-dev for
  # apt-get source; tcl and make to generate the SQLite amalgamation that Debian's qtbase
  # tarball lacks; libwine-dev for the wintab headers of the qwindows plugin; nsis for the
  # installer; librsvg2-bin and icoutils for the programs' icons in their files; ImageMagick
  # for the pictures of the programs under Wine (scripts/screenshots.sh windows). bzip2 unpacks
  # PostgreSQL's source tarball (libpq for Windows); perl runs OpenSSL's configuration; the
  # Windows lab server test reads the station archive with sqlite3 and the server with psql (both
  # above) and converts its journal with iconv (libc-bin).
  windows) pkgs+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  wine wine64 libwine-dev nsis librsvg2-bin icoutils imagemagick
                  dpkg-dev tcl make xz-utils bzip2 perl python3) ;;
  *) echo "deps.sh: unknown group $group (package, fuzz, office, windows)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
