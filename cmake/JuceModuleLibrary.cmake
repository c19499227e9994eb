# Builds JUCE modules into a static library without compiling the modules they depend on.
#
# JUCE's module targets are interface libraries that carry their dependencies' sources, so
# linking juce::juce_gui_basics would compile juce_core once more into any library that
# holds it. orbelline_add_juce_library takes only the named modules' own sources and
# requirements; the modules below them come from the libraries named in DEPENDS (linked
# PUBLIC). Every JUCE source thus lives in exactly one library of a tree, and a binary may
# link any stack of them without duplicate symbols.
#
#   orbelline_add_juce_library(<name> MODULES <juce modules...> DEPENDS <libraries...>
#                              [DEFINITIONS <public definitions...>])
#
# Everything is PUBLIC (no module target is linked), so users compile with the same JUCE
# configuration as the library.
function(orbelline_add_juce_library name)
  cmake_parse_arguments(ARG "" "" "MODULES;DEPENDS;DEFINITIONS" ${ARGN})

  get_property(module_names GLOBAL PROPERTY _juce_module_names)
  add_library(${name} STATIC)
  foreach(module IN LISTS ARG_MODULES)
    if(NOT TARGET ${module})
      message(FATAL_ERROR "${module} is not a JUCE module target")
    endif()
    get_target_property(sources ${module} INTERFACE_SOURCES)
    get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
    target_sources(${name} PRIVATE ${sources})
    if(definitions)
      target_compile_definitions(${name} PUBLIC ${definitions})
    endif()
    if(includes)
      target_include_directories(${name} PUBLIC ${includes})
    endif()
    # Keep system libraries, pkg-config targets and header-only helpers; drop the modules.
    foreach(library IN LISTS libraries)
      string(REGEX REPLACE "^juce::" "" bare "${library}")
      if(NOT bare IN_LIST module_names)
        target_link_libraries(${name} PUBLIC ${library})
      endif()
    endforeach()
  endforeach()

  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
  endif()
  set_target_properties(${name} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
endfunction()
