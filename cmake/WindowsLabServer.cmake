# The lab server's client on Windows: libpq, OpenSSL and Qt's PostgreSQL driver, the add-on that
# scripts/windows.sh builds beside the Windows Qt (ARDVIK_WINDOWS_LIBPQ, its folder). The client
# libraries go into the build's bin/ (on the Windows tests' search path; the installer takes its
# files from there), the driver into bin/sqldrivers/ and into sqldrivers/ beside each program
# that talks to the lab server, where Qt looks for it. Without the add-on the programs say that
# the server cannot be reached from this build.
set(ARDVIK_WINDOWS_LIBPQ "" CACHE PATH "The Windows libpq add-on of scripts/windows.sh")
set(ARDVIK_QSQLPSQL "")
if(WIN32 AND ARDVIK_WINDOWS_LIBPQ)
  set(ARDVIK_QSQLPSQL "${ARDVIK_WINDOWS_LIBPQ}/plugins/sqldrivers/qsqlpsql.dll")
  if(NOT EXISTS "${ARDVIK_QSQLPSQL}")
    message(FATAL_ERROR "No Qt PostgreSQL driver in ${ARDVIK_WINDOWS_LIBPQ}: run bash scripts/windows.sh sdk")
  endif()
  file(GLOB ardvik_libpq_dlls "${ARDVIK_WINDOWS_LIBPQ}/bin/*.dll")
  file(COPY ${ardvik_libpq_dlls} DESTINATION "${CMAKE_BINARY_DIR}/bin")
  file(COPY "${ARDVIK_QSQLPSQL}" DESTINATION "${CMAKE_BINARY_DIR}/bin/sqldrivers")
  message(STATUS "Lab server on Windows: ${ARDVIK_QSQLPSQL}")
endif()

# Puts the PostgreSQL driver beside the program `target` builds (Windows with the add-on only).
# Copied when the build is configured, as the libraries are: the add-on's folder changes only
# then.
function(ardvik_lab_server_driver target)
  if(ARDVIK_QSQLPSQL)
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dir)
      set(dir "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    file(COPY "${ARDVIK_QSQLPSQL}" DESTINATION "${dir}/sqldrivers")
  endif()
endfunction()
