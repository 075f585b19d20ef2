# The LV2 plug-in: a binding of our own (source/lv2) around the shared code, written against the
# LV2 headers, in the bundle build/KVARN_artefacts/<config>/LV2/KVARN.lv2. Its description (the
# Turtle files) is written at build time by kvarn-lv2-turtle from the processor's own parameters.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVARN_LV2_HEADERS REQUIRED IMPORTED_TARGET lv2)

set(KVARN_LV2_BUNDLE_DIR ${CMAKE_BINARY_DIR}/KVARN_artefacts/$<CONFIG>/LV2/KVARN.lv2)

add_executable(kvarn-lv2-turtle ${CMAKE_SOURCE_DIR}/source/lv2/Turtle.cpp)
target_link_libraries(kvarn-lv2-turtle PRIVATE kvarn_core PkgConfig::KVARN_LV2_HEADERS)
set_target_properties(kvarn-lv2-turtle PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

set(KVARN_LV2_DESCRIPTION
    ${KVARN_LV2_BUNDLE_DIR}/manifest.ttl
    ${KVARN_LV2_BUNDLE_DIR}/dsp.ttl
    ${KVARN_LV2_BUNDLE_DIR}/ui.ttl)
add_custom_command(OUTPUT ${KVARN_LV2_DESCRIPTION}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KVARN_LV2_BUNDLE_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:kvarn-lv2-turtle> ${KVARN_LV2_BUNDLE_DIR}
    DEPENDS kvarn-lv2-turtle
    VERBATIM)
add_custom_target(kvarn-lv2-description DEPENDS ${KVARN_LV2_DESCRIPTION})

# Only the two descriptor functions are seen from outside; the framework inside is the plug-in's
# own, whatever else the host has loaded.
set(KVARN_LV2_SOURCES
    ${CMAKE_SOURCE_DIR}/source/lv2/Editor.cpp
    ${CMAKE_SOURCE_DIR}/source/lv2/Entry.cpp
    ${CMAKE_SOURCE_DIR}/source/lv2/Instance.cpp
    ${CMAKE_SOURCE_DIR}/source/lv2/MessageLoop.cpp)
add_library(KVARN_LV2 MODULE ${KVARN_LV2_SOURCES})
target_link_libraries(KVARN_LV2 PRIVATE kvarn_core PkgConfig::KVARN_LV2_HEADERS)
target_link_options(KVARN_LV2 PRIVATE "-Wl,--no-undefined")
set_target_properties(KVARN_LV2 PROPERTIES
    OUTPUT_NAME KVARN
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${KVARN_LV2_BUNDLE_DIR}
    POSITION_INDEPENDENT_CODE TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
add_dependencies(KVARN_LV2 kvarn-lv2-description)
