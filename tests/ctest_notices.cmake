# Read by ctest before it runs the tests. ctest shows a test's output only when it fails, so a
# skipped test would not say why: the test binaries write the reason of each skip to ctest's own
# output as well (support/skip_notice.cc), through the path put here in KOVRA_CTEST_OUTPUT. A
# regular file is left alone, since ctest writes it at an offset of its own.
execute_process(COMMAND sh -c "stat -L -c %F /proc/$PPID/fd/1 && echo /proc/$PPID/fd/1"
  OUTPUT_VARIABLE kovra_ctest_output ERROR_QUIET)
if(kovra_ctest_output MATCHES "^(fifo|character special file)\n([^\n]+)\n$")
  set(ENV{KOVRA_CTEST_OUTPUT} "${CMAKE_MATCH_2}")
endif()
if(NOT "$ENV{KOVRA_BIG_TESTS}" STREQUAL "1")
  message("The tests labelled big (gigabytes of disk, minutes of work) skip: set KOVRA_BIG_TESTS=1 to run them.")
endif()
