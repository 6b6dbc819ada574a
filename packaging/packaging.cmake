# The Linux package: `make package` (cpack -G DEB in the build tree) makes a
# .deb that installs the desktop program as /usr/bin/pelmora with its desktop
# entry and icon. Its Debian dependencies come from dpkg-shlibdeps, which
# reads what the installed program actually links against.
#
# pelmora-serve is not shipped: it is the development and test host, and on a
# user's machine it would only add a second way in to the data.
if(NOT TARGET pelmora)
  message(STATUS "Packaging skipped: the desktop program is not part of this build")
  return()
endif()

include(GNUInstallDirs)
install(TARGETS pelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pelmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT program)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pelmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT program)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pelmora.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelmora")
set(CPACK_PACKAGE_CONTACT "Pelmora developers <dev@pelmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pelmora App - billing for small restaurants")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Takes orders into bills, prints receipts and kitchen order tickets on ESC/POS printers, keeps the menu, "
    "the business settings and the invoices of a small restaurant in a local database.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only what install() rules of the product name goes in, never a test tool.
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
include(CPack)
