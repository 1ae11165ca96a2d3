# Every text the sources mark for the message catalogs (DosText, DosTextMark) has a translation in
# each po/LANG.po, none of them fuzzy, and every .po passes msgfmt -c.
#
#   cmake -DXGETTEXT=... -DMSGFMT=... -DMSGCMP=... -DSOURCE=<tree> -DPOT=<scratch .pot>
#         "-DARGS=<xgettext's arguments>" "-DLANGUAGES=ru;..." -P check_catalogs.cmake
if(NOT XGETTEXT OR NOT MSGFMT OR NOT MSGCMP)
  message("SKIPPED: the gettext tools (xgettext, msgfmt, msgcmp: package gettext) are not installed")
  return()
endif()

file(GLOB sources RELATIVE ${SOURCE} ${SOURCE}/platform/*.cc ${SOURCE}/platform/*.h ${SOURCE}/text/*.cc
     ${SOURCE}/text/*.h ${SOURCE}/text/codec/*.cc ${SOURCE}/text/codec/*.h ${SOURCE}/catalog/*.cc ${SOURCE}/catalog/*.h ${SOURCE}/run/*.cc ${SOURCE}/run/*.h)
list(SORT sources)
execute_process(COMMAND ${XGETTEXT} ${ARGS} -o ${POT} ${sources}
                WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext ended with ${status}:\n${err}")
endif()

set(failed FALSE)
foreach(language ${LANGUAGES})
  set(po ${SOURCE}/po/${language}.po)
  execute_process(COMMAND ${MSGFMT} -c --statistics -o /dev/null ${po}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR err MATCHES "fuzzy|untranslated")
    message("po/${language}.po: msgfmt -c --statistics: ${err}")
    set(failed TRUE)
  endif()
  # msgcmp counts a text that po/LANG.po lacks, or holds untranslated or fuzzy, as missing.
  execute_process(COMMAND ${MSGCMP} ${po} ${POT} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message("po/${language}.po lacks translations of texts the sources mark:\n${err}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the message catalogs do not cover the sources (po/README tells how to bring them up to date)")
endif()
