// The three forms of the exchange. The server's protocol version, which it
// announces in "READY", decides which one both sides speak.
#pragma once

#include <string>

namespace devado::sim {

enum class Form {
  kOld,        // below "020117", and a "READY" without a version
  kSeqAnswer,  // "020117": sequence characters from the answer on
  kSeqAlways,  // "020118" and later: on every server message
};

// The form of a server of this version; empty (no version announced) gives
// the oldest form.
Form FormOf(const std::string& version);

// A version is six decimal digits.
bool IsVersion(const std::string& text);

const char* FormName(Form form);

}  // namespace devado::sim
