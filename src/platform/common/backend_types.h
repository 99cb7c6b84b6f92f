// The complete State and Queue of this system's backend, for the code that
// every backend shares.
#pragma once

#if defined(_WIN32)
#include "platform/win/queue.h"
#else
#include "platform/unix/queue.h"
#endif
