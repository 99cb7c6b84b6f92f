// The registry of live sessions: maps the handles given to callers back to
// their sessions. Reached from host threads and the message thread, so every
// operation takes the registry's lock; a found session is handed out as a
// shared reference, so it stays alive for the finder even when another
// thread frees it meanwhile.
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
// reference to it goes. False when it was not registered.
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
