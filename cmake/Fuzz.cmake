# libFuzzer targets: tests/fuzz/NAME.cpp becomes fuzz-NAME (headers beside them are shared helpers).
# Configure with CC=clang CXX=clang++ -DKVARN_FUZZ=ON; `./setup.sh fuzz NAME SECONDS` does that,
# builds fuzz-NAME and runs it for that long, seeded from tests/fuzz/corpus/NAME when it exists.
file(GLOB KVARN_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
foreach(source IN LISTS KVARN_FUZZ_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    add_executable(fuzz-${name} ${source})
    target_link_libraries(fuzz-${name} PRIVATE kvarn_tooling) # the core, and the tools' file readers
    target_include_directories(fuzz-${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endforeach()

# The instrumented code needs the sanitizer and fuzzer runtimes that only an executable carries, so
# the shared-module formats cannot link here; they are left out of this configuration's build.
foreach(module KVARN_VST3 KVARN_LV2)
    if(TARGET ${module})
        set_target_properties(${module} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endforeach()
