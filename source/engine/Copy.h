#pragma once

// The block-rendering code (Render.cpp) is compiled up to three times: once for every x86-64
// processor, once with AVX2 and FMA (GJ_WIDE_COPY defined), once more for the processors that also
// have AVX-512 (GJ_WIDEST_COPY: eight ticks a register ahead of the loop, twice the registers).
// Each copy lives in a namespace of its own, the inline helpers of the headers it includes too, so
// that the linker can never hand one copy a function compiled for another.
#if defined(GJ_WIDEST_COPY)
#define GJ_COPY_NAMESPACE widestCopy
#define GJ_ENGINE_COPY 2
#elif defined(GJ_WIDE_COPY)
#define GJ_COPY_NAMESPACE wideCopy
#define GJ_ENGINE_COPY 1
#else
#define GJ_COPY_NAMESPACE baselineCopy
#define GJ_ENGINE_COPY 0
#endif

namespace gj
{
// clang-format off
enum EngineCopy : int { kBaselineCopy = 0, kWideCopy = 1, kWidestCopy = 2 };
// clang-format on
} // namespace gj
