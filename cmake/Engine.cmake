# The engine's compile flags. No contraction into fused multiply-adds anywhere in the engine, so that
# its results do not depend on the instructions a compiler picks; and on x86-64 two more copies of
# the block-rendering code, chosen at run time where the processor has what they need: one built
# for AVX2 and FMA (x86-64-v3), one for AVX-512 (x86-64-v4: its work ahead of the filter loop on
# 512-bit registers, the compiler's own vectorising held to 256 bits). KVARN_WIDE_COPIES=OFF builds
# the baseline copy alone.
option(KVARN_WIDE_COPIES "Carry copies of the engine's hot code for AVX2 and FMA, and for AVX-512" ON)
# The block rendering runs each chunk's filter loop interleaved with the work on the next one;
# OFF runs it after that work instead (the same samples; for measuring what the interleave pays).
option(KVARN_INTERLEAVE "Interleave the engine's filter loop with the work ahead of it" ON)
if(NOT KVARN_INTERLEAVE)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/source/engine/Engine.cpp APPEND PROPERTY COMPILE_DEFINITIONS GJ_INTERLEAVE=0)
endif()

file(GLOB KVARN_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/engine/*.cpp)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_property(SOURCE ${KVARN_ENGINE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
endif()

# One more copy of Render.cpp, compiled with the flags after `has`, and `definition`; Engine.cpp
# learns of it through `has`. Its code lives in `namespace` (Copy.h) as gj::Renderer<`number`>; the
# copies are listed in KVARN_ENGINE_COPIES for the test that checks they keep to that.
function(kvarn_engine_copy name definition has namespace number)
    add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/source/engine/Render.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/source)
    target_compile_definitions(${name} PRIVATE ${definition}=1)
    target_compile_options(${name} PRIVATE ${ARGN} -ffp-contract=off
        $<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_sources(KVARN PRIVATE $<TARGET_OBJECTS:${name}>)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/source/engine/Engine.cpp APPEND PROPERTY COMPILE_DEFINITIONS ${has}=1)
    set_property(GLOBAL APPEND PROPERTY KVARN_ENGINE_COPIES "${name}:${namespace}:${number}")

    # The same copy unoptimised, for that test alone (so only where the tests are built): only
    # there does every inline function the copy calls (a standard-library template among them)
    # show as a symbol of its own.
    if(KVARN_TESTS)
        add_library(${name}_unoptimised OBJECT ${CMAKE_SOURCE_DIR}/source/engine/Render.cpp)
        target_include_directories(${name}_unoptimised PRIVATE ${CMAKE_SOURCE_DIR}/source)
        target_compile_definitions(${name}_unoptimised PRIVATE ${definition}=1)
        target_compile_options(${name}_unoptimised PRIVATE ${ARGN} -ffp-contract=off -O0)
        set_property(GLOBAL APPEND PROPERTY KVARN_ENGINE_COPIES "${name}_unoptimised:${namespace}:${number}")
    endif()
endfunction()

if(KVARN_WIDE_COPIES AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    kvarn_engine_copy(kvarn_engine_wide GJ_WIDE_COPY GJ_HAS_WIDE_COPY wideCopy 1 -march=x86-64-v3)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(KVARN_AT_MOST_256_BITS -mprefer-vector-width=256 -mmove-max=256 -mstore-max=256)
    else()
        set(KVARN_AT_MOST_256_BITS -mprefer-vector-width=256)
    endif()
    kvarn_engine_copy(kvarn_engine_widest GJ_WIDEST_COPY GJ_HAS_WIDEST_COPY widestCopy 2 -march=x86-64-v4 ${KVARN_AT_MOST_256_BITS})
endif()
