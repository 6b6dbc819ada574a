# rp.exe under Wine: command line, messages and exit statuses, and (with a
# CUPS scheduler installed) one raw job reaching a queue byte for byte.
# Skipped where Wine cannot run or no rp.exe was built.
add_test(NAME rawprint.wine
  COMMAND ${CMAKE_SOURCE_DIR}/rawprint/rawprint_test.sh ${CMAKE_BINARY_DIR}/rawprint-out/rp.exe)
set_tests_properties(rawprint.wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS rawprint)
