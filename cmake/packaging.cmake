# Installing kovra and packaging it for Debian: the binary, its gzipped manual page, the bash, zsh
# and fish completions, the copyright notice and the changelog, laid out as a Linux system expects them.
include(GNUInstallDirs)

# "kovra --version" and the package show the version declared for the project, in the one form it is
# declared in (major and minor); the manual page states it too, and the packaging test holds it to
# this one.
set(KOVRA_VERSION ${PROJECT_VERSION})
# The time of the release, that of the changelog's latest entry (the packaging test holds them
# together): every file of the package carries it, so that the same source gives the same package.
# A SOURCE_DATE_EPOCH in the environment of cpack wins.
set(KOVRA_RELEASE_TIME 1797969600)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/run/usage.cc APPEND PROPERTY COMPILE_DEFINITIONS
  KOVRA_VERSION="${KOVRA_VERSION}")

install(TARGETS kovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# man finds gzipped pages as readily as plain ones, and Debian wants the changelog gzipped; a build
# without gzip installs both as they are.
find_program(KOVRA_GZIP gzip)
# Sets the variable out to the file to install in place of text: text gzipped into dir, where gzip is.
function(kovra_gzipped out text dir)
  get_filename_component(name ${text} NAME)
  if(NOT KOVRA_GZIP)
    set(${out} ${text} PARENT_SCOPE)
    return()
  endif()
  # -n leaves the name and time stamp out, so the same text always gives the same bytes.
  add_custom_command(OUTPUT ${dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${text} ${dir}/${name}
    COMMAND ${KOVRA_GZIP} -9 -n -f ${dir}/${name}
    DEPENDS ${text}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out} ${dir}/${name}.gz PARENT_SCOPE)
endfunction()

# The page carries its version and date itself, so that it reads right from the source tree too; the
# packaging test holds the version to the project's.
set(KOVRA_MAN_TEXT ${PROJECT_BINARY_DIR}/doc/kovra.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/kovra.1 ${KOVRA_MAN_TEXT} COPYONLY)
kovra_gzipped(KOVRA_MAN_PAGE ${KOVRA_MAN_TEXT} ${PROJECT_BINARY_DIR}/doc/man1)
kovra_gzipped(KOVRA_CHANGELOG ${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/doc)
add_custom_target(kovra_docs ALL DEPENDS ${KOVRA_MAN_PAGE} ${KOVRA_CHANGELOG})
# A build of kovra alone (as the README's first command does) must still leave everything to install.
add_dependencies(kovra kovra_docs)
install(FILES ${KOVRA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${KOVRA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion loads completions/kovra the first time kovra is completed, from /usr/share or from
# ~/.local/share after an install there.
install(FILES ${PROJECT_SOURCE_DIR}/doc/kovra.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kovra)
# zsh's compinit finds _kovra on its fpath, which holds vendor-completions on Debian; fish loads
# vendor_completions.d/kovra.fish the first time kovra is completed.
install(FILES ${PROJECT_SOURCE_DIR}/doc/kovra.zsh-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _kovra)
install(FILES ${PROJECT_SOURCE_DIR}/doc/kovra.fish-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME kovra.fish)

set(KOVRA_MAINTAINER "kovra maintainers <maintainers@kovra.example>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovra)
set(CPACK_PACKAGE_VERSION ${KOVRA_VERSION})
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
# The patterns are regular expressions read twice, by CMake and by cpack: "[.]" survives both.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git(/|$)" "/build[^/]*/" "/out/")
set(KOVRA_CPACK_OPTIONS ${PROJECT_BINARY_DIR}/kovra_cpack_options.cmake)
file(WRITE ${KOVRA_CPACK_OPTIONS} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${KOVRA_RELEASE_TIME})
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${KOVRA_CPACK_OPTIONS})
include(CPack)
