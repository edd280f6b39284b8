# Installation: the three programs, the images they read, a desktop entry with its icon; and a
# Debian package (cpack -G DEB) whose dependencies are found from the programs' libraries.
include(GNUInstallDirs)
# Installing (and cpack) takes what is built and never starts a build of its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
foreach(program quarvel quarvel-cli specsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The programs look for PREFIX/share/quarvel/images when no images/ sits beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/images/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel/images
  FILES_MATCHING PATTERN "*.gif" PATTERN "*.xbm")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarvel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VENDOR "Quarvel developers")
set(CPACK_PACKAGE_CONTACT "Quarvel developers <quarvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plot, analyse and fit SPEC scans, from files and live from a running SPEC")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Shared libraries (Tk, Tcl, BLT, muparser, HDF5, the C++ runtime) by dpkg-shlibdeps; programs the
# application runs by hand: Ghostscript (PDF export, PostScript conversion).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "blt, ghostscript")
include(CPack)
