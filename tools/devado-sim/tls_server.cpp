/*
 * Wraps OpenSSL for the simulator's server side. TlsServerContext::Make builds one SSL_CTX from
 * the settings; every TlsServerLink shares it and runs one connection's TLS engine between two
 * memory BIOs. A connection feeds socket bytes to Take, which drives the handshake and then yields
 * each record's plain bytes. Put and Shutdown queue outgoing records, and Output hands back
 * whatever the engine has queued for the socket. A failure is kept in failure_, and after it Take,
 * Put and Shutdown do nothing more.
 */
#include "tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace devado::sim {
namespace {

std::string QueuedError() {
  // Only the oldest queued error is reported. The rest are cleared so they cannot turn up in the
  // next report.
  const unsigned long first = ERR_get_error();
  ERR_clear_error();
  if (first == 0) return "no reason given";
  const char* reason = ERR_reason_error_string(first);
  return reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(first));
}

}  // namespace

int TlsVersionNumber(const std::string& text) {
  // Any other text gives 0, which OpenSSL's minimum and maximum setters take as no bound.
  if (text == "1.0") return TLS1_VERSION;
  if (text == "1.1") return TLS1_1_VERSION;
  if (text == "1.2") return TLS1_2_VERSION;
  if (text == "1.3") return TLS1_3_VERSION;
  return 0;
}

std::shared_ptr<TlsServerContext> TlsServerContext::Make(const TlsServerSettings& settings,
                                                         std::string& error) {
  // Clears errors left by earlier calls, so a failure below reports its own reason.
  ERR_clear_error();
  auto c = std::make_shared<TlsServerContext>();
  c->ctx_ = SSL_CTX_new(TLS_server_method());
  if (c->ctx_ == nullptr) {
    error = "TLS cannot be started (" + QueuedError() + ")";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(c->ctx_, TlsVersionNumber(settings.min_version));
  if (!settings.max_version.empty()) {
    const int max = TlsVersionNumber(settings.max_version);
    SSL_CTX_set_max_proto_version(c->ctx_, max);
    // The old versions need the old ciphers, which the default level forbids.
    if (max < TLS1_2_VERSION) {
      SSL_CTX_set_security_level(c->ctx_, 0);
      SSL_CTX_set_min_proto_version(c->ctx_, max);
    }
  }
  if (SSL_CTX_use_certificate_chain_file(c->ctx_, settings.cert_file.c_str()) != 1) {
    error = "cannot read --tls-cert " + settings.cert_file + " (" + QueuedError() + ")";
    return nullptr;
  }
  // The key must be PEM and must match the certificate just loaded.
  if (SSL_CTX_use_PrivateKey_file(c->ctx_, settings.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(c->ctx_) != 1) {
    error = "cannot use --tls-key " + settings.key_file + " (" + QueuedError() + ")";
    return nullptr;
  }
  if (!settings.client_ca_file.empty()) {
    // The names are sent to the client in the certificate request. The same file's certificates
    // then verify the certificate the client returns.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(settings.client_ca_file.c_str());
    if (names == nullptr ||
        SSL_CTX_load_verify_locations(c->ctx_, settings.client_ca_file.c_str(), nullptr) != 1) {
      error = "cannot read --tls-client-ca " + settings.client_ca_file + " (" + QueuedError() + ")";
      return nullptr;
    }
    SSL_CTX_set_client_CA_list(c->ctx_, names);
    // A client that sends no certificate fails the handshake.
    SSL_CTX_set_verify(c->ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return c;
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(ctx_); }

TlsServerLink::TlsServerLink(std::shared_ptr<TlsServerContext> context)
    : context_(std::move(context)) {
  ssl_ = SSL_new(context_->Get());
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  // SSL_set_bio hands both BIOs to ssl_, so SSL_free in the destructor releases them too.
  SSL_set_bio(ssl_, in_, out_);
  // Takes the server's side of the handshake, which starts on the first Take.
  SSL_set_accept_state(ssl_);
}

TlsServerLink::~TlsServerLink() { SSL_free(ssl_); }

bool TlsServerLink::Take(const uint8_t* bytes, size_t n,
                         std::vector<std::vector<uint8_t>>& records) {
  if (!failure_.empty()) return false;
  // The bytes are queued whole in the memory BIO, whether or not the handshake has finished.
  BIO_write(in_, bytes, static_cast<int>(n));
  ERR_clear_error();
  if (!established_) {
    const int rc = SSL_do_handshake(ssl_);
    if (rc != 1) {
      const int error = SSL_get_error(ssl_, rc);
      // Wanting more bytes is not a failure. The handshake's own replies wait in out_ for Output,
      // and the next Take carries on from here.
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
      failure_ = "handshake failed (" + QueuedError() + ")";
      return false;
    }
    established_ = true;
  }
  // 16384 is the most plain bytes a TLS record carries, so each SSL_read yields at most one
  // record.
  uint8_t record[16384];
  for (;;) {
    const int got = SSL_read(ssl_, record, sizeof record);
    if (got > 0) {
      records.emplace_back(record, record + got);
      continue;
    }
    const int error = SSL_get_error(ssl_, got);
    // Either no whole record is left or the client sent close_notify; both end this call without a
    // failure.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_ZERO_RETURN) return true;
    failure_ = "connection failed (" + QueuedError() + ")";
    return false;
  }
}

bool TlsServerLink::Put(const uint8_t* bytes, size_t n) {
  // Nothing can be sent before the handshake ends.
  if (!established_ || !failure_.empty()) return false;
  ERR_clear_error();
  // True only when all n bytes were taken.
  return SSL_write(ssl_, bytes, static_cast<int>(n)) == static_cast<int>(n);
}

void TlsServerLink::Shutdown() {
  if (!established_ || !failure_.empty()) return;
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

std::vector<uint8_t> TlsServerLink::Output() {
  std::vector<uint8_t> bytes;
  char piece[4096];
  int n = 0;
  while ((n = BIO_read(out_, piece, sizeof piece)) > 0) bytes.insert(bytes.end(), piece, piece + n);
  return bytes;
}

std::string TlsServerLink::Describe() const {
  std::string text = std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
  // Added only when the client sent a certificate. X509_NAME_oneline cuts its subject to 255
  // characters.
  if (X509* client = SSL_get0_peer_certificate(ssl_)) {
    char subject[256];
    X509_NAME_oneline(X509_get_subject_name(client), subject, sizeof subject);
    text += ", client ";
    text += subject;
  }
  return text;
}

}  // namespace devado::sim
