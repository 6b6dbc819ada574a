# The Windows program and its installer, in the Windows tree (`make windows`):
# pelmora.exe (the window host: Edge in app mode over the loopback bridge),
# pelmora-setup.exe (NSIS), and for the tests the stand-ins for Edge and
# PowerShell and the window host's own suite.

# ---- the window host ---------------------------------------------------------------------
set(PELMORA_WINHOST_DIR ${CMAKE_SOURCE_DIR}/backend/platform/windows)
add_library(pelmora_winhost STATIC
  ${PELMORA_WINHOST_DIR}/under_wine.cpp
  ${PELMORA_WINHOST_DIR}/edge_locator.cpp
  ${PELMORA_WINHOST_DIR}/edge_launcher.cpp
  ${PELMORA_WINHOST_DIR}/single_instance.cpp
  ${PELMORA_WINHOST_DIR}/win_dialogs.cpp)
target_link_libraries(pelmora_winhost PUBLIC pelmora_platform comdlg32 ole32 user32 shell32)
pelmora_reuse_pch(pelmora_winhost)

# The icon, made from the program's picture at build time.
find_program(PELMORA_CONVERT convert REQUIRED)
set(PELMORA_ICO ${CMAKE_BINARY_DIR}/packaging/pelmora.ico)
add_custom_command(
  OUTPUT ${PELMORA_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${PELMORA_CONVERT} ${CMAKE_SOURCE_DIR}/packaging/pelmora.png -define icon:auto-resize=256,64,48,32,24,16
          ${PELMORA_ICO}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/pelmora.png
  COMMENT "Making pelmora.ico")
set(PELMORA_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/pelmora.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelmora.rc.in ${CMAKE_BINARY_DIR}/packaging/pelmora.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/packaging/pelmora.rc PROPERTIES
  OBJECT_DEPENDS "${PELMORA_ICO};${PELMORA_MANIFEST}")

# GUI subsystem: no console window. wWinMain takes the command line as UTF-16.
# Shipped without debugging information (-s): a quarter of the size.
add_executable(pelmora WIN32 ${CMAKE_SOURCE_DIR}/backend/hosts/main_windows.cpp
                             ${CMAKE_BINARY_DIR}/packaging/pelmora.rc)
target_link_options(pelmora PRIVATE -municode -s)
target_link_libraries(pelmora PRIVATE pelmora_winhost pelmora_http_bridge)
pelmora_reuse_pch(pelmora)

# ---- the installer -------------------------------------------------------------------------
find_program(PELMORA_MAKENSIS makensis REQUIRED)
set(PELMORA_SETUP ${CMAKE_BINARY_DIR}/pelmora-setup.exe)
add_custom_command(
  OUTPUT ${PELMORA_SETUP}
  COMMAND ${PELMORA_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPELMORA_EXE=$<TARGET_FILE:pelmora>
          -DPELMORA_ICO=${PELMORA_ICO} -DOUTFILE=${PELMORA_SETUP} ${CMAKE_CURRENT_LIST_DIR}/pelmora.nsi
  DEPENDS pelmora ${PELMORA_ICO} ${CMAKE_CURRENT_LIST_DIR}/pelmora.nsi
  COMMENT "Making pelmora-setup.exe")
add_custom_target(pelmora-setup ALL DEPENDS ${PELMORA_SETUP})

# ---- for the tests ---------------------------------------------------------------------------
include(${CMAKE_SOURCE_DIR}/tests/windows/windows_targets.cmake)
