# What the checks of the bundle's module share; each is run with -DMODULE=<the bundle's .so>.

# Sets `out` to what the command (the remaining arguments) prints for the module; the check
# fails when the command cannot read it.
function(read_module out)
  execute_process(COMMAND ${ARGN} ${MODULE} OUTPUT_VARIABLE listing ERROR_VARIABLE problem
                  RESULT_VARIABLE failed)
  if(failed)
    list(GET ARGN 0 tool)
    message(FATAL_ERROR "${tool} could not read ${MODULE}: ${problem}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# The check fails with `complaint` when the list named `found` holds a name that the list named
# `allowed` does not, and shows those names.
function(require_only_allowed found_ allowed_ complaint)
  set(unexpected ${${found_}})
  list(REMOVE_ITEM unexpected ${${allowed_}})
  if(unexpected)
    list(JOIN unexpected "\n  " shown)
    message(FATAL_ERROR "${complaint}:\n  ${shown}")
  endif()
endfunction()
