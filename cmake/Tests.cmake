# One GoogleTest executable for everything that runs against the shared code, registered with ctest.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB KVARN_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/standalone/*.cpp)

add_executable(kvarn-tests ${KVARN_TEST_SOURCES})
target_link_libraries(kvarn-tests PRIVATE kvarn_tooling kvarn_standalone GTest::gtest)
target_include_directories(kvarn-tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(kvarn-tests PRIVATE
    KVARN_RENDER_PATH="$<TARGET_FILE:kvarn-render>"
    KVARN_SNAPSHOT_PATH="$<TARGET_FILE:kvarn-snapshot>")
add_dependencies(kvarn-tests kvarn-render kvarn-snapshot)
# The standalone run as a program, and installed with its icons and manual page.
target_compile_definitions(kvarn-tests PRIVATE
    KVARN_STANDALONE_PATH="$<TARGET_FILE:KVARN_Standalone>"
    KVARN_CMAKE_COMMAND="${CMAKE_COMMAND}"
    KVARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(kvarn-tests KVARN_Standalone kvarn-desktop kvarn-manuals)
# The MIDI learn test plays a controller into the standalone as a JACK client of its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVARN_TEST_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(kvarn-tests PRIVATE PkgConfig::KVARN_TEST_JACK)
set_target_properties(kvarn-tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The standalone's JACK tests share one server name for the build folder (the machine's table of
# JACK servers has room for eight), so they run one at a time.
gtest_discover_tests(kvarn-tests DISCOVERY_TIMEOUT 120 TEST_FILTER "-StandaloneJack*" PROPERTIES TIMEOUT 600)
gtest_discover_tests(kvarn-tests DISCOVERY_TIMEOUT 120 TEST_FILTER "StandaloneJack*"
    PROPERTIES TIMEOUT 600 RESOURCE_LOCK kvarn-jack-server)

if(KVARN_HOST_TESTS)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/hosts ${CMAKE_BINARY_DIR}/host-tests)
endif()

# Each wide copy of the engine's hot code defines nothing but its own renderer and the inline helpers
# of its own namespace: no inline function or template it could share with the baseline copy,
# which the linker might pick for both (unoptimised builds emit every inline function called).
get_property(KVARN_ENGINE_COPIES GLOBAL PROPERTY KVARN_ENGINE_COPIES)
foreach(copy IN LISTS KVARN_ENGINE_COPIES)
    string(REPLACE ":" ";" copy "${copy}")
    list(GET copy 0 target)
    list(GET copy 1 namespace)
    list(GET copy 2 number)
    string(REGEX REPLACE "Copy$" "" label "${namespace}") # wideCopy: Engine.WideCopyDefinesOnlyItsOwnCode
    string(SUBSTRING "${label}" 0 1 first)
    string(SUBSTRING "${label}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    if(target MATCHES "_unoptimised$")
        set(rest "${rest}Unoptimised") # Engine.WideUnoptimisedCopyDefinesOnlyItsOwnCode
    endif()
    add_test(NAME Engine.${first}${rest}CopyDefinesOnlyItsOwnCode
        COMMAND sh -c "nm -C \"$1\" | grep -E ' [TWVui] ' | grep -v -E 'gj::Renderer<${number}>::|::${namespace}::| V DW\\.ref\\.' && exit 1 || exit 0"
            nm-check $<TARGET_OBJECTS:${target}>)
endforeach()

# The packaging: a user's install and uninstall of this build in a home of the test's own, play
# without a display, and the Debian package's build dependencies against setup.sh's list.
add_test(NAME Package.InstallAndUninstallLeaveTheHomeAsItWas
    COMMAND ${CMAKE_SOURCE_DIR}/tests/package/install-round-trip.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
add_test(NAME Package.PlayWithoutADisplaySaysSoBeforeBuilding
    COMMAND ${CMAKE_SOURCE_DIR}/tests/package/play-without-display.sh ${CMAKE_SOURCE_DIR})
add_test(NAME Package.BuildsFromWhatSetupInstalls
    COMMAND ${CMAKE_SOURCE_DIR}/tests/package/build-depends.sh ${CMAKE_SOURCE_DIR})

# The manual's pictures of the faceplate are what this build draws.
add_test(NAME Manual.PicturesAreWhatTheBuildDraws
    COMMAND ${CMAKE_SOURCE_DIR}/docs/pictures.sh --check $<TARGET_FILE:kvarn-snapshot>)
