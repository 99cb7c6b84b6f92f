// The simulator's side of TLS, on OpenSSL: its certificate and key, the CA
// of the client certificates it demands (if any), the versions it speaks.
// Each connection's engine reads and writes memory buffers; the connection
// moves their bytes over its socket, so that one record of the client is
// one read of the protocol, as one write is on a plain connection.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devado::sim {

struct TlsServerSettings {
  std::string cert_file;  // empty: no TLS
  std::string key_file;
  std::string client_ca_file;  // set: a client certificate from this CA is demanded
  std::string min_version = "1.2";
  std::string max_version;  // empty: the newest; older than 1.2 for trials of clients
};

class TlsServerContext {
 public:
  // Null with the reason in `error`.
  static std::shared_ptr<TlsServerContext> Make(const TlsServerSettings& settings,
                                                std::string& error);
  ~TlsServerContext();
  SSL_CTX* Get() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
};

class TlsServerLink {
 public:
  explicit TlsServerLink(std::shared_ptr<TlsServerContext> context);
  ~TlsServerLink();
  TlsServerLink(const TlsServerLink&) = delete;
  TlsServerLink& operator=(const TlsServerLink&) = delete;

  // Bytes read from the socket: the handshake goes on, and each record's
  // plain bytes are appended to `records`. False when TLS failed (Failure()).
  bool Take(const uint8_t* bytes, size_t n, std::vector<std::vector<uint8_t>>& records);
  // Plain bytes to go out as one record.
  bool Put(const uint8_t* bytes, size_t n);
  // A close_notify to go out.
  void Shutdown();
  // What the engine has for the socket, emptied.
  std::vector<uint8_t> Output();

  bool Established() const { return established_; }
  const std::string& Failure() const { return failure_; }
  // "TLSv1.3 TLS_AES_256_GCM_SHA384", and the client certificate's subject.
  std::string Describe() const;

 private:
  std::shared_ptr<TlsServerContext> context_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
  bool established_ = false;
  std::string failure_;
};

// "1.0" to "1.3" as OpenSSL's version number; 0 for any other text.
int TlsVersionNumber(const std::string& text);

}  // namespace devado::sim
