# Runs COMMAND (a ;-list) and fails unless it exits with EXPECTED and its error output
# contains MENTION (when given).
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL EXPECTED)
  message(FATAL_ERROR "exit ${result}, expected ${EXPECTED}:\n${errors}")
endif()
if(DEFINED MENTION AND NOT errors MATCHES "${MENTION}")
  message(FATAL_ERROR "the error output does not name '${MENTION}':\n${errors}")
endif()
