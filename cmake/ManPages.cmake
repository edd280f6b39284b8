# Manual pages of the three programs, made by help2man from their own --help, so that text stays
# the one source; quarvel-cli's page also carries each command's own --help (CliCommands.cmake),
# and each page the sections of packaging/man/PROGRAM.h2m (files, examples). Dated by the release,
# not the build, and compressed as Debian wants them. Result: quarvel_manpages, the list of
# BUILD/man/PROGRAM.1.gz files (empty without help2man, which scripts/packages.txt brings).
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
set(quarvel_manpages)
if(NOT HELP2MAN OR NOT GZIP)
  message(WARNING "help2man or gzip not found: no manual pages")
  return()
endif()
set(man_dir ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_dir})
set(man_name_quarvel "plot, analyse and fit the scans of SPEC data files and of a running SPEC")
set(man_name_quarvel-cli "batch access to SPEC data files, fits and shared memory")
set(man_name_specsim "simulate a running SPEC version in shared memory")
foreach(program quarvel quarvel-cli specsim)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${man_dir}/${program}.1)
  set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
  set(commands)
  set(extra_include)
  if(program STREQUAL "quarvel-cli")
    set(commands COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOUTPUT=${page}.commands.h2m
      -P ${PROJECT_SOURCE_DIR}/cmake/CliCommands.cmake)
    set(extra_include --include=${page}.commands.h2m)
  endif()
  add_custom_command(OUTPUT ${page}.gz
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUARVEL_RELEASE_EPOCH}
      ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION} "--name=${man_name_${program}}"
      --include=${include} ${extra_include} --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${program} ${include} ${PROJECT_SOURCE_DIR}/cmake/CliCommands.cmake
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND quarvel_manpages ${page}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${quarvel_manpages})
