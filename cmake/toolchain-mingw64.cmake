# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (scripts/windows.sh).
# The posix thread model: std::thread, std::mutex and std::condition_variable, which the
# workers use, exist only there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ARDVIK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ARDVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ARDVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ARDVIK_MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages come from the MinGW sysroot and the Windows SDK given in
# CMAKE_FIND_ROOT_PATH / CMAKE_PREFIX_PATH, never from the build machine's /usr; programs
# (moc, rcc, uic) do come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ARDVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
