// The registry of live sessions: maps the handles given to callers back to
// their sessions. Reached from host threads and the message thread, so every
// operation takes the registry's lock.
//
// Who owns a session, and where it dies. The registry owns every session
// from RegisterSession until it is released (ReleaseSession, in
// message_thread.h): by the host thread that collects or aborts it, by the
// message thread when the protocol gives it up, or by the timer of its
// delayed release. Everyone else borrows it, for no longer than one call:
// - a host thread, through the shared reference FindSession hands out;
// - the message thread, through the session in a WM_SESSION_* message, which
//   is always sent and never posted, so that its sender keeps the session
//   alive until the message has been handled;
// - its window procedure and its timers, through weak references, so that a
//   late notification or tick of a released session finds nothing.
// A session dies with its last reference, on the thread that released it;
// but one released inside its own handler on the message thread is kept
// until that message has been dispatched. Its destructor closes it on the
// message thread, which owns its window, socket and countdowns, with a
// synchronous WM_SESSION_CLOSE.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "session/trans_session.h"

namespace devado {

inline constexpr int32_t kFirstHandle = 32;

// Gives the session the next handle and appends it to the registry; returns
// the handle. Handles run from 32 to 2147483647 and then start at 32 again.
int32_t RegisterSession(const std::shared_ptr<TTransSession>& session);

// The first registered session with this handle, or null.
std::shared_ptr<TTransSession> FindSession(int32_t Handle);

// Removes a session from the registry; it is destroyed when the last
// reference to it goes. False when it was not registered. The library
// releases sessions through ReleaseSession, which keeps the rule above.
bool FreeSession(const TTransSession* session);

// Removes every session, the one registered last first, destroying each
// before the next is removed.
void FreeAllSessions();

// Frees every session and the registry itself (library unload).
void ReleaseSessionRegistry();

size_t SessionCount();

// For tests of the numbering.
int32_t NextHandle();
void SetNextHandle(int32_t handle);

}  // namespace devado
