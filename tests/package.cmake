# make package's check: contents, dependencies, and the installed program
# unpacked into a fresh root, linked and started.
if(NOT TARGET pelmora)
  return()
endif()
add_test(NAME package.deb
  COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/check_package.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 600 SKIP_RETURN_CODE 77)
