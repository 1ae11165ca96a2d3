# Builds the Debian package from the configured build tree and checks what a system gets from it:
# the program, its manual page and the copyright notice where Debian keeps them, and a maintainer.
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
              "-rw-r--r-- root/root [^\n]* ./usr/share/doc/kovra/copyright\n")
  if(NOT listing MATCHES "${entry}")
    message(FATAL_ERROR "the package lacks ${entry}")
  endif()
endforeach()

execute_process(COMMAND ${DPKG_DEB} -f ${packages} Package Maintainer Section
  RESULT_VARIABLE status OUTPUT_VARIABLE fields)
message("${fields}")
if(NOT fields STREQUAL "Package: kovra\nMaintainer: ${MAINTAINER}\nSection: utils\n")
  message(FATAL_ERROR "unexpected control fields")
endif()

# The packaged program is the one that was built, stripped or not: it still answers.
file(REMOVE_RECURSE ${OUT}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${OUT}/root RESULT_VARIABLE status)
execute_process(COMMAND ${OUT}/root/usr/bin/kovra --version
  RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^kovra [0-9]+\\.[0-9]+\r?\n$")
  message(FATAL_ERROR "the packaged kovra --version ended with ${status}: ${version}")
endif()
