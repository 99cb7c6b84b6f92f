// The transaction entry points: send a message, poll for and collect the
// outcome, abort. The exported functions are thin wrappers over these.
#pragma once

#include <cstdint>

#include "devado32.h"

namespace devado {

// SendTrans's result when no session could be started (handles are 32 or more).
inline constexpr int32_t kNoHandle = 0;
// AbortSession's result when the session was aborted. Not a state: the
// number is DV_UNDER_WAY's, which only ReceiveTrans returns.
inline constexpr int32_t kAbortDone = 0;
// InitExtended's and ModifyTrans's result without a forwarding library that has them.
inline constexpr int32_t kNotForwarded = -1;
// GetTransReason's result for a handle that is not registered.
inline constexpr int32_t kNoSuchSession = -1;
// The result of a function that takes a handle when it was refused before
// looking at the handle (under the loader lock, at the process's exit, start-up
// incomplete): the session, if there is one, is left as it was.
inline constexpr int32_t kRefused = -1;

int32_t DoSendTrans(const void* Connection, const void* Logon, const void* Message,
                    uint16_t MessageLen, DvWindow NotifyWnd, uint16_t NotifyMsg);
int32_t DoReceiveTrans(int32_t Handle, void* Buffer, uint16_t* BufferLen);
int32_t DoAbortSession(int32_t Handle);
int32_t DoCSendTrans(const void* Connection, const void* Logon, const void* Message,
                     uint16_t MessageLen, DvWindow NotifyWnd, uint16_t NotifyMsg);
int32_t DoCReceiveTrans(int32_t Handle, void* Buffer, uint16_t* BufferLen);
int32_t DoCAbortSession(int32_t Handle);
int32_t DoGetTransReason(int32_t handle, char* text, int32_t size);
int32_t DoInitExtended(intptr_t value, uint16_t option);
int32_t DoModifyTrans(intptr_t first, intptr_t second, intptr_t third);

// Why the calling thread's last send gave no handle: a socket error or a
// DV_REASON_* value; 0 when not known here (a forwarding library's send).
int32_t SendRefusal();
void NoteSendRefusal(int32_t cause);

}  // namespace devado
