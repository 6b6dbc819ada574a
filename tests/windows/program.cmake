# The Windows program under Wine: the window host's suite, the installer and
# the installed pelmora.exe started with a stand-in Edge. They run against the
# Windows tree (`make windows`) in the run's Wine prefix (windows.prefix of
# windows.cmake), and are skipped (77) where Wine or that tree is missing. One
# at a time: they share the prefix's session, its named events and the
# program's one-copy mutex.
if(WIN32)
  return()  # registered by the Linux tree, which runs Wine
endif()
set(windows_script ${CMAKE_CURRENT_LIST_DIR}/windows_test.sh)

add_test(NAME windows.winhost COMMAND ${windows_script} suite ${PELMORA_WINDOWS_DIR})
add_test(NAME windows.install COMMAND ${windows_script} install ${PELMORA_WINDOWS_DIR})
add_test(NAME windows.launcher COMMAND ${windows_script} launcher ${PELMORA_WINDOWS_DIR})
add_test(NAME windows.uninstall COMMAND ${windows_script} uninstall ${PELMORA_WINDOWS_DIR})
set_tests_properties(windows.install PROPERTIES FIXTURES_SETUP windows_installed)
set_tests_properties(windows.uninstall PROPERTIES FIXTURES_CLEANUP windows_installed DEPENDS windows.launcher)
set_tests_properties(windows.launcher PROPERTIES FIXTURES_REQUIRED "windows_prefix;windows_installed")
set_tests_properties(windows.winhost windows.install windows.uninstall PROPERTIES FIXTURES_REQUIRED windows_prefix)
# `rerun`: a failure of a suite that starts the program gets a second run
# (scripts/run-tests.sh); the backend suites under Wine get none.
set_tests_properties(windows.winhost windows.install windows.launcher windows.uninstall PROPERTIES
  ENVIRONMENT "PELMORA_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-prefix" SKIP_RETURN_CODE 77 TIMEOUT 900
  LABELS "windows;rerun"
  RESOURCE_LOCK pelmora_wine_session)

# The end-to-end suites against pelmora-serve.exe under Wine, with the Windows
# print path (tests/windows/e2e_wine.sh): the same spec files, harness and
# scratch folders as e2e.*, in the run's prefix.
foreach(name shell settings billing report keyboard)
  add_test(NAME windows.e2e.${name}
    COMMAND ${PELMORA_SCRATCH} ${PELMORA_SCRATCH_DIR}/windows.e2e.${name}
            ${CMAKE_CURRENT_LIST_DIR}/e2e_wine.sh ${PELMORA_WINDOWS_DIR}
            ${NPX} playwright test --config ${CMAKE_SOURCE_DIR}/tests/e2e/playwright.config.js
            ${CMAKE_SOURCE_DIR}/tests/e2e/${name}.spec.js
    WORKING_DIRECTORY ${PAGE_DIR})
  set_tests_properties(windows.e2e.${name} PROPERTIES
    ENVIRONMENT "PELMORA_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-prefix;TZ=Asia/Kolkata;NODE_PATH=${PAGE_DIR}/node_modules;PELMORA_E2E_OUTPUT=${CMAKE_BINARY_DIR}/e2e-results/windows.${name};PELMORA_E2E_WORKERS=1"
    FIXTURES_REQUIRED windows_prefix SKIP_RETURN_CODE 77 TIMEOUT 1500 LABELS "windows;e2e;rerun"
    # The longest chain of the run (they queue on the Wine session one by one):
    # started first, beside the other end-to-end suites (see tests/page.cmake).
    PROCESSORS 1 COST 1000 RESOURCE_LOCK pelmora_wine_session)
endforeach()
