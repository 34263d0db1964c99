# Windows packages: corvane-<version>-win64.zip / -win32.zip and an NSIS installer with a
# Start-menu entry and an uninstaller. Both hold the programs, Lockweave.dll, the README
# and the licence.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # An x86-64 installer and uninstaller, like the programs they carry.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiles a barcode text database into BARCODES.DAT")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Corvane)
set(CPACK_PACKAGE_EXECUTABLES corvane Corvane)
set(CPACK_NSIS_DISPLAY_NAME "Corvane ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME Corvane)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
if(EXISTS ${PROJECT_SOURCE_DIR}/program/window/icons/corvane.ico)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/program/window/icons/corvane.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\corvane.exe)
endif()
# One installer with everything: no component pages.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_GENERATOR ZIP NSIS)
include(CPack)
