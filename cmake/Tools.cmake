# Command-line programs. Usage: kvarn_add_tool(name source...)
add_library(kvarn_tooling STATIC
    ${CMAKE_SOURCE_DIR}/tools/CommandLineOptions.cpp
    ${CMAKE_SOURCE_DIR}/tools/StateOptions.cpp
    ${CMAKE_SOURCE_DIR}/tools/Listings.cpp
    ${CMAKE_SOURCE_DIR}/tools/OutputFile.cpp
    ${CMAKE_SOURCE_DIR}/tools/FileKind.cpp
    ${CMAKE_SOURCE_DIR}/tools/NearMiss.cpp
    ${CMAKE_SOURCE_DIR}/tools/MidiFileReader.cpp
    ${CMAKE_SOURCE_DIR}/tools/OrderedMidi.cpp
    ${CMAKE_SOURCE_DIR}/tools/WavLayout.cpp)
target_link_libraries(kvarn_tooling PUBLIC kvarn_core)
target_compile_definitions(kvarn_tooling PRIVATE KVARN_VERSION="${PROJECT_VERSION}")
target_include_directories(kvarn_tooling PUBLIC ${CMAKE_SOURCE_DIR}/tools)

function(kvarn_add_tool name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE kvarn_tooling)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

kvarn_add_tool(kvarn-render ${CMAKE_SOURCE_DIR}/tools/kvarn-render.cpp)
kvarn_add_tool(kvarn-snapshot ${CMAKE_SOURCE_DIR}/tools/kvarn-snapshot.cpp)
