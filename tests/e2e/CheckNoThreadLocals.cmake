cmake_minimum_required(VERSION 3.22)
# The bundle's module keeps no thread-local storage but the one flag of the framework's VST 3
# wrapper. A host loads the module with dlopen, and the C library then gives each thread that
# touches such storage a block from malloc (on the audio thread too); the sanitizers' runtimes
# guess where those blocks begin and, guessing wrong, crash their leak check at exit.
# Run with -DMODULE=<the bundle's .so>.
include(${CMAKE_CURRENT_LIST_DIR}/ModuleChecks.cmake)
set(allowed "juce::inParameterChangedCallback")

read_module(symbols readelf --symbols --wide --demangle)
if(NOT symbols MATCHES "Symbol table '\\.symtab'")
  message(FATAL_ERROR "${MODULE} has no symbol table to check")
endif()

# Lines are "<num>: <value> <size> <type> <bind> <visibility> <section> <name>"; variables the
# module only uses (libstdc++'s) have the section UND.
string(REGEX MATCHALL "[^\n]* TLS [^\n]*" lines "${symbols}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES " UND ")
    continue()
  endif()
  string(REGEX REPLACE "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +TLS +[A-Z]+ +[A-Z]+ +[0-9]+ +" "" name "${line}")
  list(APPEND found "${name}")
endforeach()
list(REMOVE_DUPLICATES found)

require_only_allowed(found allowed "the module holds thread-local storage of its own")
message(STATUS "thread-local storage: ${found}")
