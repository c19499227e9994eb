# JUCE's plug-in hosting for the programs that load the built bundle: the end-to-end tests and
# orbelline-host. juce_audio_processors with VST 3 hosting, on the same GUI layer and core as
# everything else, so no JUCE source is compiled twice into one executable. The bundle keeps
# its own copy behind its exported entry points, so host and plug-in never share a symbol.
#
# Included by every directory that needs it; the library is made once.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/JuceModuleLibrary.cmake)

orbelline_add_juce_library(orbelline_juce_host
  MODULES juce_audio_processors
  DEPENDS orbelline_juce_gui
  DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_AU=0 JUCE_PLUGINHOST_ARA=0
              JUCE_PLUGINHOST_VST=0)
