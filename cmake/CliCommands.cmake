# cmake -DPROGRAM=quarvel-cli -DOUTPUT=FILE -P CliCommands.cmake
# Writes a help2man include section "COMMANDS" holding each command's own --help, the commands
# read from the program's --help (lines "  NAME<tab>summary").
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REGEX MATCHALL "\n  [a-z][a-z-]*\t" lines "${help}")
set(text "[COMMANDS]\n")
foreach(line IN LISTS lines)
  string(STRIP "${line}" command)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
  endif()
  # Literal text for roff: backslashes escaped, no line read as a request.
  string(REPLACE "\\" "\\e" usage "${usage}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
  string(APPEND text ".SS ${command}\n.nf\n${usage}.fi\n")
endforeach()
if(NOT lines)
  message(FATAL_ERROR "no commands found in the --help of ${PROGRAM}")
endif()
file(WRITE ${OUTPUT} "${text}")
