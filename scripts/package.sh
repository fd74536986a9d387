#!/usr/bin/env bash
# Makes the Debian package for lab computers: build-package/ardvik-suite_<version>_<arch>.deb.
# The programs come from the usual build tree build/ (or $BUILD_DIR), configured as by build.sh,
# so a tree already built is packed as it is; only what the package holds is built (not the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" package
source "$root/scripts/ccache.sh"
build=${BUILD_DIR:-$root/build}
out=${PACKAGE_DIR:-$root/build-package}
cmake -S "$root" -B "$build" -G Ninja ${CMAKE_ARGS:-} "${ccache_args[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target packaged
rm -f "$out"/*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out"
rm -rf "$out/_CPack_Packages"
echo
echo "Package: $(ls "$out"/*.deb)"
