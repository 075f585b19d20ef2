# Google Benchmark executable: every bench/*.cpp, with bench/main.cpp bringing up the framework.
find_package(benchmark REQUIRED)
file(GLOB KVARN_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
add_executable(kvarn-bench ${KVARN_BENCH_SOURCES})
target_link_libraries(kvarn-bench PRIVATE kvarn_tooling benchmark::benchmark)
target_include_directories(kvarn-bench PRIVATE ${CMAKE_SOURCE_DIR}/tests) # ReactorInternals.h
set_target_properties(kvarn-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
