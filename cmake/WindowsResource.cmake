# The Windows file properties of a program (Explorer's "Подробно" page): a version resource with
# the project's version and Russian texts, and the program's icon made from its SVG. Nothing on
# other systems.
#   ardvik_windows_resource(TARGET "FileDescription" [ICON.svg])
find_program(ARDVIK_RSVG_CONVERT rsvg-convert)
find_program(ARDVIK_ICOTOOL icotool)

function(ardvik_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(ARDVIK_RC_DESCRIPTION "${description}")
  set(ARDVIK_RC_NAME "${target}")
  set(ARDVIK_RC_ICON "")
  set(svg "${ARGV2}")
  if(svg AND ARDVIK_RSVG_CONVERT AND ARDVIK_ICOTOOL)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
    set(pngs)
    foreach(size 16 24 32 48 64 256)
      list(APPEND pngs ${CMAKE_CURRENT_BINARY_DIR}/${target}-${size}.png)
    endforeach()
    add_custom_command(OUTPUT ${ico}
      COMMAND ${ARDVIK_RSVG_CONVERT} -w 16 -h 16 -o ${target}-16.png ${svg}
      COMMAND ${ARDVIK_RSVG_CONVERT} -w 24 -h 24 -o ${target}-24.png ${svg}
      COMMAND ${ARDVIK_RSVG_CONVERT} -w 32 -h 32 -o ${target}-32.png ${svg}
      COMMAND ${ARDVIK_RSVG_CONVERT} -w 48 -h 48 -o ${target}-48.png ${svg}
      COMMAND ${ARDVIK_RSVG_CONVERT} -w 64 -h 64 -o ${target}-64.png ${svg}
      COMMAND ${ARDVIK_RSVG_CONVERT} -w 256 -h 256 -o ${target}-256.png ${svg}
      # The large picture stays PNG inside the icon, as Windows' own icons keep it.
      COMMAND ${ARDVIK_ICOTOOL} -c -o ${ico} ${target}-16.png ${target}-24.png ${target}-32.png
        ${target}-48.png ${target}-64.png -r ${target}-256.png
      DEPENDS ${svg}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      COMMENT "Icon of ${target}"
      VERBATIM)
    set(ARDVIK_RC_ICON "1 ICON \"${ico}\"")
  elseif(svg)
    message(STATUS "${target}: no icon in its file (rsvg-convert and icotool: scripts/deps.sh windows)")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in ${rc} @ONLY)
  if(ARDVIK_RC_ICON)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
  endif()
  target_sources(${target} PRIVATE ${rc})
endfunction()
