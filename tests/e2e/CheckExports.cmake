cmake_minimum_required(VERSION 3.22)
# The bundle's module exports the entry points of JUCE's Linux VST 3 wrapper and nothing else:
# a host that has its own JUCE, SDK or standard-library instances must never bind to ours, nor
# we to its. Run with -DMODULE=<the bundle's .so>.
include(${CMAKE_CURRENT_LIST_DIR}/ModuleChecks.cmake)
set(entry_points GetPluginFactory ModuleEntry ModuleExit)

read_module(listing nm -D --defined-only)

# Lines are "<address> <type> <name>".
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()

require_only_allowed(names entry_points "the module exports more than the VST 3 entry points")
foreach(entry IN LISTS entry_points)
  if(NOT entry IN_LIST names)
    message(FATAL_ERROR "the module does not export ${entry}:\n${listing}")
  endif()
endforeach()
message(STATUS "exports: ${names}")
