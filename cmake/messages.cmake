# The message catalogs of kovra's words on standard error: po/LANG.po, checked (msgfmt -c) and
# compiled into locale/LANG/LC_MESSAGES/kovra.mo of the build tree, which the tests read through
# TEXTDOMAINDIR, and installed under the locale directory, where the program looks by default.
# Without msgfmt kovra builds all the same, in English only. The target kovra-pot makes the template
# kovra.pot (in the build directory) from the texts the sources mark (DosText, DosTextMark) with xgettext.

include(GNUInstallDirs)
set_property(SOURCE platform/dos_text.cc APPEND PROPERTY COMPILE_DEFINITIONS
             "KOVRA_LOCALEDIR=\"${CMAKE_INSTALL_FULL_LOCALEDIR}\"")

set(KOVRA_LANGUAGES ru)
set(KOVRA_LOCALE_BUILD_DIR ${PROJECT_BINARY_DIR}/locale)
find_program(KOVRA_MSGFMT msgfmt)
find_program(KOVRA_XGETTEXT xgettext)

if(KOVRA_MSGFMT)
  set(catalogs)
  foreach(language ${KOVRA_LANGUAGES})
    set(po ${PROJECT_SOURCE_DIR}/po/${language}.po)
    set(mo ${KOVRA_LOCALE_BUILD_DIR}/${language}/LC_MESSAGES/kovra.mo)
    add_custom_command(OUTPUT ${mo}
                       COMMAND ${CMAKE_COMMAND} -DMSGFMT=${KOVRA_MSGFMT} -DPO=${po} -DMO=${mo}
                               -DSCRATCH=${PROJECT_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/compile_catalog.cmake
                       DEPENDS ${po} ${PROJECT_SOURCE_DIR}/cmake/compile_catalog.cmake
                       COMMENT "Checking and compiling po/${language}.po"
                       VERBATIM)
    list(APPEND catalogs ${mo})
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  endforeach()
  add_custom_target(kovra_messages ALL DEPENDS ${catalogs})
else()
  message(STATUS "msgfmt not found (package gettext): kovra is built without its translations, "
                 "and writes its messages in English only")
endif()

if(KOVRA_XGETTEXT)
  file(GLOB marked_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/*.cc
       ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/text/*.cc ${PROJECT_SOURCE_DIR}/text/*.h
       ${PROJECT_SOURCE_DIR}/text/codec/*.cc ${PROJECT_SOURCE_DIR}/text/codec/*.h
       ${PROJECT_SOURCE_DIR}/catalog/*.cc ${PROJECT_SOURCE_DIR}/catalog/*.h ${PROJECT_SOURCE_DIR}/run/*.cc
       ${PROJECT_SOURCE_DIR}/run/*.h)
  list(SORT marked_sources)
  set(KOVRA_XGETTEXT_ARGS --language=C++ --from-code=UTF-8 --keyword= --keyword=DosText --keyword=DosTextMark
      --flag=DosText:1:c-format --flag=DosTextMark:1:c-format --sort-by-file --no-wrap
      --package-name=kovra --package-version=${PROJECT_VERSION}
      --add-comments=TRANSLATORS:)
  add_custom_target(kovra-pot
                    COMMAND ${KOVRA_XGETTEXT} ${KOVRA_XGETTEXT_ARGS} -o ${PROJECT_BINARY_DIR}/kovra.pot
                            ${marked_sources}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    COMMENT "Writing kovra.pot (the build directory) from the texts the sources mark"
                    VERBATIM)
endif()
