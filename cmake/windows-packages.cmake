# Windows packages: corvane-<version>-win64.zip / -win32.zip with every component, and
# an NSIS installer made from the project's own script (packaging/windows/
# NSIS.template.in): the programs (required) and Lockweave's development files (off by
# default) as components, an option that puts the program folder on PATH (/PATH=1), a
# Start-menu entry and an uninstaller that leaves no file and no registry key.
# The README for users of the PC (not the developers' README.md) and the licence, as
# text files with CR LF line ends, as Notepad and every Windows tool expect.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
  ${PROJECT_BINARY_DIR}/packaging/windows/README.txt @ONLY NEWLINE_STYLE WIN32)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/windows/LICENSE.txt
  @ONLY NEWLINE_STYLE WIN32)
install(FILES ${PROJECT_BINARY_DIR}/packaging/windows/README.txt
  ${PROJECT_BINARY_DIR}/packaging/windows/LICENSE.txt DESTINATION .)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/packaging/windows/LICENSE.txt)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # An x86-64 installer and uninstaller, like the programs they carry (the template's
  # Target; CPack sets CPACK_NSIS_DEFINES itself when there are components).
  set(CPACK_CORVANE_NSIS_TARGET amd64-unicode)
else()
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
  set(CPACK_CORVANE_NSIS_TARGET x86-unicode)
endif()
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiles a barcode text database into BARCODES.DAT")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Corvane)
# One key for every version, so that a new installer finds the installed one.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Corvane)
set(CPACK_NSIS_DISPLAY_NAME "Corvane ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME Corvane)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/program/window/icons/corvane.ico)
# CPack looks for NSIS.template.in in the module path first.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)

# The components, as the template names them: corvane (the programs, the README and
# the licence) and lockweave (Lockweave.dll) are always installed, lockweave_dev only
# when chosen.
set(CPACK_COMPONENTS_ALL corvane lockweave lockweave_dev)
set(CPACK_COMPONENT_CORVANE_DISPLAY_NAME "Corvane programs")
set(CPACK_COMPONENT_CORVANE_REQUIRED ON)
set(CPACK_COMPONENT_LOCKWEAVE_HIDDEN ON)
set(CPACK_COMPONENT_LOCKWEAVE_REQUIRED ON)
set(CPACK_COMPONENT_LOCKWEAVE_DEV_DISPLAY_NAME "Lockweave development files")
set(CPACK_COMPONENT_LOCKWEAVE_DEV_DISABLED ON)

set(CPACK_GENERATOR ZIP NSIS)
include(CPack)
