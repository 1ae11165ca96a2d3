# The layering of the program's folders, checked from their includes: run -> catalog -> text ->
# platform, every include pointing down or within its own layer, and no POSIX header outside
# platform/, neither directly nor through a platform header that includes one. The linker cannot
# see a header-only edge; this can. tests/, fuzz/ and bench/ may include any layer.
#
#   cmake -DROOT=<source tree> -P check_layering.cmake
#
# Fails with one line per offending include.

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT)
  message(FATAL_ERROR "check_layering: ROOT is not set")
endif()

# Lowest first: a file may include its own layer and those before it.
set(LAYERS platform text catalog run)
# Folders that no layer may include.
set(ABOVE_ALL tests support fuzz bench)
# POSIX headers beyond the C and C++ standard libraries; sys/, arpa/, net/ and netinet/ as a whole.
set(POSIX_HEADERS
  aio.h cpio.h dirent.h dlfcn.h fcntl.h fmtmsg.h fnmatch.h ftw.h glob.h grp.h iconv.h langinfo.h
  libgen.h libintl.h monetary.h mqueue.h ndbm.h netdb.h nl_types.h poll.h pthread.h pwd.h regex.h sched.h
  search.h semaphore.h spawn.h strings.h stropts.h syslog.h tar.h termios.h trace.h ulimit.h
  unistd.h utime.h utmpx.h wordexp.h)
set(POSIX_PREFIXES "sys/" "arpa/" "net/" "netinet/")

function(is_posix header out)
  set(result FALSE)
  if(header IN_LIST POSIX_HEADERS)
    set(result TRUE)
  endif()
  foreach(prefix ${POSIX_PREFIXES})
    string(FIND "${header}" "${prefix}" at)
    if(at EQUAL 0)
      set(result TRUE)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The headers a file includes, as "<name" or "\"name" (the first character says which form).
function(includes_of file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(found)
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*$" "\\1\\2" header "${line}")
    list(APPEND found "${header}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Platform headers that bring the host's headers with them, directly or through one another.
file(GLOB platform_headers RELATIVE "${ROOT}" "${ROOT}/platform/*.h")
set(host_facing)
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(header ${platform_headers})
    if(header IN_LIST host_facing)
      continue()
    endif()
    includes_of("${ROOT}/${header}" included)
    foreach(inc ${included})
      string(SUBSTRING "${inc}" 1 -1 name)
      is_posix("${name}" posix)
      if(posix OR name IN_LIST host_facing)
        list(APPEND host_facing "${header}")
        set(changed TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()

set(faults)
set(checked 0)
list(LENGTH LAYERS layer_count)
foreach(own_rank RANGE 0 ${layer_count})
  if(own_rank EQUAL layer_count)
    break()
  endif()
  list(GET LAYERS ${own_rank} own)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${own}/*.h" "${ROOT}/${own}/*.cc")
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    includes_of("${ROOT}/${source}" included)
    foreach(inc ${included})
      string(SUBSTRING "${inc}" 0 1 form)
      string(SUBSTRING "${inc}" 1 -1 name)
      is_posix("${name}" posix)
      if(posix AND NOT own STREQUAL "platform")
        list(APPEND faults "${source}: POSIX header <${name}> outside platform/")
      endif()
      if(NOT form STREQUAL "\"")
        continue()
      endif()
      string(REGEX REPLACE "/.*$" "" folder "${name}")
      list(FIND LAYERS "${folder}" rank)
      if(folder IN_LIST ABOVE_ALL)
        list(APPEND faults "${source}: includes \"${name}\", which no layer may include")
      elseif(rank GREATER own_rank)
        list(APPEND faults "${source}: includes \"${name}\", a layer above ${own}/")
      elseif(NOT own STREQUAL "platform" AND name IN_LIST host_facing)
        list(APPEND faults "${source}: includes \"${name}\", which brings POSIX headers outside platform/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_layering: no sources under ${ROOT}")
endif()
if(faults)
  list(JOIN faults "\n" report)
  message(FATAL_ERROR "Includes against the layering:\n${report}")
endif()
message(STATUS "Layering holds for ${checked} files")
