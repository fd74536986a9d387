#!/usr/bin/env bash
# Builds everything and runs the whole test suite, the check of the Debian package included
# (label "package"; it packs the tree just built, nothing is built again) and the CSV exports
# read back by LibreOffice Calc (label "office").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
DEPS="package office" bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Most of the suite's time is waiting (a paced line, a child program, a server starting): more
# tests at once than processors (TEST_JOBS, default 6).
ctest --output-on-failure -j"${TEST_JOBS:-6}" "$@"
