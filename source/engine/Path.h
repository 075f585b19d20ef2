#pragma once

// The block-rendering code (Render.cpp) is compiled twice: once for every x86-64 processor, once
// with AVX2 and FMA for the processors that have them (GJ_WIDE_COPY defined). Each copy lives in a
// namespace of its own, the inline helpers of the headers it includes too, so that the linker can
// never hand the baseline path a function compiled for the wide one.
#ifdef GJ_WIDE_COPY
#define GJ_INLINE_CODE wideCode
#define GJ_RENDER_PATH 1
#else
#define GJ_INLINE_CODE baselineCode
#define GJ_RENDER_PATH 0
#endif

namespace gj
{
enum RenderPath : int
{
    kBaselinePath = 0,
    kWidePath = 1
};
} // namespace gj
