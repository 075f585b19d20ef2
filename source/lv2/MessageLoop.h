#pragma once

namespace lv2
{
// Runs every message waiting on the framework's message queue and its display connection, as the
// framework's own plug-in wrappers do from a host's idle calls; returns once none is left.
void runPendingMessages();
} // namespace lv2
