#!/usr/bin/env bash
# Makes the Debian package for lab computers: build-package/ardvik-suite_<version>_<arch>.deb.
# The programs are built in a tree of the package's own, build-package-tree/ (or $BUILD_DIR):
# optimised, with Debian's hardening flags and without the tests, whatever build/ is configured
# as; only what the package holds is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" package
source "$root/scripts/ccache.sh"
build=${BUILD_DIR:-$root/build-package-tree}
out=${PACKAGE_DIR:-$root/build-package}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARDVIK_HARDENING=ON \
  -DARDVIK_BUILD_TESTS=OFF ${CMAKE_ARGS:-} "${ccache_args[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target packaged
rm -f "$out"/*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out"
rm -rf "$out/_CPack_Packages"
echo
echo "Package: $(ls "$out"/*.deb)"
