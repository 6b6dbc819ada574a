# What the Windows tree uses in place of Debian's libraries: the SQLite
# amalgamation and cpp-httplib's single header from the pinned, checksummed
# sources of scripts/windows-sources.sh, nlohmann-json's headers from Debian
# (they are the same for every system), and CNG from Windows itself.
set(PELMORA_HOST_BUILD "" CACHE PATH "The Linux build tree whose page and rp.exe this tree embeds")
if(NOT PELMORA_HOST_BUILD OR NOT EXISTS ${PELMORA_HOST_BUILD}/page/dist.stamp)
  message(FATAL_ERROR "PELMORA_HOST_BUILD must name a built Linux tree (it has the page and rp.exe); use `make windows`")
endif()

set(PELMORA_WINDOWS_SOURCES "$ENV{HOME}/.cache/pelmora/windows-sources" CACHE PATH
    "Where scripts/windows-sources.sh keeps SQLite and cpp-httplib")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-sources.sh ${PELMORA_WINDOWS_SOURCES}
                RESULT_VARIABLE sources_rc OUTPUT_QUIET)
if(NOT sources_rc EQUAL 0)
  message(FATAL_ERROR "scripts/windows-sources.sh failed")
endif()
file(GLOB SQLITE_DIR ${PELMORA_WINDOWS_SOURCES}/sqlite-*)
file(GLOB HTTPLIB_DIR ${PELMORA_WINDOWS_SOURCES}/httplib-*)
list(GET SQLITE_DIR 0 SQLITE_DIR)
list(GET HTTPLIB_DIR 0 HTTPLIB_DIR)

# Windows 10 and later; the UTF-16 "W" functions everywhere.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)

# SQLite with its default settings, as every other SQLite writes the file.
add_library(pelmora_sqlite3 STATIC ${SQLITE_DIR}/sqlite3.c)
target_include_directories(pelmora_sqlite3 SYSTEM PUBLIC ${SQLITE_DIR})
# No debug information for it: a third of its compile time, and never stepped into.
target_compile_options(pelmora_sqlite3 PRIVATE -w -g0)

# Header-only libraries whose Debian headers sit in /usr/include: only their
# own folders are put on the include path, never /usr/include itself.
set(PELMORA_HEADERS ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${PELMORA_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${PELMORA_HEADERS}/nlohmann SYMBOLIC)
add_library(pelmora_json INTERFACE)
target_include_directories(pelmora_json SYSTEM INTERFACE ${PELMORA_HEADERS})

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${HTTPLIB_DIR})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)
