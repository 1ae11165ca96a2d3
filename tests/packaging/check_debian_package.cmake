# Builds the Debian package from a clean copy of the source with dpkg-buildpackage, as a packager
# would, and checks what a system gets from it: the program, its manual page, bash completion,
# copyright notice and changelog where Debian keeps them, the program's own version; that lintian
# finds nothing to say about the source or the binary package; that hardening-check passes on the
# program; and that the same source built from another path gives the same package.
if(NOT "$ENV{KOVRA_BIG_TESTS}" STREQUAL "1")
  message("SKIPPED: builds the Debian package twice, a few minutes: set KOVRA_BIG_TESTS=1 to run it")
  return()
endif()
set(missing)
foreach(tool_package "dpkg-buildpackage:dpkg-dev" "dh:debhelper" "lintian:lintian"
                     "hardening-check:devscripts")
  string(REPLACE ":" ";" tool_package "${tool_package}")
  list(GET tool_package 0 tool)
  list(GET tool_package 1 package)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    list(APPEND missing "${tool} (package ${package})")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message("SKIPPED: no ${missing} on this machine")
  # ctest shows no output of a skipped test; the reason goes to its own output as the test binaries'
  # do (tests/ctest_notices.cmake).
  if(DEFINED ENV{KOVRA_CTEST_OUTPUT})
    file(APPEND "$ENV{KOVRA_CTEST_OUTPUT}" "packaging.debian_package skipped: no ${missing} on this machine\n")
  endif()
  return()
endif()

# Four jobs unless the caller's DEB_BUILD_OPTIONS say otherwise.
set(options "$ENV{DEB_BUILD_OPTIONS}")
if(NOT options MATCHES "parallel=")
  string(STRIP "${options} parallel=4" options)
endif()
file(REMOVE_RECURSE ${OUT})
# The tools' words below are read as English, whatever the language of the developer's locale.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
# dpkg-buildflags takes a CXXFLAGS of the environment for the whole of the flags, optimisation and
# hardening gone; the caller's flags (CI's -Werror) come after the package's instead.
foreach(flags CFLAGS CPPFLAGS CXXFLAGS LDFLAGS)
  if(DEFINED ENV{${flags}})
    set(ENV{DEB_${flags}_APPEND} "$ENV{${flags}}")
    unset(ENV{${flags}})
  endif()
endforeach()

# Copies the source as a fresh checkout has it into dir/kovra-VERSION and builds the package there;
# the packages land in dir. Build trees and the repository stay behind.
function(build_package dir build_options)
  set(tree ${dir}/kovra-${VERSION})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${tree})
  file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.[a-z]*)
  foreach(entry ${entries})
    if(NOT entry MATCHES "^(build.*|[.]git|out|obj-.*)$")
      file(COPY ${SOURCE}/${entry} DESTINATION ${tree})
    endif()
  endforeach()
  set(ENV{DEB_BUILD_OPTIONS} "${build_options}")
  execute_process(COMMAND dpkg-buildpackage -us -uc WORKING_DIRECTORY ${tree}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(WRITE ${dir}/build.log "${out}\n${err}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildpackage in ${tree} ended with ${status}:\n${out}\n${err}")
  endif()
endfunction()

# The first build runs the package's own tests (the quick ones), as a plain dpkg-buildpackage does.
build_package(${OUT}/first "${options}")
file(GLOB packages ${OUT}/first/kovra_${VERSION}_*.deb)
file(GLOB changes ${OUT}/first/kovra_${VERSION}_*.changes)
list(LENGTH packages count)
if(NOT count EQUAL 1 OR NOT changes)
  message(FATAL_ERROR "dpkg-buildpackage made ${count} packages of kovra in ${OUT}/first: ${packages}")
endif()
file(READ ${OUT}/first/build.log log)
if(NOT log MATCHES "dh_auto_test" OR NOT log MATCHES "tests passed")
  message(FATAL_ERROR "the package build ran no tests; its log is ${OUT}/first/build.log")
endif()

execute_process(COMMAND dpkg-deb -c ${packages} RESULT_VARIABLE status OUTPUT_VARIABLE listing)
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

execute_process(COMMAND dpkg-deb -f ${packages} Package Version Section
  RESULT_VARIABLE status OUTPUT_VARIABLE fields)
message("${fields}")
if(NOT fields STREQUAL "Package: kovra\nVersion: ${VERSION}\nSection: utils\n")
  message(FATAL_ERROR "unexpected control fields")
endif()

# Any tag of lintian, down to the pedantic ones, on the source package or the binary ones.
execute_process(COMMAND lintian --pedantic ${changes} RESULT_VARIABLE status OUTPUT_VARIABLE tags
  ERROR_VARIABLE ignored)
message("lintian --pedantic:\n${tags}")
if(NOT status EQUAL 0 OR NOT tags STREQUAL "")
  message(FATAL_ERROR "lintian has something to say")
endif()

# The packaged program is the one that was built: it answers.
set(root ${OUT}/first/root)
execute_process(COMMAND dpkg-deb -x ${packages} ${root} RESULT_VARIABLE status)
execute_process(COMMAND ${root}/usr/bin/kovra --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^kovra ${VERSION}\r?\n")
  message(FATAL_ERROR "the packaged kovra --version ended with ${status}: ${version}")
endif()

# Every hardening that hardening-check knows. Control-flow protection shows only where the C
# library's start-up files carry its marks too, which Debian 12's do not: an empty program built
# with -fcf-protection tells whether this system can show it at all.
set(probe ${OUT}/first/cf_probe)
file(WRITE ${probe}.cc "int main() { return 0; }\n")
execute_process(COMMAND ${COMPILER} -fcf-protection -o ${probe} ${probe}.cc
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
set(hardening_options)
if(status EQUAL 0)
  execute_process(COMMAND hardening-check ${probe} OUTPUT_VARIABLE probe_report ERROR_QUIET)
endif()
if(NOT status EQUAL 0 OR NOT probe_report MATCHES "Control flow integrity: yes")
  message("an empty program built with -fcf-protection shows no control-flow protection here: "
    "hardening-check runs with --nocfprotection")
  set(hardening_options --nocfprotection)
endif()
execute_process(COMMAND hardening-check ${hardening_options} ${root}/usr/bin/kovra
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
message("${report}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hardening-check ${hardening_options} fails on the packaged kovra")
endif()

# No path of the build is left in the program.
file(STRINGS ${root}/usr/bin/kovra paths REGEX "${OUT}")
if(paths)
  message(FATAL_ERROR "the packaged kovra holds build paths: ${paths}")
endif()

# The same source built from another path: the same bytes. Its tests ran in the first build.
build_package(${OUT}/elsewhere/of/the/disk "${options} nocheck")
file(GLOB again ${OUT}/elsewhere/of/the/disk/kovra_${VERSION}_*.deb)
file(SHA256 ${packages} first_sum)
file(SHA256 ${again} again_sum)
if(NOT first_sum STREQUAL again_sum)
  message(FATAL_ERROR "the package built in ${OUT}/elsewhere differs from the one built in ${OUT}/first")
endif()
file(REMOVE_RECURSE ${OUT})
