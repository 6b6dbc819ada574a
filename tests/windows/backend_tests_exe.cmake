# backend_tests.exe: the backend suites, cross-built for Windows and run
# under Wine by the Linux tree (windows.backend_tests). Suites that exercise
# a Linux-only facility are not part of it:
#   files_test, print_services_test - file modes and the umask, FIFOs as
#     printer devices, signals, shell scripts as stand-in tools, and the
#     exact texts of Linux's errno;
#   resilience_test - mounting a small tmpfs, killing the host with SIGKILL;
#   serve_host_test - raw POSIX sockets and fork.
# Single cases of the other suites that need such a facility are compiled
# out with `#ifndef _WIN32` where they stand.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(WINDOWS_SUITES
  backup_test csv_test cross_data_test damaged_files_test dispatcher_test invoice_window_test menu_import_test
  bills_test platform_test records_test report_figures_test
  sealed_store_test start_up_test)
set(WINDOWS_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/backend/test_support.cpp ${CMAKE_CURRENT_SOURCE_DIR}/backend/zoned.cpp)
foreach(suite IN LISTS WINDOWS_SUITES)
  list(APPEND WINDOWS_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/backend/${suite}.cpp)
endforeach()

add_executable(backend_tests ${WINDOWS_TEST_SOURCES})
target_include_directories(backend_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/backend)
# Unoptimised test bodies, as in the Linux tree (tests/CMakeLists.txt).
target_compile_options(backend_tests PRIVATE -O0)
target_link_libraries(backend_tests PRIVATE pelmora_core gtest gtest_main PkgConfig::HTTPLIB)
# Paths as Windows sees them under Wine (drive Z: is the Linux root); the
# browser host is looked up beside backend_tests.exe.
target_compile_definitions(backend_tests PRIVATE
  PELMORA_SERVE_BIN="pelmora-serve.exe"
  PELMORA_TEST_FIXTURES="Z:${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
set_target_properties(backend_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(backend_tests pelmora-serve)

# The stand-in child programs (see child_standin.c), beside backend_tests.exe
# under each name it plays.
foreach(standin echo_args powershell rp)
  add_executable(standin_${standin} ${CMAKE_CURRENT_SOURCE_DIR}/windows/child_standin.c)
  target_link_options(standin_${standin} PRIVATE -municode)
  set_target_properties(standin_${standin} PROPERTIES OUTPUT_NAME ${standin} RUNTIME_OUTPUT_DIRECTORY
                                                      ${CMAKE_BINARY_DIR}/standins)
  add_dependencies(backend_tests standin_${standin})
endforeach()
