# The engine's compile flags. No contraction into fused multiply-adds anywhere in the engine, so that
# its results do not depend on the instructions a compiler picks; and on x86-64 a second copy of
# the block-rendering code built for AVX2 and FMA (x86-64-v3), chosen at run time where the
# processor has them. KVARN_WIDE_PATH=OFF builds the baseline path alone.
option(KVARN_WIDE_PATH "Carry a second copy of the engine's hot code for AVX2 and FMA" ON)

file(GLOB KVARN_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/engine/*.cpp)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_property(SOURCE ${KVARN_ENGINE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
endif()

if(KVARN_WIDE_PATH AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_library(kvarn_engine_wide OBJECT ${CMAKE_SOURCE_DIR}/source/engine/Render.cpp)
    target_include_directories(kvarn_engine_wide PRIVATE ${CMAKE_SOURCE_DIR}/source)
    target_compile_definitions(kvarn_engine_wide PRIVATE GJ_WIDE_COPY=1)
    target_compile_options(kvarn_engine_wide PRIVATE -march=x86-64-v3 -ffp-contract=off
        $<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>)
    set_target_properties(kvarn_engine_wide PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_sources(KVARN PRIVATE $<TARGET_OBJECTS:kvarn_engine_wide>)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/source/engine/Engine.cpp APPEND PROPERTY COMPILE_DEFINITIONS GJ_HAS_WIDE_COPY=1)
endif()
