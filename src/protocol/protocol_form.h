// The protocol versions the client knows and the three forms of the exchange
// they select. The form is decided once, when the server's "READY" names its
// version; until then the session speaks the oldest form.
#pragma once

#include <cstdint>

namespace devado {

// Protocol versions: six digits, compared byte by byte.
inline constexpr char kOldestServerVersion[] = "020100";
// The library's own version, also the client's protocol version.
inline constexpr char kClientVersion[] = "020117";
inline constexpr char kSeqAlwaysVersion[] = "020118";

enum class TProtocolForm : uint8_t {
  // Below "020117": a 48-byte LOGON without "LOGON$", no sequence characters,
  // the answer acknowledged with "ACK" and complete at once, no "EOT".
  kOld,
  // "020117": sequence characters on what the server sends from the answer
  // on; the answer's "ACK" is followed by the server's "EOT".
  kSeqOnAnswer,
  // "020118" and later: a sequence character on everything the server sends
  // but "READY", and on the transaction; a refused LOGON or transaction is
  // not final.
  kSeqAlways,
};

// The form of a server of this version (six characters).
TProtocolForm FormOfVersion(const char* version);

}  // namespace devado
