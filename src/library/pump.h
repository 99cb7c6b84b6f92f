// ReceiveTrans's pump: the host's window messages that arrived while it
// waited for a session keep moving.
#pragma once

namespace devado {

// Removes and dispatches, one after the other, the calling thread's waiting
// messages numbered 1024-32767 that are posted to a window, until none is
// left. Thread messages (no window) stay queued for the host's own loop:
// nothing could be done with them here. A pump called from a handler that
// another pump of the same thread runs returns at once, and the outer pump
// goes on, so that the stack holds one pump however many messages wait.
void PumpUserMessages();

}  // namespace devado
