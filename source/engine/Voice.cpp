#include "engine/Engine.h"

namespace gj
{
// Placeholder voice: silent until the oscillators, filter and modulation land.
double Engine::tick()
{
    return 0.0;
}

void Engine::startNote (int p, double v)
{
    targetNote = p;
    velocity = v;
    gate = true;
    attack = true;
    modEnv = 1.0;
}

double Engine::random()
{
    auto u = randomState;
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    randomState = u;
    return u * 4.656612873077393e-10 - 1.0;
}
} // namespace gj
