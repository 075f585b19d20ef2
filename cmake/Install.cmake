# "cmake --install" puts the standalone and the tools into the prefix; the plug-in bundles are copied
# into the user's ~/.vst3 and ~/.lv2 by setup.sh install (they are per-user, not per-prefix).
install(TARGETS KVARN_Standalone RUNTIME DESTINATION bin)
install(TARGETS kvarn-render kvarn-snapshot RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/tools/kvarn.desktop DESTINATION share/applications)
