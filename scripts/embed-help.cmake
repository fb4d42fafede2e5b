# Builds the help texts into the program: writes OUT, a C++ source holding
# every HELP_DIR/*.txt as a character array named by its file, and stops the
# build when a file holds anything but printable ASCII and line feeds, or a
# line longer than MAX_COLUMNS characters (the text viewer shows the texts as
# they are, with nothing to turn other bytes or long lines into).
#
#     cmake -DHELP_DIR=... -DOUT=... -DMAX_COLUMNS=76 -P embed-help.cmake
cmake_minimum_required(VERSION 3.20)

file(GLOB _files "${HELP_DIR}/*.txt")
list(SORT _files)
if(NOT _files)
  message(FATAL_ERROR "no help texts in ${HELP_DIR}")
endif()

set(_arrays "")
set(_table "")
set(_n 0)
foreach(_f IN LISTS _files)
  get_filename_component(_name "${_f}" NAME_WE)
  if(NOT _name MATCHES "^[a-z0-9-]+$")
    message(FATAL_ERROR "help/${_name}.txt: a help file is named in a-z, 0-9 and -")
  endif()
  file(READ "${_f}" _hex HEX)
  string(REGEX MATCHALL ".." _bytes "${_hex}")
  set(_line 1)
  set(_col 0)
  foreach(_b IN LISTS _bytes)
    if(_b STREQUAL "0a")
      math(EXPR _line "${_line} + 1")
      set(_col 0)
    elseif(_b STRLESS "20" OR _b STRGREATER "7e")
      message(FATAL_ERROR "help/${_name}.txt:${_line}: byte 0x${_b} is not printable ASCII")
    else()
      math(EXPR _col "${_col} + 1")
      if(_col GREATER MAX_COLUMNS)
        message(FATAL_ERROR "help/${_name}.txt:${_line}: longer than ${MAX_COLUMNS} characters")
      endif()
    endif()
  endforeach()
  list(LENGTH _bytes _size)
  string(REGEX REPLACE "(..)" "0x\\1," _array "${_hex}")
  string(APPEND _arrays "// help/${_name}.txt\nconst char kText${_n}[] = {${_array}0};\n")
  string(APPEND _table "    {\"${_name}\", {kText${_n}, ${_size}}},\n")
  math(EXPR _n "${_n} + 1")
endforeach()

set(_source "// Made by scripts/embed-help.cmake from help/*.txt: edit those.
#include \"explorer/help_texts.h\"

namespace {
${_arrays}}  // namespace

const HelpFile kHelpFiles[] = {
${_table}};
const size_t kHelpFileCount = ${_n};
")
file(WRITE "${OUT}" "${_source}")
