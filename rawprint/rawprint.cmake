# rp.exe is built with the mingw-w64 cross compiler and carried inside the
# executables. Without a cross compiler the build carries no tool, and
# WindowsPrintReceipt reports that it cannot write it.
# The Windows and sanitized trees carry the copy the main tree built (PELMORA_HOST_BUILD).
find_program(MINGW_CC x86_64-w64-mingw32-gcc)
if(PELMORA_HOST_BUILD)
  set(RAWPRINT_DIR ${PELMORA_HOST_BUILD}/rawprint-out)
else()
  set(RAWPRINT_DIR ${CMAKE_BINARY_DIR}/rawprint-out)
  file(MAKE_DIRECTORY ${RAWPRINT_DIR})
endif()
if(PELMORA_HOST_BUILD)
  set(RAWPRINT_DEPS ${RAWPRINT_DIR}/rp.exe)
elseif(MINGW_CC AND EXISTS ${CMAKE_SOURCE_DIR}/rawprint/rp.c)
  add_custom_command(
    OUTPUT ${RAWPRINT_DIR}/rp.exe
    COMMAND ${MINGW_CC} -O2 -s -static -o ${RAWPRINT_DIR}/rp.exe ${CMAKE_SOURCE_DIR}/rawprint/rp.c -lwinspool
    DEPENDS ${CMAKE_SOURCE_DIR}/rawprint/rp.c
    COMMENT "Cross-building rp.exe")
  set(RAWPRINT_DEPS ${RAWPRINT_DIR}/rp.exe)
else()
  set(RAWPRINT_DEPS "")
endif()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.S ${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.cpp
  COMMAND ${CMAKE_COMMAND} -DDIR=${RAWPRINT_DIR} -DOUT_S=${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.S
          -DOUT_CPP=${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.cpp -DNAME=rawprint -DFORMAT=${PELMORA_OBJECT_FORMAT}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${RAWPRINT_DEPS} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding the raw-print tool")
set(RAWPRINT_EMBED_SOURCES
  ${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.S
  ${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.cpp)
if(RAWPRINT_DEPS)
  set_source_files_properties(${CMAKE_BINARY_DIR}/rawprint-embed/embedded_rawprint.S
    PROPERTIES OBJECT_DEPENDS ${RAWPRINT_DIR}/rp.exe)
endif()
