# The standalone application: its own shell around the framework's standalone window
# (source/standalone/), JACK beside ALSA (the framework loads libjack at run time), and what a
# desktop install needs, made by the built program itself: the icon in three sizes and the manual
# page (help2man reads --help and --version).
target_compile_definitions(KVARN PUBLIC JUCE_JACK=1 JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

find_program(KVARN_HELP2MAN help2man REQUIRED)
set(KVARN_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(KVARN_ICON_SIZES 48 128 256)
set(KVARN_DESKTOP_FILES ${KVARN_DESKTOP_DIR}/kvarn.1)
foreach(size ${KVARN_ICON_SIZES})
    set(icon ${KVARN_DESKTOP_DIR}/${size}/kvarn.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KVARN_DESKTOP_DIR}/${size}
        COMMAND $<TARGET_FILE:KVARN_Standalone> --write-icon ${size} ${icon}
        DEPENDS KVARN_Standalone
        VERBATIM)
    list(APPEND KVARN_DESKTOP_FILES ${icon})
endforeach()
add_custom_command(OUTPUT ${KVARN_DESKTOP_DIR}/kvarn.1
    COMMAND ${KVARN_HELP2MAN} --no-info --section 1 --name "monophonic synthesizer"
        --output ${KVARN_DESKTOP_DIR}/kvarn.1 $<TARGET_FILE:KVARN_Standalone>
    DEPENDS KVARN_Standalone
    VERBATIM)
add_custom_target(kvarn-desktop ALL DEPENDS ${KVARN_DESKTOP_FILES})
