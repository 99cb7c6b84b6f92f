// The one request answered without contacting the server.
#pragma once

#include "hostlink/dev_ado_session.h"

namespace devado {

// True for an "a40" request (code at byte 88) or an "a41" request (code at
// byte 86) whose code is "732862" or "135269", unless byte 83 is '1' or '2'.
bool IsLocalRequest(const TDevAdoSession& session);

// Builds the 162-byte answer in the session, logging request and answer,
// and reports state 2 and then 1.
void AnswerLocally(TDevAdoSession& session);

}  // namespace devado
