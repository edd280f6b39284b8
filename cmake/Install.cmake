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
# Shared libraries (Tk, Tcl, BLT, muparser, libcerf, HDF5, the C++ runtime) by dpkg-shlibdeps,
# libcerf named as well since the Voigt theories cannot do without it; programs the
# application runs by hand: Ghostscript (PDF export, PostScript conversion).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "blt, ghostscript, libcerf1")
# ---- Python package (begin): the module `quarvel` and the Debian package python3-quarvel ----
# The package goes where Debian's Python finds it, PREFIX/lib/python3/dist-packages/quarvel,
# as the install component "python"; cpack then makes one Debian package per component: quarvel
# (everything else, the component "Unspecified") and python3-quarvel. The extension is built
# for Debian's python3 of this release (its ABI tag is in the file name), hence the bounds.
if(TARGET quarvel_python)
  set(quarvel_python_dest lib/python3/dist-packages/quarvel)
  install(TARGETS quarvel_python LIBRARY DESTINATION ${quarvel_python_dest} COMPONENT python)
  foreach(f IN LISTS QUARVEL_PYTHON_FILES)
    install(FILES ${PROJECT_SOURCE_DIR}/python/quarvel/${f} DESTINATION ${quarvel_python_dest} COMPONENT python)
  endforeach()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified python)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME quarvel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quarvel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${QUARVEL_PYTHON_SERIES}~), python3 (<< ${QUARVEL_PYTHON_NEXT}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python module of Quarvel: SPEC data files, statistics, peak fits and SPEC shared memory as NumPy arrays")
endif()
# ---- Python package (end) ----

include(CPack)
