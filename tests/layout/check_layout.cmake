# Every source file of the program's folders is on the map of the code: doc/layout.md names it by
# its file name (update.cc) or its stem (update), as a whole word. The map says in a line what each
# room owns; a file it does not name is a room a newcomer cannot find.
#
#   cmake -DROOT=<source tree> -P check_layout.cmake
#
# Fails with one line per file missing from the map.

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT)
  message(FATAL_ERROR "check_layout: ROOT is not set")
endif()
set(map "${ROOT}/doc/layout.md")
if(NOT EXISTS "${map}")
  message(FATAL_ERROR "check_layout: there is no ${map}")
endif()
file(READ "${map}" text)

set(sources)
foreach(folder run catalog text platform)
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cc")
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "check_layout: no sources under ${ROOT}")
endif()
list(SORT sources)

# A name counts where neither a letter, a digit nor an underscore stands right before or after it,
# so that walk is not found in tree_walk or walker.
set(edge "(^|[^A-Za-z0-9_])")
set(end "([^A-Za-z0-9_]|$)")
set(missing)
foreach(source ${sources})
  get_filename_component(name "${source}" NAME)
  get_filename_component(stem "${source}" NAME_WE)
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" stem_pattern "${stem}")
  if(NOT text MATCHES "${edge}${stem_pattern}${end}")
    list(APPEND missing "${source}")
  endif()
endforeach()

if(missing)
  foreach(source ${missing})
    message("${source} is not on the map doc/layout.md")
  endforeach()
  list(LENGTH missing count)
  message(FATAL_ERROR "check_layout: ${count} files are not on the map: name each in doc/layout.md, with a line on what it owns")
endif()
list(LENGTH sources count)
message(STATUS "The map names all ${count} source files")
