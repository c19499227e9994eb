cmake_minimum_required(VERSION 3.22)
# The bundle's module exports the entry points of JUCE's Linux VST 3 wrapper and nothing else:
# a host that has its own JUCE, SDK or standard-library instances must never bind to ours, nor
# we to its. Run with -DMODULE=<the bundle's .so>.
set(entry_points GetPluginFactory ModuleEntry ModuleExit)

execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE listing ERROR_VARIABLE problem
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${MODULE}: ${problem}")
endif()

# Lines are "<address> <type> <name>".
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()

set(unexpected ${names})
list(REMOVE_ITEM unexpected ${entry_points})
if(unexpected)
  list(JOIN unexpected "\n  " shown)
  message(FATAL_ERROR "the module exports more than the VST 3 entry points:\n  ${shown}")
endif()
foreach(entry IN LISTS entry_points)
  if(NOT entry IN_LIST names)
    message(FATAL_ERROR "the module does not export ${entry}:\n${listing}")
  endif()
endforeach()
message(STATUS "exports: ${names}")
