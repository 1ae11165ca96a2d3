# Installing kovra: the binary, its gzipped manual page, the bash, zsh and fish completions, the
# copyright notice and the changelog, laid out as a Linux system expects them. The Debian package is
# built from the source package in debian/, through this install.
include(GNUInstallDirs)

# "kovra --version" and the package show the version declared for the project, in the one form it is
# declared in (major and minor); the manual page states it too, and the packaging test holds it to
# this one.
set(KOVRA_VERSION ${PROJECT_VERSION})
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
kovra_gzipped(KOVRA_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/doc)
add_custom_target(kovra_docs ALL DEPENDS ${KOVRA_MAN_PAGE} ${KOVRA_CHANGELOG})
# A build of kovra alone (as the README's first command does) must still leave everything to install.
add_dependencies(kovra kovra_docs)
install(FILES ${KOVRA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${KOVRA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
