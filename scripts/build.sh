#!/usr/bin/env bash
# Configures and builds the whole project into build/ (or $BUILD_DIR). DEPS=package also
# installs what the package check of the test suite needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" ${DEPS:-}
source "$root/scripts/ccache.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja ${CMAKE_ARGS:-} "${ccache_args[@]}"
cmake --build "$build" -j"${JOBS:-2}"
