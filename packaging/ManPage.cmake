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
string(REPLACE "-" "\\-" name_escaped "${NAME}")

file(WRITE "${OUT}.tmp" ".TH ${title} 1 \"\" \"ardvik-suite ${VERSION}\" \"Команды пользователя\"
.SH ИМЯ
${name_escaped} \\- ${SUMMARY}
.SH ОПИСАНИЕ
Справка программы (${name_escaped} \\-\\-help):
.PP
.nf
${help}
.fi
.SH ПОРТЫ
Чтобы программа могла открыть последовательный порт, пользователь должен состоять в группе dialout.
")
execute_process(COMMAND gzip -9nc "${OUT}.tmp" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
file(REMOVE "${OUT}.tmp")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUT}")
endif()
