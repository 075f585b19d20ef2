# "cmake --install" puts the standalone and the tools into the prefix; the plug-in bundles are copied
# into the user's ~/.vst3 and ~/.lv2 by setup.sh install (they are per-user, not per-prefix).
install(TARGETS KVARN_Standalone RUNTIME DESTINATION bin)
install(TARGETS kvarn-render kvarn-snapshot RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/tools/kvarn.desktop DESTINATION share/applications)

# Manual pages of the standalone and the command-line programs, made by help2man from their own
# --help and --version, so they never drift from the programs. (A sanitizer build's leak report must
# not fail the page; the help's Swedish letters are read as UTF-8 whatever the build's locale.)
# Usage: kvarn_manual(target page "one-line description")
find_program(KVARN_HELP2MAN help2man REQUIRED)
add_custom_target(kvarn-manuals ALL)
function(kvarn_manual target page description)
    set(file ${CMAKE_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${KVARN_HELP2MAN} --no-info --section 1 --locale=C.UTF-8
            --name "${description}" --output ${file} $<TARGET_FILE:${target}>
        DEPENDS ${target}
        VERBATIM)
    add_custom_target(${page}-manual DEPENDS ${file})
    add_dependencies(kvarn-manuals ${page}-manual)
    install(FILES ${file} DESTINATION share/man/man1)
endfunction()
kvarn_manual(KVARN_Standalone kvarn "monophonic synthesizer")
kvarn_manual(kvarn-render kvarn-render "render MIDI through the KVARN synthesizer to a WAV file")
kvarn_manual(kvarn-snapshot kvarn-snapshot "draw the KVARN synthesizer's faceplate to a PNG file")

# Like a Linux application: the command in lower case and the icon in three of the theme's sizes,
# drawn by the built standalone (cmake/Standalone.cmake).
install(CODE "file(CREATE_LINK KVARN \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kvarn\" SYMBOLIC)")
foreach(size ${KVARN_ICON_SIZES})
    install(FILES ${KVARN_DESKTOP_DIR}/${size}/kvarn.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# The sound files' type, so that a file manager opens *.kvarn with KVARN: the shared-mime-info
# entry beside the desktop entry (whose MimeType names it), and the prefix's databases of types and
# of applications brought up to date. A staged install (DESTDIR) leaves that to its package.
install(FILES ${CMAKE_SOURCE_DIR}/tools/kvarn-mime.xml DESTINATION share/mime/packages RENAME kvarn.xml)
install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
        foreach(step "update-mime-database;share/mime" "update-desktop-database;share/applications")
            list(GET step 0 tool)
            list(GET step 1 folder)
            find_program(found_${tool} ${tool})
            if(found_${tool})
                execute_process(COMMAND ${found_${tool}} "${CMAKE_INSTALL_PREFIX}/${folder}" RESULT_VARIABLE failed)
                if(failed)
                    message(WARNING "${tool} ${CMAKE_INSTALL_PREFIX}/${folder} failed: ${failed}")
                endif()
            else()
                message(STATUS "No ${tool}: *.kvarn files are not yet known as KVARN's")
            endif()
        endforeach()
    endif()
]])
