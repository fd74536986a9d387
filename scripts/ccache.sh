# Sourced by the build scripts: when ccache is installed, sets ccache_args to the CMake argument
# that puts it in front of the compiler. The cache lives outside the clone (ccache's own folder);
# paths are taken relative to the clone, so a fresh clone anywhere reuses a developer's objects.
# The settings go into the build rule itself, so a later `cmake --build` keeps them.
ccache_args=()
if command -v ccache >/dev/null 2>&1; then
  ccache_args=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache")
fi
