#!/usr/bin/env bash
# Builds the programs (optimised, with the tests left out) into build-package/ (or $BUILD_DIR) and makes
# the Debian package of them there: build-package/ardvik-suite_<version>_<arch>.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" package
source "$root/scripts/ccache.sh"
build=${BUILD_DIR:-$root/build-package}
# Only what the package holds is built (not the benchmarks); the install step builds nothing more.
cmake -S "$root" -B "$build" -G Ninja -DARDVIK_BUILD_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON ${CMAKE_ARGS:-} "${ccache_args[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target packaged
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
echo
echo "Package: $(ls "$build"/*.deb)"
