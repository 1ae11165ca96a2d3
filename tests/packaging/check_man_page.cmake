# Formats the manual page with every warning turned on and fails on any diagnostic.
#   MODE=groff: the source page through groff as it is (plain ASCII, escapes for the rest), and its
#               title line carrying a date and the project's version.
#   MODE=man:   the built page as man shows it, under a UTF-8 and under a plain C locale.
if(NOT TOOL)
  message("SKIPPED: no ${MODE} on this machine")
  return()
endif()

function(format_page locale)
  if(MODE STREQUAL "groff")
    set(command ${TOOL} -man -ww -z ${PAGE})
  else()
    set(command ${TOOL} --warnings=w -l ${PAGE})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} MANWIDTH=80 MANPAGER=cat
      PAGER=cat ${command}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${MODE} (${locale}) ended with ${status}:\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "groff")
  format_page(C.UTF-8)
  file(STRINGS ${PAGE} title REGEX "^[.]TH ")
  if(NOT title MATCHES "^[.]TH KOVRA 1 [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] \"kovra ${VERSION}\" ")
    message(FATAL_ERROR "the title line gives no date or not the version ${VERSION}: ${title}")
  endif()
  return()
endif()

foreach(locale C.UTF-8 C)
  format_page(${locale})
  foreach(section NAME SYNOPSIS DESCRIPTION "CATALOG FILES" "EXIT STATUS" ENVIRONMENT FILES EXAMPLES NOTES BUGS AUTHORS
      COPYRIGHT)
    string(FIND "${out}" "\n${section}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "man (${locale}) shows no section ${section}:\n${out}")
    endif()
  endforeach()
endforeach()
