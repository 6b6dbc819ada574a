# Desktop host suites: the site and bridge texts (no display), GTK dialogs and
# the WebKit window with a fixture page, and the smoke test of the real
# product. The last two run on a private Xvfb and are skipped (77) where no X
# server can start.
if(NOT TARGET pelmora)
  return()
endif()

set(DESKTOP_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB DESKTOP_TEST_SOURCES CONFIGURE_DEPENDS ${DESKTOP_TEST_DIR}/*_test.cpp)
add_executable(desktop_tests ${DESKTOP_TEST_SOURCES} ${DESKTOP_TEST_DIR}/desktop_test_main.cpp)
target_include_directories(desktop_tests PRIVATE ${DESKTOP_TEST_DIR})
target_link_libraries(desktop_tests PRIVATE pelmora_desktop GTest::gtest)
# The desktop sources' precompiled headers (cmake/backend.cmake): the same flags.
target_precompile_headers(desktop_tests REUSE_FROM pelmora_gtk)

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(x11_window ${DESKTOP_TEST_DIR}/x11_window.c)
target_link_libraries(x11_window PRIVATE PkgConfig::X11)

add_test(NAME desktop.site COMMAND desktop_tests --gtest_filter=DesktopSite*:DesktopDialogFilters*)
add_test(NAME desktop.window
  COMMAND ${PELMORA_SCRATCH} ${PELMORA_SCRATCH_DIR}/desktop.window
          ${DESKTOP_TEST_DIR}/with_xvfb.sh $<TARGET_FILE:desktop_tests> --gtest_filter=GtkDialogsTest*:WebHostTest*)
add_test(NAME desktop.smoke
  COMMAND ${PELMORA_SCRATCH} ${PELMORA_SCRATCH_DIR}/desktop.smoke
          ${DESKTOP_TEST_DIR}/with_xvfb.sh ${DESKTOP_TEST_DIR}/smoke.sh
          $<TARGET_FILE:pelmora> $<TARGET_FILE:x11_window> ${CMAKE_CURRENT_BINARY_DIR}/desktop-smoke)
# `rerun`: a failure gets a second run (scripts/run-tests.sh).
set_tests_properties(desktop.site PROPERTIES LABELS "desktop;rerun")
set_tests_properties(desktop.window desktop.smoke PROPERTIES
  LABELS "desktop;rerun" SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "TZ=Asia/Kolkata")
