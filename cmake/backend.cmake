# The backend's libraries: one a folder of backend/, each linked only to the
# libraries below it that it uses, in layers
#
#   base -> platform -> services -> app -> hosts
#
# and among the services records, settings, files and printing stand on base
# and platform alone; reports on records; csvio on records and files; backup
# on records and settings. Every library has an include root of its own
# (build/include/<library>/<folder>, a link to its folder), and a library
# sees the headers of itself and of what it links to only: an include that
# runs back up a layer ("base/" including "platform/...") fails to build.
# Every .cpp of a folder belongs to its library.
set(PELMORA_BACKEND ${CMAKE_SOURCE_DIR}/backend)
include(${CMAKE_CURRENT_LIST_DIR}/precompiled.cmake)
set(PELMORA_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# pelmora_library(NAME FOLDER SOURCES... [USES libraries...]): the library
# NAME of backend/FOLDER, seeing the headers of FOLDER and of USES.
function(pelmora_library name folder)
  cmake_parse_arguments(L "" "" "SOURCES;USES" ${ARGN})
  set(root ${PELMORA_INCLUDE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PELMORA_BACKEND}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_USES})
  if(name STREQUAL pelmora_base)
    target_precompile_headers(${name} PRIVATE ${PELMORA_PCH_BACKEND})
    pelmora_pch_only_where_json(${name})
  else()
    pelmora_reuse_pch(${name})
  endif()
endfunction()

# ---- base: what everything stands on; nothing of ours below it --------------------------
# It carries the embedded files: the page and the raw-print tool.
file(GLOB BASE_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/base/*.cpp)
set(PELMORA_EMBEDDED_SOURCES
  ${CMAKE_BINARY_DIR}/page/embedded_page.S ${CMAKE_BINARY_DIR}/page/embedded_page.cpp ${RAWPRINT_EMBED_SOURCES})
pelmora_library(pelmora_base base SOURCES ${BASE_SOURCES} ${PELMORA_EMBEDDED_SOURCES})
set_source_files_properties(${PELMORA_EMBEDDED_SOURCES} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
if(WIN32)
  target_link_libraries(pelmora_base PUBLIC pelmora_json)
else()
  target_link_libraries(pelmora_base PUBLIC nlohmann_json::nlohmann_json)
endif()

# ---- platform: what differs by system, behind the headers of backend/platform/ ----------
# Implemented in platform/posix/ or in the listed files of platform/windows/
# (the rest of that folder is the Windows window host's, pelmora_winhost of
# packaging/windows/windows.cmake); platform/linux/ is the desktop host's GTK
# part (pelmora_gtk below).
file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/platform/*.cpp
     ${PELMORA_BACKEND}/platform/scripted/*.cpp)
if(WIN32)
  foreach(part crypto files process printer_io system text)
    list(APPEND PLATFORM_SOURCES ${PELMORA_BACKEND}/platform/windows/${part}.cpp)
  endforeach()
else()
  file(GLOB POSIX_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/platform/posix/*.cpp)
  list(APPEND PLATFORM_SOURCES ${POSIX_SOURCES})
endif()
pelmora_library(pelmora_platform platform SOURCES ${PLATFORM_SOURCES} USES pelmora_base Threads::Threads)
if(WIN32)
  target_link_libraries(pelmora_platform PUBLIC bcrypt ws2_32)
else()
  target_link_libraries(pelmora_platform PUBLIC OpenSSL::Crypto)
endif()
if(WIN32)
  set(PELMORA_SQLITE pelmora_sqlite3)
else()
  set(PELMORA_SQLITE SQLite::SQLite3)
endif()

# ---- the services -------------------------------------------------------------------------
# pelmora_service(FOLDER [USES libraries...]): pelmora_FOLDER over base and platform.
function(pelmora_service folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PELMORA_BACKEND}/${folder}/*.cpp)
  pelmora_library(pelmora_${folder} ${folder} SOURCES ${sources} USES pelmora_base pelmora_platform ${ARGN})
endfunction()
pelmora_service(records ${PELMORA_SQLITE})
pelmora_service(settings)
target_compile_definitions(pelmora_settings PRIVATE PELMORA_DEFAULT_SEAL_KEY="${PELMORA_SEAL_KEY}")
pelmora_service(files)
pelmora_service(printing pelmora_settings)
pelmora_service(reports pelmora_records)
pelmora_service(csvio pelmora_records pelmora_files)
pelmora_service(backup pelmora_records pelmora_settings ${PELMORA_SQLITE})

# ---- app: the composition root over every service ------------------------------------------
file(GLOB APP_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/app/*.cpp)
pelmora_library(pelmora_app app SOURCES ${APP_SOURCES}
  USES pelmora_base pelmora_platform pelmora_records pelmora_settings pelmora_files pelmora_printing
       pelmora_reports pelmora_csvio pelmora_backup)

# ---- hosts: what the executables share over the application --------------------------------
# The loopback bridge (http_bridge: the page and the dispatcher over HTTP on
# 127.0.0.1, for any host whose window is a browser) is a library of its own,
# so that only the hosts that serve it link cpp-httplib. The executables'
# own main_*.cpp and the window hosts (hosts/linux/ below, the Windows one in
# packaging/windows/windows.cmake) are apart.
file(GLOB HOSTS_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/hosts/*.cpp)
list(FILTER HOSTS_SOURCES EXCLUDE REGEX "/(main_[^/]*|http_bridge)\\.cpp$")
pelmora_library(pelmora_hosts hosts SOURCES ${HOSTS_SOURCES} USES pelmora_app)

if(NOT WIN32)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
add_library(pelmora_http_bridge STATIC ${PELMORA_BACKEND}/hosts/http_bridge.cpp)
target_link_libraries(pelmora_http_bridge PUBLIC pelmora_hosts PRIVATE PkgConfig::HTTPLIB)
add_executable(pelmora-serve ${PELMORA_BACKEND}/hosts/main_serve.cpp)
target_link_libraries(pelmora-serve PRIVATE pelmora_http_bridge)
pelmora_reuse_pch(pelmora_http_bridge pelmora-serve)

# ---- the desktop host: GTK 3 window, WebKitGTK 4.1 web view, GTK dialogs ---------------------
if(NOT WIN32 AND PELMORA_DESKTOP)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  # The system's part: GTK's dialogs and main loop, in platform/linux/.
  file(GLOB GTK_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/platform/linux/*.cpp)
  add_library(pelmora_gtk STATIC ${GTK_SOURCES})
  target_link_libraries(pelmora_gtk PUBLIC pelmora_platform PkgConfig::WEBKIT)
  # The window host, in hosts/linux/.
  file(GLOB DESKTOP_SOURCES CONFIGURE_DEPENDS ${PELMORA_BACKEND}/hosts/linux/*.cpp)
  add_library(pelmora_desktop STATIC ${DESKTOP_SOURCES})
  target_link_libraries(pelmora_desktop PUBLIC pelmora_hosts pelmora_gtk)

  add_executable(pelmora ${PELMORA_BACKEND}/hosts/main_desktop.cpp)
  target_link_libraries(pelmora PRIVATE pelmora_desktop)
  # `make run` starts $(BUILD)/pelmora.
  set_target_properties(pelmora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # GTK's flags define _REENTRANT, which the backend's precompiled headers
  # must match: the desktop's sources share one of their own, with GTK in it.
  target_precompile_headers(pelmora_gtk PRIVATE <gtk/gtk.h> ${PELMORA_PCH_BACKEND})
  foreach(target pelmora_desktop pelmora)
    target_precompile_headers(${target} REUSE_FROM pelmora_gtk)
  endforeach()
endif()
