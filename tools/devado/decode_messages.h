// What the frames of one connection say: the protocol form the server's
// "READY" chose, each message's sequence character and keyword. The server's
// messages carry a sequence character by the form and by how far the
// exchange has come, so the exchange is followed as the client follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devado::tool {

enum class Side { kClient, kServer };

struct Message {
  std::string form;  // "<020117", "020117" or "020118+"
  char seq = 0;      // 0 when the message carries none
  // READY, LOGON, ACK, NAK, ENQ, EOT, ERROR, transaction, answer, message, damaged
  std::string kind;
  // A transaction's message type ("a10"), what an operator looks for; empty
  // when its first three bytes are not printable text.
  std::string type;

  // The kind, or a transaction's message type where it has one.
  const std::string& Shown() const { return type.empty() ? kind : type; }
};

// The LOGON's password field as '*', the payload keeping its length; the
// field lies after the keyword and the first text, or, in the oldest form,
// after the first text alone.
std::string MaskedLogonPassword(std::string_view payload);

// The first bytes of a TLS ClientHello: the side that sent them runs the
// connection inside TLS, whose frames no capture shows.
bool StartsWithTlsHello(const uint8_t* bytes, size_t n);

class ExchangeTracker {
 public:
  // The meaning of the next frame of the connection, in the order they were
  // sent. A frame that fails its CRC or seal check changes nothing, as the
  // client takes it for no message; bytes that are no frame are "damaged".
  Message Next(Side from, std::string_view payload, bool damaged, bool sound);

 private:
  enum class Step { kAwaitReady, kLogonSent, kRequestSent, kAwaitAnswer, kAwaitEot, kDone };
  enum class Form { kOld, kSeqOnAnswer, kSeqAlways };

  Message FromServer(std::string_view payload, bool sound);
  Message FromClient(std::string_view payload);
  std::string FormName() const;

  Step step_ = Step::kAwaitReady;
  Form form_ = Form::kOld;
  bool ready_ = false;
};

}  // namespace devado::tool
