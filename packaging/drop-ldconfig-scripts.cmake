# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS, with the
# packages in CPACK_PACKAGE_FILES).
#
# CPack's DEB generator gives a package with a shared library under /usr/lib a postinst
# and a postrm that run ldconfig, and has no setting to leave them out. A package with
# a postrm stays known to dpkg after `apt-get remove` (state rc, "config-files") until
# it is purged, though it has no configuration. liblockweave1 activates dpkg's ldconfig
# trigger instead (control/liblockweave1/triggers), so the two scripts are taken out of
# it here and the package is built again from the same files.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES "^liblockweave1_.*\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "${name}: the ldconfig trigger in place of CPack's postinst and postrm")
endforeach()
