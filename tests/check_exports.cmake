# cmake -DLIB=<shared library> -DLIST=<file> [-DHEADER=<header> -DMARKER=<macro>]
#       -P check_exports.cmake
# Fails unless LIB exports exactly the names in LIST (one a line; lines not starting with a letter
# or "_" are comments); version nodes are not symbols. A library that exports nothing fails. With
# HEADER, the functions that HEADER declares with MARKER must be exactly the names of LIST too:
# those marks make the export table of the Windows DLL, which the Linux version script does not
# see.
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${LIST} expected REGEX "^[A-Za-z_]")
list(SORT expected)

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line ${lines})
  if(line MATCHES " A [^ ]+$" OR line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND found ${name})
endforeach()
if(NOT found)
  message(FATAL_ERROR "no export found in ${LIB}")
endif()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIB}:\n  ${found}\nexpected (${LIST}):\n  ${expected}")
endif()

if(DEFINED HEADER)
  file(READ ${HEADER} text)
  string(REGEX REPLACE "#define [^\n]*" "" text "${text}")
  string(REGEX MATCHALL "${MARKER} [A-Za-z_0-9 *]+\\(" declarations "${text}")
  set(declared "")
  foreach(d ${declarations})
    string(REGEX REPLACE "^.*[ *]([A-Za-z_][A-Za-z_0-9]*)\\($" "\\1" name "${d}")
    list(APPEND declared ${name})
  endforeach()
  list(SORT declared)
  if(NOT declared STREQUAL expected)
    message(FATAL_ERROR "${HEADER} marks ${MARKER}:\n  ${declared}\nexpected (${LIST}):\n  ${expected}")
  endif()
endif()

list(LENGTH found count)
message(STATUS "${count} exports, as listed")
