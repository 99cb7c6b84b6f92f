// The library's own threads.
#pragma once

#include <functional>
#include <thread>

namespace devado::platform {

// Starts a thread that runs `body`. The thread never receives the signals of
// a file-size limit or of a write to a closed pipe or socket: such a write
// fails with an error code instead of ending the host's process. Raises
// std::system_error when the thread cannot be started.
std::thread StartThread(std::function<void()> body);

// Keeps the calling thread from receiving those two signals from now on.
void BlockWriteSignals();

}  // namespace devado::platform
