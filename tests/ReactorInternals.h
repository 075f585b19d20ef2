#pragma once

#include "processor/Reactor.h"

// The way in to the processor's engine and note list that tests and benchmarks have, and nothing
// else: the engine's copy of the code to run, its state, the held keys.
struct ReactorInternals
{
    static gj::Engine& engine (Reactor& reactor) { return reactor.engine; }
    static const gj::NoteList& notes (const Reactor& reactor) { return reactor.noteList; }
};
