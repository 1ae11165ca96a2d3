# Checks one message catalog and compiles it:
#   cmake -DMSGFMT=... -DPO=po/LANG.po -DMO=.../kovra.mo -DSCRATCH=<dir> -P compile_catalog.cmake
# The .po must pass msgfmt -c. The .mo is made from a copy whose header names no charset: the
# translations are UTF-8 and go out as they are (the program turns a line into code page 866 itself
# where standard output is code page 866), so the C library sets up no conversion for them. Its
# set-up of one, where an allocation fails, frees pointers it never set, which ends the process.
execute_process(COMMAND ${MSGFMT} -c -o /dev/null ${PO} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "msgfmt -c ${PO}:\n${err}")
endif()
file(READ ${PO} text)
string(FIND "${text}" "\"Content-Type: text/plain; charset=UTF-8\\n\"" at)
if(at LESS 0)
  message(FATAL_ERROR "${PO}: the header must say \"Content-Type: text/plain; charset=UTF-8\\n\"")
endif()
string(REPLACE "\"Content-Type: text/plain; charset=UTF-8\\n\"" "\"Content-Type: text/plain\\n\"" text "${text}")
get_filename_component(name ${PO} NAME)
file(WRITE ${SCRATCH}/${name} "${text}")
get_filename_component(dir ${MO} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
# Without a charset msgfmt warns that it converts nothing, as is meant here.
execute_process(COMMAND ${MSGFMT} -o ${MO} ${SCRATCH}/${name} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msgfmt ${name}:\n${err}")
endif()
