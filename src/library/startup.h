// Start-up and shutdown of the library, run once when a process loads and
// unloads it, and the process-wide values they set.
#pragma once

#include <cstdint>

namespace devado {

// Prepares the log folder, starts the message thread, reads the
// configuration (cipher passes, card number masking), logs "Start" and loads the forwarding
// library. False when the log folder cannot be made: the library then refuses every send.
bool LibraryStartup();
void LibraryShutdown();

// Start-up succeeded and shutdown has not begun.
bool LibraryUsable();

// The configuration value that selects the cipher passes (-1 until read).
int32_t InstalledBy();

// The notification message number of the record API.
int32_t NotifyMessage();
void SetNotifyMessage(int32_t value);

}  // namespace devado
