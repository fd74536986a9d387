# Sourced by the build scripts: when ccache is installed, sets ccache_args to the CMake argument
# that puts it in front of the compiler. The cache lives outside the clone (ccache's own folder);
# paths on the command line are taken relative to the clone (a batch's generated file names its
# sources by full path, though, so only a clone at the same path finds every object again).
# The settings go into the build rule itself, so a later `cmake --build` keeps them. Depend
# mode: the cache key comes from the compiler's own list of included files, so a miss costs one
# compiler run, not a preprocessor run before it. With precompiled headers ccache needs to be
# told that the header's definitions and times may be taken as they are (it hashes the
# precompiled header itself, which it also caches).
ccache_args=()
if command -v ccache >/dev/null 2>&1; then
  ccache_args=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_DEPEND=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache")
fi
