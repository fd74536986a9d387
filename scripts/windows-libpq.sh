# The lab server's client for the Windows build, sourced by scripts/windows.sh (its sdk stage):
# OpenSSL, libpq and Qt's PostgreSQL driver, built once from Debian's source packages (openssl,
# postgresql-15, qt6-base) with the MinGW compilers, against the Windows Qt, into an add-on of
# its own beside it:
#   ${ARDVIK_WINDOWS_CACHE:-~/.cache/ardvik-windows}/libpq-<hash>, linked as libpq-current
# The hash is taken over the two source versions, the Windows Qt's own folder name (itself a hash
# of its inputs) and this file, so a change here rebuilds the add-on and leaves the Windows Qt
# as it is. What lands where:
#   libpq-<hash>/bin/libpq.dll, libssl-3-x64.dll, libcrypto-3-x64.dll   the client libraries
#   libpq-<hash>/lib/libpq.a (import library), include/libpq-fe.h, pg_config.h, …
#       for the project's find_package(PostgreSQL) (the build stage adds the folder to
#       CMAKE_PREFIX_PATH and CMAKE_FIND_ROOT_PATH)
#   libpq-<hash>/plugins/sqldrivers/qsqlpsql.dll                       Qt's QPSQL driver
# The project's build copies these on (cmake/WindowsLabServer.cmake): the three client libraries
# into build-windows/bin/, the driver into build-windows/bin/sqldrivers/ and into sqldrivers/
# beside each program that talks to the lab server. build-windows/bin/ is on the Windows tests'
# search path (the test stage adds it to WINEPATH); the installer takes its files from there.
#
# Uses what scripts/windows.sh sets up before: root, cache, jobs, and from its sdk part apt_opts,
# source_lists and src_version.

# qt6-base: the driver's sources, at the version the Windows Qt was built from.
libpq_packages=(postgresql-15 openssl qt6-base)

libpq_inputs() {
  local p
  for p in "${libpq_packages[@]}"; do echo "$p=${libpq_versions[$p]}"; done
  echo "qt=$(basename "$(readlink -f "$cache/qt-current")")"
  cat "$root/scripts/windows-libpq.sh"
}

build_libpq() {
  local prefix=$1 work=$2 qt
  qt=$(readlink -f "$cache/qt-current")
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src" "$prefix"
  (
    cd "$work/src"
    local p specs=()
    for p in "${libpq_packages[@]}"; do specs+=("$p=${libpq_versions[$p]}"); done
    apt-get "${apt_opts[@]}" source --download-only "${specs[@]}" >"$work/download.log" 2>&1 \
      || { cat "$work/download.log" >&2; exit 1; }
    for p in *.dsc; do dpkg-source --no-check -x "$p" >>"$work/download.log" 2>&1; done
  )
  local openssl postgresql qtbase
  openssl=$(find "$work/src" -maxdepth 1 -type d -name 'openssl-*')
  postgresql=$(find "$work/src" -maxdepth 1 -type d -name 'postgresql-15-*')
  qtbase=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*')

  # OpenSSL's libraries only (no programs, tests, engines or loadable modules). The folders
  # compiled in, where it reads its settings (openssl.cnf) and would load modules from, are ones
  # that only an administrator may write on Windows, not paths of this machine, which on a
  # Windows PC would name a folder on the current drive that any user may create. (Configure
  # takes a Windows path for a relative one, hence the values given to make.)
  local ssl_dir="C:/Program Files/Common Files/SSL"
  mkdir -p "$work/openssl"
  ( cd "$work/openssl" \
      && "$openssl/Configure" mingw64 shared no-tests no-engine no-module no-legacy \
           --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix CXX=g++-posix \
           --prefix="$prefix" --libdir=lib \
      && make -j"$jobs" build_libs OPENSSLDIR="$ssl_dir" ENGINESDIR="$ssl_dir/engines-3" MODULESDIR="$ssl_dir/modules" \
      && make install_dev install_runtime_libs ) >"$work/openssl.log" 2>&1 \
    || { tail -n 30 "$work/openssl.log" >&2; exit 1; }

  # libpq alone, with what it takes from src/common and src/port; the headers its users include.
  # Its folder of pg_service.conf the same way: C:/Program Files/Common Files/postgresql.
  local pg_etc=(sysconfdir="C:/Program Files/Common Files")
  mkdir -p "$work/postgresql"
  ( cd "$work/postgresql" \
      && "$postgresql/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --without-readline \
           --without-zlib --without-icu --with-openssl CC=x86_64-w64-mingw32-gcc-posix \
           CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
      && make -C src/interfaces/libpq -j"$jobs" "${pg_etc[@]}" \
      && make -C src/interfaces/libpq install "${pg_etc[@]}" ) >"$work/postgresql.log" 2>&1 \
    || { tail -n 30 "$work/postgresql.log" >&2; exit 1; }
  mkdir -p "$prefix/include/libpq"
  cp "$postgresql/src/include/postgres_ext.h" "$postgresql/src/include/pg_config_manual.h" \
     "$work/postgresql/src/include/pg_config.h" "$work/postgresql/src/include/pg_config_ext.h" \
     "$work/postgresql/src/include/pg_config_os.h" "$prefix/include/"
  cp "$postgresql/src/include/libpq/libpq-fs.h" "$prefix/include/libpq/"
  rm -f "$prefix/lib/libpq.dll"  # the copy in bin/ is the one programs load

  # Qt's SQL drivers folder, configured on its own against the Windows Qt, PostgreSQL alone.
  cmake -S "$qtbase/src/plugins/sqldrivers" -B "$work/sqldrivers" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DPostgreSQL_ROOT="$prefix" \
    -DFEATURE_sql_psql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF \
    -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF >"$work/sqldrivers-configure.log" 2>&1 \
    || { tail -n 60 "$work/sqldrivers-configure.log" >&2; exit 1; }
  grep -q 'PostgreSQL \.* yes' "$work/sqldrivers/config.summary" \
    || { echo "windows.sh: Qt's PostgreSQL driver found no libpq in $prefix" >&2; exit 1; }
  cmake --build "$work/sqldrivers" -j"$jobs"
  cmake --install "$work/sqldrivers" >/dev/null
  [ -f "$prefix/plugins/sqldrivers/qsqlpsql.dll" ] \
    || { echo "windows.sh: qsqlpsql.dll was not built" >&2; exit 1; }
  if strings "$prefix/bin/"*.dll | grep -F "$prefix" >&2; then
    echo "windows.sh: a library of the add-on names a folder of this machine" >&2
    exit 1
  fi
  libpq_inputs >"$prefix/inputs.txt"
  rm -rf "$work"
  touch "$prefix/.complete"
}

stage_libpq() {
  source_lists
  declare -gA libpq_versions
  local p
  for p in postgresql-15 openssl; do libpq_versions[$p]=$(src_version "$p"); done
  libpq_versions[qt6-base]=$(sed -n 's/^qt6-base=//p' "$cache/qt-current/inputs.txt")
  for p in "${libpq_packages[@]}"; do
    [ -n "${libpq_versions[$p]}" ] || { echo "windows.sh: no source package $p in the deb-src lists" >&2; exit 1; }
  done
  # One build at a time in this cache (other clones' builds share it).
  local lock
  exec {lock}>"$cache/libpq.lock"
  flock "$lock"
  local hash dir
  hash=$(libpq_inputs | sha256sum | cut -c1-16)
  dir=$cache/libpq-$hash
  if [ -f "$dir/.complete" ]; then
    echo "Windows libpq: $dir (reused)"
  else
    echo "Windows libpq: building $dir (postgresql-15 ${libpq_versions[postgresql-15]}, openssl ${libpq_versions[openssl]}, $jobs jobs)"
    local t0=$SECONDS
    build_libpq "$dir" "$cache/work-libpq-$hash"
    echo "Windows libpq: built in $((SECONDS - t0)) s"
    local old
    for old in "$cache"/libpq-*; do
      [ "$old" = "$dir" ] || [ -L "$old" ] || rm -rf "$old"
    done
  fi
  ln -sfn "$dir" "$cache/libpq-current"
  exec {lock}>&-
}
