# The instrument. juce_add_plugin makes the shared-code library "KVARN" that every front end links:
# the plug-in formats, the command-line tools, the tests and the benchmarks. Its version is the
# project's. The LV2 plug-in is a binding of our own around it (cmake/Lv2.cmake).
set(KVARN_LV2_URI "https://tolvbit.audio/plugins/kvarn")
juce_add_plugin(KVARN
    PRODUCT_NAME "KVARN"
    COMPANY_NAME "Tolvbit Audio"
    COMPANY_WEBSITE "https://tolvbit.audio"
    BUNDLE_ID "audio.tolvbit.kvarn"
    PLUGIN_MANUFACTURER_CODE Tlvb
    PLUGIN_CODE Kvrn
    DESCRIPTION "Monophonic synthesizer"
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Instrument Synth Mono
    FORMATS Standalone VST3)

file(GLOB_RECURSE KVARN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/*.cpp
    ${CMAKE_SOURCE_DIR}/source/*.h)
# The LV2 binding's sources and the standalone's are their own front ends' alone (cmake/Lv2.cmake,
# cmake/Standalone.cmake): the plug-ins and the tools carry none of the standalone's code.
list(FILTER KVARN_SOURCES EXCLUDE REGEX "/source/(lv2|standalone)/")
target_sources(KVARN PRIVATE ${KVARN_SOURCES})
target_include_directories(KVARN PUBLIC ${CMAKE_SOURCE_DIR}/source)

target_compile_definitions(KVARN PUBLIC ${KVARN_JUCE_DEFINITIONS} JucePlugin_LV2URI="${KVARN_LV2_URI}")

# The framework's recommended warnings apply to the instrument's own code, not to the framework's.
set_source_files_properties(${KVARN_SOURCES} PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>")

target_link_libraries(KVARN
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_gui_basics
        juce::juce_graphics
        juce::juce_data_structures
        juce::juce_events
        juce::juce_core
        juce::juce_audio_basics
    PUBLIC
        juce::juce_recommended_config_flags)

# Code outside the plug-in (tools, tests, benchmarks) links this to see the framework headers
# exactly as the shared code was compiled against them.
add_library(kvarn_core INTERFACE)
target_link_libraries(kvarn_core INTERFACE KVARN)
target_include_directories(kvarn_core INTERFACE $<TARGET_PROPERTY:KVARN,INCLUDE_DIRECTORIES>)
target_compile_definitions(kvarn_core INTERFACE $<TARGET_PROPERTY:KVARN,COMPILE_DEFINITIONS>)
target_link_libraries(kvarn_core INTERFACE juce::juce_recommended_warning_flags)
include(${CMAKE_CURRENT_LIST_DIR}/Engine.cmake) # the engine's flags and its wide copy

# The framework's VST3 wrapper works out where the trailer after a state block would start from the
# length the saved state stores there, before it finds it has nothing to read (the processor has a
# bypass switch of its own): a damaged state overflows that pointer, which is never read through.
# The sanitizer build is told not to count that one.
if(KVARN_SANITIZE MATCHES "undefined")
    set_property(SOURCE ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
        APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()
