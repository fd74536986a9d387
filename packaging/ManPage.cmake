# Writes a short manual page from a program's --help text, compressed as Debian wants it.
# cmake -DPROGRAM=<exe> -DNAME=<command> -DSUMMARY=<one line> -DVERSION=<x.y> -DOUT=<file.1.gz> -P ManPage.cmake
execute_process(COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE ignored
  TIMEOUT 60)
if(help STREQUAL "")
  set(help "${help_err}")
endif()
if(help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help printed nothing")
endif()

# troff: a backslash is an escape, a line starting with a dot or an apostrophe is a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")
string(TOUPPER "${NAME}" title)
# The other programs of the package.
set(see_also "")
foreach(other ConfigArdvik Tarvo2 ardvik-cli ardvik-emulator ardvik-linkcheck)
  if(NOT other STREQUAL NAME)
    string(REPLACE "-" "\\-" other_escaped "${other}")
    if(see_also)
      string(APPEND see_also ",\n")
    endif()
    string(APPEND see_also ".BR ${other_escaped} (1)")
  endif()
endforeach()
string(REPLACE "-" "\\-" name_escaped "${NAME}")

file(WRITE "${OUT}.tmp" ".TH ${title} 1 \"\" \"ardvik-suite ${VERSION}\" \"Команды пользователя\"
.SH ИМЯ
${name_escaped} \\- ${SUMMARY}
.SH ОПИСАНИЕ
Справка программы (${name_escaped} \\-\\-help):
.PP
.\\\" The help is laid out for an 80-column terminal: shown from the left margin, as printed.
.nf
.in 0
${help}
.in
.fi
.SH ПОРТЫ
Чтобы программа могла открыть последовательный порт, пользователь должен
состоять в группе dialout.
.SH СМ. ТАКЖЕ
${see_also}
")
execute_process(COMMAND gzip -9nc "${OUT}.tmp" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
file(REMOVE "${OUT}.tmp")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUT}")
endif()
