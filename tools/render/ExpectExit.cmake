# Runs COMMAND (a ;-list) and fails unless it exits with EXPECTED and its error output
# contains MENTION (when given). "@C0AF@" in COMMAND stands for the bytes C0 AF (an overlong
# '/', not UTF-8), which CMake's quoted arguments cannot spell.
string(ASCII 192 175 overlong)
string(REPLACE "@C0AF@" "${overlong}" COMMAND "${COMMAND}")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL EXPECTED)
  message(FATAL_ERROR "exit ${result}, expected ${EXPECTED}:\n${errors}")
endif()
if(DEFINED MENTION AND NOT errors MATCHES "${MENTION}")
  message(FATAL_ERROR "the error output does not name '${MENTION}':\n${errors}")
endif()
