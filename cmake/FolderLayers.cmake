# The folders of src/ in their order, lowest first: a file may include headers of its own folder
# and of folders below it (and of libs/), never of a folder above it or beside it on the same
# level. Folders on one line (comma-separated) are beside each other and know nothing of each other.
#
# Run as a script (cmake -DQUARVEL_SOURCE_DIR=... -P cmake/FolderLayers.cmake) it fails with
# every upward include named; configure runs it too, so the build says so at once.
set(QUARVEL_FOLDER_LAYERS
  "base"
  "process,events"
  "tk"
  "widgets"
  "analysis"
  "graph,sources"
  "print"
  "fit"
  "app")

function(quarvel_check_folder_layers source_dir)
  set(level 0)
  foreach(layer IN LISTS QUARVEL_FOLDER_LAYERS)
    string(REPLACE "," ";" members "${layer}")
    foreach(folder IN LISTS members)
      set(level_${folder} ${level})
    endforeach()
    math(EXPR level "${level} + 1")
  endforeach()

  set(problems "")
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${source_dir}/src ${source_dir}/src/*)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${source_dir}/src/${folder})
      continue()
    endif()
    if(NOT DEFINED level_${folder})
      list(APPEND problems "src/${folder} has no place in QUARVEL_FOLDER_LAYERS (cmake/FolderLayers.cmake)")
      continue()
    endif()
    file(GLOB_RECURSE files ${source_dir}/src/${folder}/*.cpp ${source_dir}/src/${folder}/*.hpp)
    foreach(path IN LISTS files)
      file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" used "${line}")
        if(used STREQUAL folder OR NOT IS_DIRECTORY ${source_dir}/src/${used})
          continue()
        endif()
        if(NOT DEFINED level_${used} OR NOT level_${used} LESS level_${folder})
          file(RELATIVE_PATH shown ${source_dir} ${path})
          string(STRIP "${line}" line)
          list(APPEND problems "${shown}: ${line} (src/${folder} may use only the folders below it)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes against the folder order:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quarvel_check_folder_layers(${QUARVEL_SOURCE_DIR})
endif()
