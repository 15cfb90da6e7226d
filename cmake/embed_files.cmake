# Writes OUTPUT, a C++ header that holds each of the files INPUTS (a list
# separated by '|') as a char array named by NAMES, so the tool carries them
# and never reads them at run time. Run as a script: cmake -P.
string(REPLACE "|" ";" inputs "${INPUTS}")
string(REPLACE "|" ";" names "${NAMES}")
set(text "// Written by the build from the files it names; not to be edited.\n#pragma once\n\n#include <string_view>\n")
foreach(input name IN ZIP_LISTS inputs names)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  get_filename_component(file_name "${input}" NAME)
  string(APPEND text "\n// ${file_name}, ${size} bytes.\ninline constexpr char k${name}Bytes[] = {\n${bytes}'\\0'};\n")
  string(APPEND text "inline constexpr std::string_view k${name}{k${name}Bytes, ${size}};\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
