# "cmake --install" puts the standalone and the tools into the prefix; the plug-in bundles are copied
# into the user's ~/.vst3 and ~/.lv2 by setup.sh install (they are per-user, not per-prefix).
install(TARGETS KVARN_Standalone RUNTIME DESTINATION bin)
install(TARGETS kvarn-render kvarn-snapshot RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/tools/kvarn.desktop DESTINATION share/applications)

# Manual pages of the command-line programs, made by help2man from their own --help and --version,
# so they never drift from the programs. (A sanitizer build's leak report must not fail the page.)
find_program(KVARN_HELP2MAN help2man)
add_custom_target(kvarn-manuals ALL)
if(KVARN_HELP2MAN)
    set(KVARN_MANUAL_kvarn-render "render MIDI through the KVARN synthesizer to a WAV file")
    set(KVARN_MANUAL_kvarn-snapshot "draw the KVARN synthesizer's faceplate to a PNG file")
    foreach(tool kvarn-render kvarn-snapshot)
        if(TARGET ${tool})
            set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
            add_custom_command(OUTPUT ${page}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${KVARN_HELP2MAN} --no-info --section 1 --name "${KVARN_MANUAL_${tool}}" --output ${page} $<TARGET_FILE:${tool}>
                DEPENDS ${tool}
                VERBATIM)
            add_custom_target(${tool}-manual DEPENDS ${page})
            add_dependencies(kvarn-manuals ${tool}-manual)
            install(FILES ${page} DESTINATION share/man/man1)
        endif()
    endforeach()
else()
    message(STATUS "help2man not found: no manual pages")
endif()
