# Builds the Debian package from the configured build tree and checks what a system gets from it:
# the program, its manual page, bash completion, copyright notice and changelog where Debian keeps
# them, a maintainer and the program's own version; that cpack and lintian find nothing to say; that
# the program is hardened; and that the same source built from another path gives the same package.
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
# The tools' words below are read as English, whatever the language of the developer's locale.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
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

# The changelog's latest entry is the release being packaged, made at the time its files carry.
file(STRINGS ${CHANGELOG} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^kovra \\(${VERSION}\\) ")
  message(FATAL_ERROR "the changelog's latest entry is not version ${VERSION}: ${latest}")
endif()
file(STRINGS ${CHANGELOG} signed REGEX "^ -- " LIMIT_COUNT 1)
set(ENV{SOURCE_DATE_EPOCH} ${RELEASE_TIME})
string(TIMESTAMP release "%a, %d %b %Y %H:%M:%S +0000" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
string(REPLACE "+" "[+]" release_pattern "${release}")
if(NOT signed MATCHES "  ${release_pattern}$")
  message(FATAL_ERROR "the release time ${RELEASE_TIME} (${release}) is not that of the changelog: ${signed}")
endif()

# Any error or warning tag of lintian would keep the package out of a distribution.
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} ${packages} RESULT_VARIABLE status OUTPUT_VARIABLE tags
    ERROR_VARIABLE ignored)
  message("lintian:\n${tags}")
  if(NOT tags STREQUAL "")
    message(FATAL_ERROR "lintian has something to say")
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

# The usual hardening, as the loader and the packaged binary show it: relocations read-only and bound
# at start, a position-independent executable, the stack protector, and checked string and memory
# calls.
if(READELF)
  execute_process(COMMAND ${READELF} -W -l -d --dyn-syms ${OUT}/root/usr/bin/kovra
    RESULT_VARIABLE status OUTPUT_VARIABLE elf)
  set(marks "GNU_RELRO" "\\(FLAGS\\) +BIND_NOW" "FLAGS_1\\) +Flags:[^\n]* PIE" "__stack_chk_fail")
  # The checked calls come with the optimiser, and the sanitizers check those calls their own way.
  if(NOT BUILD_TYPE STREQUAL "Debug" AND NOT SANITIZED)
    list(APPEND marks "__[a-z]+_chk")
  endif()
  foreach(mark ${marks})
    if(NOT elf MATCHES "${mark}")
      message(FATAL_ERROR "the packaged kovra lacks ${mark}:\n${elf}")
    endif()
  endforeach()
else()
  message("no readelf on this machine: the hardening check is left out")
endif()

# The sanitizers write the source paths into their reports, so a sanitized build, which is no build
# to package, keeps them.
if(SANITIZED)
  message("a sanitized build: its build paths and its reproducibility are not checked")
  return()
endif()

# No path of the build is left in the program.
file(STRINGS ${OUT}/root/usr/bin/kovra paths REGEX "${SOURCE}|${BINARY}")
if(paths)
  message(FATAL_ERROR "the packaged kovra holds build paths: ${paths}")
endif()

# The same source, configured alike, built and packaged from another path: the same bytes.
set(other ${OUT}/elsewhere/kovra-source)
file(REMOVE_RECURSE ${OUT}/elsewhere)
file(MAKE_DIRECTORY ${other})
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.[a-z]*)
foreach(entry ${entries})
  if(NOT entry MATCHES "^(build.*|[.]git|out)$" AND NOT "${SOURCE}/${entry}" STREQUAL "${BINARY}")
    file(COPY ${SOURCE}/${entry} DESTINATION ${other})
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${other} -B ${other}/b -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DKOVRA_TESTS=OFF
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(status EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${other}/b --target kovra
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
endif()
if(status EQUAL 0)
  execute_process(COMMAND ${CPACK} -G DEB --config ${other}/b/CPackConfig.cmake -B ${OUT}/elsewhere/deb
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build from another path failed (${status}):\n${err}")
endif()
file(GLOB again ${OUT}/elsewhere/deb/*.deb)
file(SHA256 ${packages} first_sum)
file(SHA256 ${again} again_sum)
if(NOT first_sum STREQUAL again_sum)
  message(FATAL_ERROR "the package built from ${other} differs from the one built from ${SOURCE}")
endif()
file(REMOVE_RECURSE ${OUT}/elsewhere)
