# cmake -DCMARK=... -DIN=manual.md -DOUT_DIR=... -DIMAGES=... -P ManualHtml.cmake
# One page: the Markdown with tables, in a UTF-8 document with a Russian title, and the pictures
# beside it under images/, as the Markdown names them.
execute_process(COMMAND ${CMARK} --extension table --extension autolink --to html ${IN}
  OUTPUT_VARIABLE body RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmark-gfm failed on ${IN}")
endif()
file(MAKE_DIRECTORY ${OUT_DIR}/images)
file(GLOB pictures ${IMAGES}/*.png)
file(COPY ${pictures} DESTINATION ${OUT_DIR}/images)
file(WRITE ${OUT_DIR}/manual.html.tmp "<!DOCTYPE html>
<html lang=\"ru\">
<head>
<meta charset=\"utf-8\">
<title>Руководство</title>
<style>
body { font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.5em; vertical-align: top; }
img { max-width: 100%; }
code { background: #f2f2f2; }
</style>
</head>
<body>
${body}</body>
</html>
")
file(RENAME ${OUT_DIR}/manual.html.tmp ${OUT_DIR}/manual.html)
