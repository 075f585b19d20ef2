# "cmake --install" puts the standalone and the tools into the prefix; the plug-in bundles are copied
# into the user's ~/.vst3 and ~/.lv2 by setup.sh install (they are per-user, not per-prefix).
install(TARGETS KVARN_Standalone RUNTIME DESTINATION bin)
install(TARGETS kvarn-render RUNTIME DESTINATION bin)
if(TARGET kvarn-snapshot)
    install(TARGETS kvarn-snapshot RUNTIME DESTINATION bin)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/tools/kvarn.desktop DESTINATION share/applications)
# Like a Linux application: the command in lower case, the icon in three of the theme's sizes and
# the manual page, the last two made by the built standalone (cmake/Standalone.cmake).
install(CODE "file(CREATE_LINK KVARN \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kvarn\" SYMBOLIC)")
foreach(size ${KVARN_ICON_SIZES})
    install(FILES ${KVARN_DESKTOP_DIR}/${size}/kvarn.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${KVARN_DESKTOP_DIR}/kvarn.1 DESTINATION share/man/man1)
