# Built in the Windows tree for the tests of tests/windows/windows.cmake:
# stand-ins for the programs the Windows program starts and Wine lacks, and
# the window host's own suite, all in one folder (the suite starts the
# stand-in Edge beside it). Not the folder of backend_tests.exe's stand-in
# children: both have a powershell.exe, answering to different variables,
# and one would overwrite the other.
set(PELMORA_STANDINS_DIR ${CMAKE_BINARY_DIR}/program-standins)
foreach(standin msedge powershell)
  add_executable(standin-${standin} ${CMAKE_SOURCE_DIR}/tests/windows/standins/${standin}.cpp)
  set_target_properties(standin-${standin} PROPERTIES
    OUTPUT_NAME ${standin} RUNTIME_OUTPUT_DIRECTORY ${PELMORA_STANDINS_DIR})
  target_link_options(standin-${standin} PRIVATE -municode)
endforeach()
target_link_libraries(standin-msedge PRIVATE ws2_32)
target_link_libraries(standin-powershell PRIVATE winspool)

# GoogleTest from Debian's sources, the same library as backend_tests.exe's
# (tests/windows/backend_tests_exe.cmake): compiled once for both.
if(NOT TARGET gtest)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
add_executable(winhost_tests ${CMAKE_SOURCE_DIR}/tests/windows/winhost_test.cpp)
set_target_properties(winhost_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PELMORA_STANDINS_DIR})
target_link_libraries(winhost_tests PRIVATE pelmora_winhost gtest gtest_main)
add_dependencies(winhost_tests standin-msedge)
