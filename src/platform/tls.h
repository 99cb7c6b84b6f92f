// A TLS client over a session's non-blocking socket, on the system's own
// TLS stack. It is driven by the socket notifications the owner already gets
// (connect done: Start; data waiting: Readable; room to write: Writable) and
// turns the owner's plain bytes into records and the server's records back
// into plain bytes. It reads and writes the socket only through this layer's
// Send and Recv, so that their bookkeeping (the read notification re-armed
// by each Recv) stays as for a plain connection.
//
// A failure of TLS itself (a certificate not trusted, a name or pin that
// does not match, no common version, bytes that are no TLS) is told apart
// from a socket error: it is for good, and Failure() says what failed in
// words fit for the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace devado::platform {

enum class TlsVersion : uint8_t { k12, k13 };

struct TlsSettings {
  std::string ca_file;     // trusted CAs (PEM); empty: the system's store
  bool verify = true;      // chain and name checked; off, the pin must be set
  std::string pin_sha256;  // SHA-256 of the server's SubjectPublicKeyInfo, 64 hex digits
  std::string cert_file;   // the client's certificate, for servers that ask for one
  std::string key_file;    // its private key (empty: in cert_file)
  std::string key_password;
  TlsVersion min_version = TlsVersion::k12;
};

// What is wrong with the settings whatever the system (Verify off without a
// pin, a pin that is not 64 hex digits, a key without its certificate);
// empty when nothing is.
std::string CheckTlsSettings(const TlsSettings& settings);

// The settings made ready once for every connection: the trust store read,
// the client's certificate loaded.
class TlsContext;
// Null, with the reason in `problem`, when the settings cannot be used.
std::shared_ptr<TlsContext> MakeTlsContext(const TlsSettings& settings, std::string& problem);

// The words of "TLS 1.2" and "TLS 1.3" as the settings spell them ("1.2"),
// false for any other.
bool ParseTlsVersion(const std::string& text, TlsVersion& version);

// What kind of TLS failure a link met: what to check differs for each.
enum class TlsFailure : uint8_t {
  kHandshake,  // the handshake failed otherwise (the connection ended, no TLS, a record)
  kUntrusted,  // the server's certificate is not trusted
  kName,       // the certificate is not for the server's name or address
  kExpired,    // the certificate has expired or is not yet valid
  kPin,        // the server's key is not the one pinned
  kVersion,    // no TLS version both sides accept
};

class TlsLink {
 public:
  enum class Step : uint8_t {
    kWaiting,       // nothing to report; more is awaited
    kEstablished,   // the handshake completed in this call
    kFailed,        // TLS failed for good: Failure() says what
    kSocketFailed,  // the socket failed: LastSocketError() has its code
  };

  // `peer`: the name the server's certificate must carry, or a dotted IPv4
  // address matched against its IP addresses; a name is also sent as SNI.
  TlsLink(std::shared_ptr<TlsContext> context, Socket socket, const std::string& peer);
  ~TlsLink();
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;

  // The connection is made: sends the ClientHello.
  Step Start();
  // Data waits on the socket: reads it once, and appends each record's
  // plain bytes that it completes to `plain`, one entry each, in order.
  Step Readable(std::vector<std::vector<uint8_t>>& plain);
  // The socket takes writes again: sends what waited.
  Step Writable();
  // Sends the bytes as one record. len on success (what the socket cannot
  // take yet waits for Writable), else kSocketError with LastSocketError().
  int Send(const void* data, int len);
  // Tells the server that nothing more comes (best effort, never waits).
  void Shutdown();

  bool Established() const;
  const std::string& Failure() const;
  TlsFailure FailureKind() const;
  // After the handshake: "TLSv1.3", the cipher's name, the server
  // certificate's subject.
  std::string Version() const;
  std::string Cipher() const;
  std::string PeerSubject() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace devado::platform
