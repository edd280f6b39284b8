# Third-party libraries, all from Debian packages (scripts/packages.txt).
find_package(Threads REQUIRED)

if(NOT QUARVEL_FUZZ)
  find_package(TCL REQUIRED)
  find_path(BLT_INCLUDE_DIR blt.h REQUIRED)
  find_library(BLT_LIBRARY NAMES BLT REQUIRED PATHS /usr/lib)
  # Tcl/Tk/BLT headers trip our warnings (old-style casts): include them as SYSTEM.
  add_library(quarvel_tcltk INTERFACE)
  target_include_directories(quarvel_tcltk SYSTEM INTERFACE
    ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH} ${BLT_INCLUDE_DIR})
  target_link_libraries(quarvel_tcltk INTERFACE ${BLT_LIBRARY} ${TK_LIBRARY} ${TCL_LIBRARY})

  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(QUARVEL_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()

find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)
