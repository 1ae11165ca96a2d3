# --help and --version answer on standard output, end with status 0 and run nothing; their lines end
# as the locale says: CR LF with code page 866 (no locale, or C), LF where the locale names UTF-8.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# Sets status, out (the output as text) and bytes (every output byte in hex, blank-separated: CMake
# drops the CR of CR LF from text it reads, so line ends are checked on the bytes).
function(run_kovra locale)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LC_CTYPE --unset=LANG LC_ALL=${locale}
      ${KOVRA} ${ARGN} WORKING_DIRECTORY ${SCRATCH}
    RESULT_VARIABLE status OUTPUT_FILE ${SCRATCH}.out ERROR_VARIABLE err)
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "kovra ${ARGN} wrote to standard error:\n${err}")
  endif()
  file(READ ${SCRATCH}.out out)
  file(READ ${SCRATCH}.out hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(JOIN bytes " " bytes)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(bytes "${bytes}" PARENT_SCOPE)
endfunction()

macro(fail what)
  message(FATAL_ERROR "${what}\nexit status ${status}, output:\n${out}")
endmacro()

foreach(form "C;0d 0a" "C.UTF-8;0a")
  list(GET form 0 locale)
  list(GET form 1 line_end)
  # The version in the GNU form: name and version, the copyright, the licence, no warranty.
  set(version_lines "kovra ${VERSION}" "Copyright (C) 2026 the kovra authors"
    "License MIT: its text is in the file copyright of kovra's documentation."
    "This is free software: you are free to change and redistribute it."
    "There is NO WARRANTY, to the extent permitted by law.")
  set(want)
  foreach(line IN LISTS version_lines)
    string(HEX "${line}" hex)
    string(REGEX MATCHALL ".." hex "${hex}")
    list(APPEND want ${hex} ${line_end})
  endforeach()
  list(JOIN want " " want)
  foreach(word --version -V)
    run_kovra(${locale} ${word})
    if(NOT status EQUAL 0 OR NOT bytes STREQUAL "${want}")
      fail("LC_ALL=${locale} kovra ${word}: exit status 0 and the lines \"${version_lines}\", each ending in ${line_end}")
    endif()
  endforeach()

  run_kovra(${locale} --help)
  if(NOT status EQUAL 0)
    fail("--help: exit status 0")
  endif()
  string(REPLACE "${line_end}" "" bare "${bytes}")
  if(bare MATCHES "(^| )0[ad]( |$)" OR NOT bytes MATCHES "${line_end}$")
    fail("LC_ALL=${locale} kovra --help: every line ends in ${line_end}")
  endif()
  foreach(part "^Usage: kovra \\[OPTION\\]\\.\\.\\. DIRECTORY\n" "--charset=" "--help" "--version" "Exit status:"
      "4000" "man kovra")
    if(NOT out MATCHES "${part}")
      fail("--help: the usage text holds \"${part}\"")
    endif()
  endforeach()
  if(out MATCHES "KOVRA")
    fail("--help: the usage text only, no banner and no run")
  endif()
endforeach()

file(GLOB left ${SCRATCH}/*)
if(left)
  fail("those runs created files: ${left}")
endif()
