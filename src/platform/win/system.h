// The system headers of the Windows backend, always in this order and with
// the macros that keep them small and free of min/max.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <winsock2.h>
// winsock2.h must come first.
#include <windows.h>
