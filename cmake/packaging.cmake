# Installing kovra and packaging it for Debian: the binary, its gzipped manual page and the copyright
# notice, laid out as a Linux system expects them.
include(GNUInstallDirs)

# "kovra --version" and the manual page show the project's major and minor version, so neither can
# drift from the version declared for the project.
set(KOVRA_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/run/usage.cc APPEND PROPERTY COMPILE_DEFINITIONS
  KOVRA_VERSION="${KOVRA_VERSION}")

install(TARGETS kovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# man finds gzipped pages as readily as plain ones; a build without gzip installs the page as it is.
set(KOVRA_MAN_TEXT ${PROJECT_BINARY_DIR}/doc/kovra.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/kovra.1 ${KOVRA_MAN_TEXT} @ONLY)
find_program(KOVRA_GZIP gzip)
if(KOVRA_GZIP)
  set(KOVRA_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/man1/kovra.1.gz)
  # -n leaves the name and time stamp out, so the same page always gives the same bytes.
  add_custom_command(OUTPUT ${KOVRA_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${KOVRA_MAN_TEXT} ${PROJECT_BINARY_DIR}/doc/man1/kovra.1
    COMMAND ${KOVRA_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/doc/man1/kovra.1
    DEPENDS ${KOVRA_MAN_TEXT}
    COMMENT "Compressing the manual page"
    VERBATIM)
else()
  set(KOVRA_MAN_PAGE ${KOVRA_MAN_TEXT})
endif()
add_custom_target(kovra_man ALL DEPENDS ${KOVRA_MAN_PAGE})
# A build of kovra alone (as the README's first command does) must still leave everything to install.
add_dependencies(kovra kovra_man)
install(FILES ${KOVRA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KOVRA_MAINTAINER "kovra maintainers <maintainers@kovra.example>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovra)
set(CPACK_PACKAGE_VENDOR "The kovra authors")
set(CPACK_PACKAGE_CONTACT "${KOVRA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep the catalog files of a directory up to date")
set(CPACK_PACKAGE_DESCRIPTION
  "kovra brings the catalog files of one directory up to date: DELKAR.DIR,
ZEL.DIR and every other *.DIR file, code page 866 text with one line per
entry. Names are put in DOS case; subdirectories with a catalog of their own,
missing entries and loops are marked; entries that no catalog names yet are
appended under a dated header. The exit status tells a script whether
anything of note changed.")
# Packages land in the build directory, wherever cpack is started from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOVRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(KOVRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KOVRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# A source package made from a work tree must not sweep up build trees or the repository itself.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/out/")
include(CPack)
