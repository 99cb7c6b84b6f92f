// What a server's first bytes say about a handshake that failed, read from
// the plain framing of its TLS records only: record headers, and the alerts
// and handshake messages that travel unencrypted before its
// ChangeCipherSpec. Bytes that are no TLS at all, the server's alert, the
// version of its ServerHello, whether it asked for a client certificate. A
// stack that reports a failure with a generic code, or waits for more bytes
// when the server sent none it could read, gets the cause from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devado::platform {

class TlsRecordScan {
 public:
  // The next bytes from the server, in order, from its first.
  void Feed(const uint8_t* bytes, size_t n);

  // A byte where a TLS server's record header never has one: no TLS.
  bool NotTls() const { return not_tls_; }
  // The server's first bytes, in hex, for the log ("02 52 45 41").
  std::string FirstBytes() const;
  // The description of the server's plain alert, or -1.
  int Alert() const { return alert_; }
  // The version its ServerHello names (0x0303 for TLS 1.2 and later), or 0.
  uint16_t ServerHelloVersion() const { return server_hello_version_; }
  // It sent a CertificateRequest in the clear (TLS 1.2 and older).
  bool AskedForCertificate() const { return asked_for_certificate_; }

 private:
  void TakeRecord(uint8_t type, const uint8_t* body, size_t n);
  void TakeHandshake();

  std::vector<uint8_t> first_;      // the first few bytes, as they came
  std::vector<uint8_t> record_;     // an incomplete record
  std::vector<uint8_t> handshake_;  // plain handshake bytes not yet a whole message
  bool first_record_ = true;
  bool encrypted_ = false;  // the server's records are enciphered from here
  bool not_tls_ = false;
  int alert_ = -1;
  uint16_t server_hello_version_ = 0;
  bool asked_for_certificate_ = false;
};

// The alert's name as TLS names it ("protocol_version"), or its number.
std::string TlsAlertName(int description);
// True for the alerts a server sends when it refuses the client's
// certificate, or refuses to go on without one.
bool IsClientCertificateAlert(int description);
inline constexpr int kTlsAlertHandshakeFailure = 40;
inline constexpr int kTlsAlertProtocolVersion = 70;

}  // namespace devado::platform
