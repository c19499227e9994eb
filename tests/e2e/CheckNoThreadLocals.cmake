cmake_minimum_required(VERSION 3.22)
# The bundle's module keeps no thread-local storage but the one flag of the framework's VST 3
# wrapper. A host loads the module with dlopen, and the C library then gives each thread that
# touches such storage a block from malloc (on the audio thread too); the sanitizers' runtimes
# guess where those blocks begin and, guessing wrong, crash their leak check at exit.
# Run with -DMODULE=<the bundle's .so>.
set(allowed "juce::inParameterChangedCallback")

execute_process(COMMAND readelf --symbols --wide --demangle ${MODULE} OUTPUT_VARIABLE symbols
                ERROR_VARIABLE problem RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${MODULE}: ${problem}")
endif()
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

set(unexpected ${found})
list(REMOVE_ITEM unexpected ${allowed})
if(unexpected)
  list(JOIN unexpected "\n  " shown)
  message(FATAL_ERROR "the module holds thread-local storage of its own:\n  ${shown}")
endif()
message(STATUS "thread-local storage: ${found}")
