# The standalone application: its own window and JACK device around the framework's processor
# player (source/standalone/), ALSA the framework's, and what a desktop install needs, made by the
# built program itself: the icon in three sizes (its manual page is made with the others,
# cmake/Install.cmake). The JACK device loads libjack at run time, so the framework's own JACK
# device stays out (JUCE_JACK is off by default) and the standalone starts where JACK is missing.
target_compile_definitions(KVARN PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The standalone's own code is compiled for the standalone alone, not into the shared code that the
# plug-ins and tools link: a library the standalone links (its application object included), which
# the tests that drive its parts (keyboard, sound files, JACK device) link as well.
file(GLOB KVARN_STANDALONE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/standalone/*.cpp
    ${CMAKE_SOURCE_DIR}/source/standalone/*.h)
add_library(kvarn_standalone STATIC ${KVARN_STANDALONE_SOURCES})
target_link_libraries(kvarn_standalone PUBLIC kvarn_core)
target_link_libraries(KVARN_Standalone PRIVATE kvarn_standalone)

set(KVARN_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(KVARN_ICON_SIZES 48 128 256)
set(KVARN_DESKTOP_FILES)
foreach(size ${KVARN_ICON_SIZES})
    set(icon ${KVARN_DESKTOP_DIR}/${size}/kvarn.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KVARN_DESKTOP_DIR}/${size}
        COMMAND $<TARGET_FILE:KVARN_Standalone> --write-icon ${size} ${icon}
        DEPENDS KVARN_Standalone
        VERBATIM)
    list(APPEND KVARN_DESKTOP_FILES ${icon})
endforeach()
add_custom_target(kvarn-desktop ALL DEPENDS ${KVARN_DESKTOP_FILES})
