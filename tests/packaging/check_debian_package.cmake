# Builds the Debian package from the configured build tree and checks what a system gets from it:
# the program, its manual page, bash completion, copyright notice and changelog where Debian keeps
# them, a maintainer and the program's own version; and that cpack and lintian find nothing to warn of.
if(NOT DPKG_DEB)
  message("SKIPPED: no dpkg-deb on this machine")
  return()
endif()

file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack ended with ${status}:\n${out}\n${err}")
endif()
if("${out}${err}" MATCHES "CMake Warning")
  message(FATAL_ERROR "cpack warned:\n${out}\n${err}")
endif()
file(GLOB packages ${OUT}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages in ${OUT}: ${packages}\n${out}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${packages} RESULT_VARIABLE status OUTPUT_VARIABLE listing)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ended with ${status}")
endif()
message("${listing}")
foreach(entry "-rwxr-xr-x root/root [^\n]* ./usr/bin/kovra\n"
              "-rw-r--r-- root/root [^\n]* ./usr/share/man/man1/kovra.1.gz\n"
              "-rw-r--r-- root/root [^\n]* ./usr/share/doc/kovra/copyright\n"
              "-rw-r--r-- root/root [^\n]* ./usr/share/doc/kovra/changelog.gz\n"
              "-rw-r--r-- root/root [^\n]* ./usr/share/bash-completion/completions/kovra\n")
  if(NOT listing MATCHES "${entry}")
    message(FATAL_ERROR "the package lacks ${entry}")
  endif()
endforeach()

execute_process(COMMAND ${DPKG_DEB} -f ${packages} Package Version Maintainer Section
  RESULT_VARIABLE status OUTPUT_VARIABLE fields)
message("${fields}")
if(NOT fields STREQUAL "Package: kovra\nVersion: ${VERSION}\nMaintainer: ${MAINTAINER}\nSection: utils\n")
  message(FATAL_ERROR "unexpected control fields")
endif()

# The changelog's latest entry is the release being packaged.
file(STRINGS ${CHANGELOG} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^kovra \\(${VERSION}\\) ")
  message(FATAL_ERROR "the changelog's latest entry is not version ${VERSION}: ${latest}")
endif()

# Any error or warning tag of lintian would keep the package out of a distribution.
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} ${packages} RESULT_VARIABLE status OUTPUT_VARIABLE tags
    ERROR_VARIABLE ignored)
  message("lintian:\n${tags}")
  if(tags MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian reports errors or warnings")
  endif()
else()
  message("no lintian on this machine: its check is left out")
endif()

# The packaged program is the one that was built, stripped or not: it still answers.
file(REMOVE_RECURSE ${OUT}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${OUT}/root RESULT_VARIABLE status)
execute_process(COMMAND ${OUT}/root/usr/bin/kovra --version
  RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^kovra ${VERSION}\r?\n$")
  message(FATAL_ERROR "the packaged kovra --version ended with ${status}: ${version}")
endif()
