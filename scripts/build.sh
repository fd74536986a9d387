#!/usr/bin/env bash
# Configures and builds the whole project into build/ (or $BUILD_DIR). DEPS=package also
# installs what the package check of the test suite needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" ${DEPS:-}
source "$root/scripts/ccache.sh"
build=${BUILD_DIR:-$root/build}
# Each target's files compiled in batches of 16 (CMake's unity build: the Qt headers are read
# once per batch) with line tables for debug information: a build from cold takes half the
# time. For a debugger's full view of variables: CMAKE_ARGS="-DCMAKE_UNITY_BUILD=OFF
# -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g -DNDEBUG'".
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" ${CMAKE_ARGS:-} "${ccache_args[@]}"
cmake --build "$build" -j"${JOBS:-2}"
