# "cmake --install" puts the standalone and the tools into the prefix. A user's install
# (packaging/install.sh) copies the plug-in bundles into ~/.vst3 and ~/.lv2, where hosts look for a
# user's plug-ins; the Debian package installs them into the system's folders under the prefix.
option(KVARN_INSTALL_PLUGINS "Install the LV2 and VST3 bundles into PREFIX/lib/lv2 and PREFIX/lib/vst3" OFF)
install(TARGETS KVARN_Standalone RUNTIME DESTINATION bin)
install(TARGETS kvarn-render kvarn-snapshot RUNTIME DESTINATION bin)
if(KVARN_INSTALL_PLUGINS)
    install(DIRECTORY $<TARGET_FILE_DIR:KVARN_LV2> DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
    install(DIRECTORY ${CMAKE_BINARY_DIR}/KVARN_artefacts/$<CONFIG>/VST3/KVARN.vst3 DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
endif()

# The desktop entry starts the installed program by its full path, so that it works before the
# prefix's bin folder is on the PATH (Debian adds ~/.local/bin only at a login after it exists).
# Written at install time, when the prefix is known; a path with a space or a sign the entry's
# Exec key reserves is put in double quotes with backslash, double quote, dollar and backtick
# escaped, then escaped once more as the entry's strings are; a percent sign is doubled.
install(CODE "set(KVARN_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/packaging/kvarn.desktop\")
    set(KVARN_DESKTOP_STAGE \"${CMAKE_BINARY_DIR}/desktop\")")
install(CODE [[
    set(KVARN_EXEC "${CMAKE_INSTALL_PREFIX}/bin/KVARN")
    if(KVARN_EXEC MATCHES "[^-A-Za-z0-9_./+]")
        foreach(sign "\\" "\"" "`" "$")
            string(REPLACE "${sign}" "\\${sign}" KVARN_EXEC "${KVARN_EXEC}")
        endforeach()
        string(REPLACE "\\" "\\\\" KVARN_EXEC "\"${KVARN_EXEC}\"") # the entry's own escape
    endif()
    string(REPLACE "%" "%%" KVARN_EXEC "${KVARN_EXEC}")
    file(READ "${KVARN_DESKTOP_TEMPLATE}" entry)
    string(CONFIGURE "${entry}" entry @ONLY)
    string(MD5 place "${CMAKE_INSTALL_PREFIX}") # the entry depends on the prefix alone
    file(WRITE "${KVARN_DESKTOP_STAGE}/entry-${place}/kvarn.desktop" "${entry}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
        FILES "${KVARN_DESKTOP_STAGE}/entry-${place}/kvarn.desktop")
]])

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

# Like a Linux application: the command in lower case (its manual page under both names) and the icon in three of the theme's sizes,
# drawn by the built standalone (cmake/Standalone.cmake).
install(CODE "file(CREATE_LINK KVARN \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kvarn\" SYMBOLIC)")
install(CODE "file(CREATE_LINK kvarn.1 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1/KVARN.1\" SYMBOLIC)")
foreach(size ${KVARN_ICON_SIZES})
    install(FILES ${KVARN_DESKTOP_DIR}/${size}/kvarn.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# The sound files' type, so that a file manager opens *.kvarn with KVARN: the shared-mime-info
# entry beside the desktop entry (whose MimeType names it), and the prefix's databases of types and
# of applications brought up to date. A staged install (DESTDIR) leaves that to its package.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kvarn-mime.xml DESTINATION share/mime/packages RENAME kvarn.xml)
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
