#!/usr/bin/env bash
# The Windows build: cross-compiled here with Debian's MinGW-w64, tested under Wine.
#   bash scripts/windows.sh [sdk] [build] [installer] [test]   the stages named, in that order
#                                                              (all four when none is named)
#   sdk    the Windows Qt (qtbase with ICU and SQLite, qtserialport, qtcharts, the Russian
#          catalogues) and GoogleTest, built once from Debian's own source packages (about
#          1,800 CPU seconds) into a cache outside the clone,
#          ${ARDVIK_WINDOWS_CACHE:-~/.cache/ardvik-windows}/qt-<hash>, the hash taken over the
#          source versions, the compilers, this script's SDK part and the toolchain file; a
#          later run with the same inputs reuses it; then the lab server's client (OpenSSL,
#          libpq, Qt's PostgreSQL driver) into qt's neighbour libpq-<hash> with a hash of its own
#          (scripts/windows-libpq.sh), so that changing it does not rebuild the Windows Qt
#   build  the programs and the tests that make sense on Windows, into build-windows/
#          (or $BUILD_DIR); and for the tests of the serial line under Wine, the emulator's
#          side on Linux into build-windows/host (or an existing Linux build, $ARDVIK_HOST_BUILD)
#   installer  build-windows/ardvik-suite-<version>-setup.exe (Debian's nsis): the programs with
#          the Qt and MinGW libraries they load, found by following their imports in the SDK,
#          Qt's plugins (platform, styles, image formats, SQL drivers) and Russian catalogues
#   test   those tests under Wine (ctest -L windows), the installer's own among them;
#          extra arguments after `--` go to ctest
# JOBS (default 2) compilers at once; TEST_JOBS (default 4) tests at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${ARDVIK_WINDOWS_CACHE:-$HOME/.cache/ardvik-windows}
build=${BUILD_DIR:-$root/build-windows}
jobs=${JOBS:-2}
toolchain=$root/cmake/toolchain-mingw64.cmake

stages=() ctest_args=()
while (($#)); do
  case "$1" in
  sdk | build | test | installer) stages+=("$1") ;;
  --) shift; ctest_args=("$@"); break ;;
  *) echo "windows.sh: unknown stage $1 (sdk, build, test, installer)" >&2; exit 2 ;;
  esac
  shift
done
((${#stages[@]})) || stages=(sdk build installer test)

bash "$root/scripts/deps.sh" windows
mkdir -p "$cache"

# >>> sdk: everything from here to the end mark goes into the SDK's hash.
# A private apt state with the deb-src twins of the machine's own deb entries: the sources come
# from the very archive the installed packages came from, and the system's apt is left as it is.
apt_dir=$cache/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
source_lists() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list
  fi >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done >>"$apt_dir/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && perl -00 -ne 'if (/^Types:.*\bdeb\b(?!-)/m) { s/^Types:.*$/Types: deb-src/m; s/\n*\z/\n\n/; print }' "$f"
  done >"$apt_dir/sources.list.d/ardvik-src.sources"
  # Refreshed once a day: the versions below decide the hash.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
    apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1 \
      || { cat "$apt_dir/update.log" >&2; echo "windows.sh: apt-get update of the source lists failed" >&2; exit 1; }
  fi
}
src_version() {
  apt-cache "${apt_opts[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
pkg_version() { dpkg-query -W -f='${Version}' "$1"; }

sdk_packages=(qt6-base qt6-serialport qt6-charts sqlite3 icu)
sdk_inputs() {
  local p
  for p in "${sdk_packages[@]}"; do echo "$p=${versions[$p]}"; done
  # The host's moc, rcc and uic generate code for the Windows Qt: their version counts, and so
  # do the compilers, the wintab headers, the GoogleTest sources and Qt's Russian catalogues.
  for p in qt6-base-dev-tools g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libwine-dev googletest qt6-translations-l10n; do
    echo "$p=$(pkg_version "$p")"
  done
  sed -n '/^# >>> sdk/,/^# <<< sdk/p' "$root/scripts/windows.sh"
  cat "$toolchain"
}

# Qt's configuration: the modules the programs use, each third-party part bundled (nothing of
# the build machine's own libraries can go into a Windows program). ICU, built first from
# Debian's sources, for the code pages of the files and the analysers (windows-1251, IBM866):
# without it Qt 6.4 knows none but UTF and Latin-1 on Windows. OpenGL, D-Bus, Network and
# Vulkan are not used (nor OpenGL loaded at run time: the windows platform's code for it does
# not build without OpenGL). Direct2D stays on (PrintSupport's link needs its paint engine), but
# not its 1.1 variant.
qtbase_features=(
  -DFEATURE_icu=ON -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
  -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF
  -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF
  -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_printsupport=ON -DFEATURE_testlib=ON
)
qt_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)

# Installed where it stays (Qt's toolchain file names its folder); .complete, written last,
# marks an SDK that may be reused.
build_sdk() {
  local sdk=$1 work=$2 prefix=$1
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src" "$prefix"
  # The SDK's own copy of the toolchain file: Qt's toolchain file names it by path.
  cp "$toolchain" "$prefix/toolchain-mingw64.cmake"
  (
    cd "$work/src"
    local p specs=()
    for p in "${sdk_packages[@]}"; do specs+=("$p=${versions[$p]}"); done
    apt-get "${apt_opts[@]}" source --download-only "${specs[@]}" >"$work/download.log" 2>&1 \
      || { cat "$work/download.log" >&2; exit 1; }
    for p in *.dsc; do dpkg-source --no-check -x "$p" >>"$work/download.log"; done
  )
  local qtbase sqlite serialport charts icu
  qtbase=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*')
  icu=$(find "$work/src" -maxdepth 1 -type d -name 'icu-*')
  serialport=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-serialport-*')
  charts=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-charts-*')
  sqlite=$(find "$work/src" -maxdepth 1 -type d -name 'sqlite3-*')

  # The bundled parts Debian's tarball leaves out. SQLite's amalgamation, from Debian's SQLite:
  ( cd "$sqlite" && ./configure --disable-tcl >"$work/sqlite.log" 2>&1 && make sqlite3.c >>"$work/sqlite.log" 2>&1 ) \
    || { tail -n 30 "$work/sqlite.log" >&2; exit 1; }
  mkdir -p "$qtbase/src/3rdparty/sqlite"
  cp "$sqlite/sqlite3.c" "$sqlite/sqlite3.h" "$qtbase/src/3rdparty/sqlite/"
  # The wintab headers of the pen tablet support, from Wine's development headers, with the Wine
  # macros they use spelt as MinGW's headers spell them.
  mkdir -p "$qtbase/src/3rdparty/wintab"
  cp /usr/include/wine/wine/windows/pktdef.h "$qtbase/src/3rdparty/wintab/"
  {
    printf '%s\n' '/* Wine'"'"'s wintab.h for MinGW (scripts/windows.sh). */' '#include <windows.h>' \
      '#ifndef WINELIB_NAME_AW' '#define WINELIB_NAME_AW(name) __MINGW_NAME_AW(name)' '#endif' \
      '#ifndef DECL_WINELIB_TYPE_AW' '#define DECL_WINELIB_TYPE_AW(type) __MINGW_TYPEDEF_AW(type)' '#endif' \
      '#ifndef API' '#define API WINAPI' '#endif'
    cat /usr/include/wine/wine/windows/wintab.h
  } >"$qtbase/src/3rdparty/wintab/wintab.h"

  # ICU: its cross build takes its tools and data from a build for this machine first.
  local icu_parts=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
  mkdir -p "$work/icu-native" "$work/icu-windows"
  ( cd "$work/icu-native" && "$icu/source/configure" "${icu_parts[@]}" && make -j"$jobs" ) >"$work/icu.log" 2>&1 \
    || { tail -n 30 "$work/icu.log" >&2; exit 1; }
  ( cd "$work/icu-windows" && "$icu/source/configure" --host=x86_64-w64-mingw32 --with-cross-build="$work/icu-native" \
      --prefix="$prefix" "${icu_parts[@]}" --disable-tools CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
      && make -j"$jobs" && make install ) >>"$work/icu.log" 2>&1 || { tail -n 30 "$work/icu.log" >&2; exit 1; }

  local host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  cmake -S "$qtbase" -B "$work/qtbase" "${qt_common[@]}" "${host[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-mingw64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" \
    "${qtbase_features[@]}" >"$work/qtbase-configure.log" 2>&1 \
    || { tail -n 60 "$work/qtbase-configure.log" >&2; exit 1; }
  cmake --build "$work/qtbase" -j"$jobs"
  cmake --install "$work/qtbase" >/dev/null
  local m
  for m in serialport charts; do
    local dir=${!m}
    cmake -S "$dir" -B "$work/$m" "${qt_common[@]}" "${host[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
      >"$work/$m-configure.log" 2>&1 || { tail -n 60 "$work/$m-configure.log" >&2; exit 1; }
    cmake --build "$work/$m" -j"$jobs"
    cmake --install "$work/$m" >/dev/null
  done
  # GoogleTest from Debian's sources of it.
  cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-mingw64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -Dgtest_disable_pthreads=OFF >"$work/googletest-configure.log" 2>&1 \
    || { tail -n 60 "$work/googletest-configure.log" >&2; exit 1; }
  cmake --build "$work/googletest" -j"$jobs"
  cmake --install "$work/googletest" >/dev/null
  # Qt's Russian texts (dialogs, buttons, the serial port's reasons): Debian's catalogues, which
  # are the same files for every system.
  mkdir -p "$prefix/translations"
  cp /usr/share/qt6/translations/*_ru.qm "$prefix/translations/"
  # The MinGW runtime the programs need beside them.
  local dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$prefix/bin/"
  done
  sdk_inputs >"$prefix/inputs.txt"
  rm -rf "$work"
  touch "$prefix/.complete"
}

stage_sdk() {
  source_lists
  declare -gA versions
  local p
  for p in "${sdk_packages[@]}"; do
    versions[$p]=$(src_version "$p")
    [ -n "${versions[$p]}" ] || { echo "windows.sh: no source package $p in the deb-src lists" >&2; exit 1; }
  done
  local hash
  hash=$(sdk_inputs | sha256sum | cut -c1-16)
  sdk=$cache/qt-$hash
  if [ -f "$sdk/.complete" ]; then
    echo "Windows Qt: $sdk (reused)"
  else
    echo "Windows Qt: building $sdk from Debian's sources (qt6-base ${versions[qt6-base]}, $jobs jobs)"
    local t0=$SECONDS
    build_sdk "$sdk" "$cache/work-$hash"
    echo "Windows Qt: built in $((SECONDS - t0)) s"
    # SDKs of other inputs are not used again by this clone (about 150 MB each).
    local old
    for old in "$cache"/qt-*; do
      [ "$old" = "$sdk" ] || [ -L "$old" ] || rm -rf "$old"
    done
  fi
  ln -sfn "$sdk" "$cache/qt-current"
}
# <<< sdk
# The lab server's client (libpq and Qt's PostgreSQL driver): an add-on with a hash of its own.
source "$root/scripts/windows-libpq.sh"

# The DLLs of the SDK that the given programs and libraries import, and those that these import,
# each once: a name Windows itself provides (KERNEL32.dll, ...) is not in the SDK and is left out.
sdk_imports() {
  local -A seen=()
  local queue=("$@") file dll found
  while ((${#queue[@]})); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
      [ -n "${seen[${dll,,}]:-}" ] && continue
      seen[${dll,,}]=1
      found=$(find "$sdk/bin" "$sdk/lib" "${libpq_dirs[@]}" -maxdepth 1 -iname "$dll" -print -quit)
      [ -n "$found" ] || continue
      echo "$found"
      queue+=("$found")
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  done
}

# The uninstaller's list of what main/ or cli/ holds: each file, then the folders deepest first
# (RMDir leaves a folder that holds anything else).
uninstall_list() {
  local dir=$1 f
  (cd "$dir" && find . -type f | sed 's|^\./||' | sort) | while read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  (cd "$dir" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r f; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
}

stage_installer() {
  local version stage=$build/installer
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [ -n "$version" ] || { echo "windows.sh: no version in $build/CMakeCache.txt; run the build stage first" >&2; exit 1; }
  local programs=("$build/configurator/app/ConfigArdvik.exe" "$build/registration/app/Tarvo2.exe")
  local cli=$build/tools/ardvik-cli.exe f
  for f in "${programs[@]}" "$cli"; do
    [ -f "$f" ] || { echo "windows.sh: $f is missing; run the build stage first" >&2; exit 1; }
  done
  rm -rf "$stage"
  mkdir -p "$stage/main" "$stage/cli"
  cp "${programs[@]}" "$stage/main/"
  cp "$cli" "$stage/cli/"
  # The plugins Qt loads at run time; the lab server's driver (and the libpq it imports) when
  # the add-on is there.
  local plugins=(platforms/qwindows.dll sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll styles/*.dll imageformats/*.dll)
  local p plugin_roots=("$sdk/plugins")
  # The lab server's add-on (scripts/windows-libpq.sh) holds the PostgreSQL driver and libpq.
  libpq_dirs=()
  if [ -f "$cache/libpq-current/.complete" ]; then
    plugin_roots+=("$cache/libpq-current/plugins")
    libpq_dirs=("$cache/libpq-current/bin")
  fi
  local r
  for p in "${plugins[@]}"; do
    for r in "${plugin_roots[@]}"; do
      for f in "$r"/$p; do
        [ -f "$f" ] || continue
        mkdir -p "$stage/main/$(dirname "$p")"
        cp "$f" "$stage/main/$(dirname "$p")/"
      done
    done
  done
  local dlls
  mapfile -t dlls < <(sdk_imports "${programs[@]}" "$cli" $(find "$stage/main" -mindepth 2 -name '*.dll'))
  cp "${dlls[@]}" "$stage/main/"
  # Without their debugging information: a user's computer has no use for it.
  find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-debug {} +
  mkdir -p "$stage/main/translations"
  for p in qtbase qtserialport; do
    cp "$sdk/translations/${p}_ru.qm" "$stage/main/translations/"
  done
  # Qt finds its plugins and catalogues beside the programs, wherever they are installed.
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/main/qt.conf"
  uninstall_list "$stage/main" >"$stage/main.nsh"
  uninstall_list "$stage/cli" >"$stage/cli.nsh"
  local out=$build/ardvik-suite-$version-setup.exe
  rm -f "$out"
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out" \
    -DICON="$build/registration/app/Tarvo2.ico" "$root/packaging/windows/ardvik-suite.nsi"
  echo "Installer: $out ($(du -h "$out" | cut -f1))"
}

sdk=$cache/qt-current
for stage in "${stages[@]}"; do
  case "$stage" in
  sdk) stage_sdk; stage_libpq ;;
  build | test | installer)
    [ -d "$sdk/lib/cmake/Qt6" ] || { echo "windows.sh: no Windows Qt yet; run: bash scripts/windows.sh sdk" >&2; exit 1; }
    ;;&
  build)
    source "$root/scripts/ccache.sh"
    # The Linux side of the serial line's tests under Wine: the test program that drives the
    # emulator, the serial shim Wine runs with, the Linux programs the results are compared with.
    # In $build/host, or an existing Linux build named by ARDVIK_HOST_BUILD.
    host=${ARDVIK_HOST_BUILD:-$build/host}
    cmake -S "$root" -B "$host" -G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${ccache_args[@]}" >/dev/null
    cmake --build "$host" -j"$jobs" --target wine_serial_tests bench_wine_line
    sdk_real=$(readlink -f "$sdk")
    # Without the add-on the programs build all the same, and say that the lab server is not
    # available.
    roots=$sdk_real libpq_args=()
    if [ -f "$cache/libpq-current/.complete" ]; then
      libpq_real=$(readlink -f "$cache/libpq-current")
      roots="$sdk_real;$libpq_real" libpq_args=(-DARDVIK_WINDOWS_LIBPQ="$libpq_real")
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_FIND_ROOT_PATH="$roots" -DCMAKE_PREFIX_PATH="$roots" "${libpq_args[@]}" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" -DARDVIK_HOST_BUILD="$(cd "$host" && pwd)" \
      ${CMAKE_ARGS:-} "${ccache_args[@]}"
    cmake --build "$build" -j"$jobs"
    ;;
  test)
    export ARDVIK_WINDOWS_SDK_BIN=$sdk/bin
    export WINEPREFIX=${ARDVIK_WINEPREFIX:-$cache/wineprefix}
    # The build's own DLLs (libpq and what it needs, cmake/WindowsLabServer.cmake).
    win_bin=$build/bin
    export WINEPATH="Z:${win_bin//\//\\}${WINEPATH:+;$WINEPATH}"
    # The prefix is made once, before the tests start side by side. Wine's server, kept for 30 s
    # after its last program, and the prefix's own services are started here, away from ctest:
    # started by a test they would hold its output open, and each test would pay their start.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      bash "$root/scripts/wine-run.sh" wineboot -i </dev/null >/dev/null 2>&1
    fi
    wineserver -p30 </dev/null >/dev/null 2>&1 || true  # one running already serves as well
    bash "$root/scripts/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
    # The dialog font a Windows PC has, for the programs on Qt's Windows platform.
    bash "$root/scripts/wine-run.sh" regedit /S "Z:${root//\//\\}\\scripts\\wine-fonts.reg" </dev/null
    (cd "$build" && ctest -L windows -j"${TEST_JOBS:-4}" --output-on-failure "${ctest_args[@]}")
    ;;
  installer) stage_installer ;;
  esac
done
