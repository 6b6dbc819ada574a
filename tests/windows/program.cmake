# The Windows program under Wine: the window host's suite, the installer and
# the installed pelmora.exe started with a stand-in Edge. They run against the
# Windows tree (`make windows`) in one Wine prefix per test run, and are
# skipped (77) where Wine or that tree is missing. One at a time: they share
# the prefix's session, its named events and the program's one-copy mutex.
if(WIN32)
  return()  # registered by the Linux tree, which runs Wine
endif()
set(PELMORA_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows CACHE PATH "Build tree of the Windows program (make windows)")
set(PELMORA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-test-prefix)
set(windows_env "PELMORA_WINE_PREFIX=${PELMORA_WINE_PREFIX}")
set(windows_script ${CMAKE_CURRENT_LIST_DIR}/windows_test.sh)

add_test(NAME windows.prefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_prefix.sh setup)
add_test(NAME windows.prefix_cleanup COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_prefix.sh cleanup)
set_tests_properties(windows.prefix PROPERTIES FIXTURES_SETUP windows_prefix)
set_tests_properties(windows.prefix_cleanup PROPERTIES FIXTURES_CLEANUP windows_prefix)

add_test(NAME windows.winhost COMMAND ${windows_script} suite ${PELMORA_WINDOWS_DIR})
add_test(NAME windows.install COMMAND ${windows_script} install ${PELMORA_WINDOWS_DIR})
add_test(NAME windows.launcher COMMAND ${windows_script} launcher ${PELMORA_WINDOWS_DIR})
add_test(NAME windows.uninstall COMMAND ${windows_script} uninstall ${PELMORA_WINDOWS_DIR})
set_tests_properties(windows.install PROPERTIES FIXTURES_SETUP windows_installed)
set_tests_properties(windows.uninstall PROPERTIES FIXTURES_CLEANUP windows_installed DEPENDS windows.launcher)
set_tests_properties(windows.launcher PROPERTIES FIXTURES_REQUIRED "windows_prefix;windows_installed")
set_tests_properties(windows.winhost windows.install windows.uninstall PROPERTIES FIXTURES_REQUIRED windows_prefix)
set_tests_properties(windows.prefix windows.prefix_cleanup windows.winhost windows.install windows.launcher
  windows.uninstall PROPERTIES
  ENVIRONMENT "${windows_env}" SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS windows RESOURCE_LOCK pelmora_wine_session)
