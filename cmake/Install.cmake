# Installation: the three programs with their manual pages, the images they read, the examples,
# a desktop entry with its icon, SPEC files' MIME type and AppStream metadata; and a Debian
# package (cpack -G DEB) whose dependencies are found from the programs' libraries.
include(GNUInstallDirs)
# Installing (and cpack) takes what is built and never starts a build of its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QUARVEL_MAINTAINER "Quarvel developers <quarvel-developers@quarvel.invalid>" CACHE STRING
  "The Debian package's maintainer, \"Name <address>\": a site that builds its own package names itself")

foreach(program quarvel quarvel-cli specsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
install(FILES ${quarvel_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The programs look for PREFIX/share/quarvel/images when no images/ sits beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/images/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel/images
  FILES_MATCHING PATTERN "*.gif" PATTERN "*.xbm")
# The README's examples, in the same layout under share/quarvel/examples.
install(FILES ${PROJECT_SOURCE_DIR}/examples/data/demo.spec ${PROJECT_SOURCE_DIR}/examples/data/two_peaks.xy
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel/examples/data)
install(FILES ${PROJECT_SOURCE_DIR}/examples/theories/gaussians.theory
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel/examples/theories)

# The desktop: entry, icon, the MIME type a file manager opens with it, software centres' listing.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarvel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarvel-spec.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME quarvel.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/quarvel.metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/quarvel.metainfo.xml
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quarvel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Documents: the README, the copyright and a changelog of the release, as Debian places them.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.tmp
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_BINARY_DIR}/packaging/changelog.tmp.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VENDOR "Quarvel developers")
set(CPACK_PACKAGE_CONTACT "${QUARVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plot, analyse and fit SPEC scans, from files and live from a running SPEC")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quarvel shows the scans that SPEC, the instrument-control program of
synchrotron beamlines, writes to its data files or publishes live in shared
memory: any counter plotted against any other, divided by a monitor, with
the active curve's peak, FWHM and centre of mass. It fits peaks and steps
with a constrained Levenberg-Marquardt engine, prints and exports.
quarvel-cli does the same work in batch; specsim simulates a running SPEC
for trying the live mode.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Shared libraries (Tk, Tcl, BLT's tk8.6-blt2.5 with its Tcl library, muparser, libcerf, HDF5,
# the C++ runtime) by dpkg-shlibdeps; programs the application runs by hand: Ghostscript (PDF export, PostScript
# conversion). Not "blt", a metapackage of tk8.6-blt2.5 alone that a machine with BLT may lack.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript")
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
