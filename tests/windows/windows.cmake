# The Windows build's suites, run under Wine from this (Linux) tree's ctest.
# `make windows` builds the Windows tree at PELMORA_WINDOWS_DIR; without it,
# or without Wine, these tests are skipped (77). One Wine prefix is made fresh
# per test run (windows.prefix) and shared by the rest of the run.
set(PELMORA_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows CACHE PATH "The Windows build tree (make windows)")
set(_wine ${CMAKE_CURRENT_LIST_DIR}/wine.sh)
set(_prefix ${CMAKE_BINARY_DIR}/wine-prefix)

add_test(NAME windows.prefix COMMAND ${_wine} prefix ${_prefix})
set_tests_properties(windows.prefix PROPERTIES
  FIXTURES_SETUP windows_prefix SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS windows)

# Every suite of backend_tests.exe (tests/windows/backend_tests_exe.cmake
# lists the suites left out and why), in India's zone as the Linux run. It
# has a prefix of its own, so its many small file operations never queue
# behind the program's tests in one Wine server.
set(_backend_prefix ${CMAKE_BINARY_DIR}/wine-prefix-backend)
add_test(NAME windows.prefix.backend COMMAND ${_wine} prefix ${_backend_prefix})
set_tests_properties(windows.prefix.backend PROPERTIES
  FIXTURES_SETUP windows_prefix_backend SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS windows)
add_test(NAME windows.backend_tests
  COMMAND ${_wine} run ${_backend_prefix} ${PELMORA_WINDOWS_DIR}/backend_tests.exe)
set_tests_properties(windows.backend_tests PROPERTIES
  FIXTURES_REQUIRED windows_prefix_backend SKIP_RETURN_CODE 77 TIMEOUT 1500 LABELS "windows;backend"
  ENVIRONMENT "TZ=Asia/Kolkata"
  # Two minutes under Wine: started early rather than left for the end of the run.
  COST 500)

# Data written by one build is opened by the other, both ways: a sealed
# settings file and a db.sqlite.
add_test(NAME windows.cross_data
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/cross_data.sh ${_prefix} $<TARGET_FILE:backend_tests>
          ${PELMORA_WINDOWS_DIR}/backend_tests.exe ${CMAKE_BINARY_DIR}/cross-data)
set_tests_properties(windows.cross_data PROPERTIES
  FIXTURES_REQUIRED windows_prefix SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS windows
  ENVIRONMENT "TZ=Asia/Kolkata")
