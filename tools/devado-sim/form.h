// The three forms of the exchange, as the client knows them. The server's
// protocol version, which it announces in "READY", decides which one both
// sides speak.
#pragma once

#include <string>

#include "protocol/protocol_form.h"

namespace devado::sim {

using Form = TProtocolForm;

// The form of a server of this version; empty (no version announced) gives
// the oldest form.
Form FormOf(const std::string& version);

// A version is six decimal digits.
bool IsVersion(const std::string& text);

std::string FormName(Form form);

}  // namespace devado::sim
