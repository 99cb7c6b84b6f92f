// The TLS client on OpenSSL. The engine reads and writes two memory BIOs;
// this file moves their bytes to and from the socket with the layer's own
// Send and Recv. The server's certificate is checked by OpenSSL (chain,
// validity, name or IP address); the pin is OpenSSL's SHA-256 of the
// certificate's SubjectPublicKeyInfo.
#include "platform/tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "platform/common/tls_read.h"
#include "platform/common/tls_words.h"

namespace devado::platform {
namespace {

// Length of a SHA-256 digest; a computed pin of any other length never matches.
constexpr size_t kPinBytes = 32;

// The reason of the first error OpenSSL queued on this thread; the queue
// is emptied.
std::string QueuedError() {
  // Only the first queued error is reported; clearing the rest keeps them from showing up in a
  // later call's QueuedError.
  const unsigned long first = ERR_get_error();
  ERR_clear_error();
  if (first == 0) return {};
  const char* reason = ERR_reason_error_string(first);
  return reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(first));
}

// SHA-256 of the certificate's SubjectPublicKeyInfo, empty when it cannot
// be had.
std::vector<uint8_t> KeyPin(X509* certificate) {
  unsigned char* der = nullptr;
  // With `der` null, i2d allocates the DER buffer itself, which is freed below whether or not the
  // digest succeeds.
  const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (len <= 0) return {};
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int digest_len = 0;
  const bool ok = EVP_Digest(der, static_cast<size_t>(len), digest.data(), &digest_len,
                             EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!ok) return {};
  // The buffer is sized for any digest, then cut to what EVP_Digest wrote: 32 bytes for SHA-256.
  digest.resize(digest_len);
  return digest;
}

// Maps a certificate verification error to both a message and a failure kind; expired and
// not-yet-valid share kExpired, and every error not listed counts as kUntrusted.
std::string CertificateProblem(int error, const std::string& peer, TlsFailure& kind) {
  const std::string detail = X509_verify_cert_error_string(error);
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      kind = TlsFailure::kExpired;
      return TlsExpired(detail);
    case X509_V_ERR_CERT_NOT_YET_VALID:
      kind = TlsFailure::kExpired;
      return TlsNotYetValid(detail);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      kind = TlsFailure::kName;
      return TlsNameMismatch(peer, detail);
    default:
      kind = TlsFailure::kUntrusted;
      return TlsUntrusted(detail);
  }
}

// What failed when OpenSSL gives up a handshake by itself, by the reason
// it queued.
std::string HandshakeProblem(unsigned long error, TlsFailure& kind) {
  const char* reason_text = ERR_reason_error_string(error);
  const std::string reason = reason_text != nullptr ? reason_text : "no reason given";
  // Errors from other libraries, and the not-TLS and refused-certificate cases below, leave `kind`
  // as the caller had it; only version problems change it.
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) return TlsHandshakeFailed(reason);
  switch (ERR_GET_REASON(error)) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_VERSION_TOO_LOW:
      kind = TlsFailure::kVersion;
      return TlsNoCommonVersion(reason);
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_UNEXPECTED_MESSAGE:
    case SSL_R_UNEXPECTED_RECORD:
    case SSL_R_LENGTH_MISMATCH:
    case SSL_R_BAD_PACKET_LENGTH:
      return TlsNotTls(reason);
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
      return TlsClientCertificateRefused(reason);
    default:
      return TlsHandshakeFailed(reason);
  }
}

int LinkIndex() {
  // The function-local static allocates the index once, so SSL_set_ex_data and SSL_get_ex_data in
  // CheckServer always use the same slot.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

// Settings shared by every link made from it through shared_ptr. It owns the SSL_CTX, and its own
// address is registered with OpenSSL both as CheckServer's argument and as the password callback's
// data.
class TlsContext {
 public:
  ~TlsContext() { SSL_CTX_free(ctx); }

  SSL_CTX* ctx = nullptr;
  bool verify = true;
  std::vector<uint8_t> pin;  // empty: none
  std::string key_password;
};

class TlsLink::Impl {
 public:
  Impl(std::shared_ptr<TlsContext> context_in, Socket socket_in, const std::string& peer_in)
      : context(std::move(context_in)), socket(socket_in), peer(peer_in) {}
  // SSL_free also frees both memory BIOs, which SSL_set_bio handed over to the SSL.
  ~Impl() { SSL_free(ssl); }

  Step Handshake();
  Step Flush();
  Step Fail(const std::string& text);

  std::shared_ptr<TlsContext> context;
  Socket socket;
  std::string peer;
  SSL* ssl = nullptr;
  BIO* to_server = nullptr;    // what the engine wrote, for the socket
  BIO* from_server = nullptr;  // what the socket gave, for the engine
  // Encrypted bytes the socket has not taken yet; unsent_from counts how many of them have already
  // been sent.
  std::vector<uint8_t> unsent;
  size_t unsent_from = 0;
  // The first failure text is kept; a later one does not replace it.
  std::string failure;
  TlsFailure failure_kind = TlsFailure::kHandshake;
  bool established = false;
  bool failed = false;
};

namespace {

int PasswordCallback(char* buf, int size, int, void* userdata) {
  const std::string& password = static_cast<TlsContext*>(userdata)->key_password;
  // Copies at most `size` bytes with no terminator and returns the count, so a password longer
  // than the buffer is cut.
  const int n = static_cast<int>(std::min<size_t>(password.size(), static_cast<size_t>(size)));
  std::memcpy(buf, password.data(), static_cast<size_t>(n));
  return n;
}

// The whole check of the server's certificate: OpenSSL's chain, validity
// and name check unless Verify is off, then the pin when one is set. What
// failed is kept in words for the log.
int CheckServer(X509_STORE_CTX* store, void* arg) {
  // Installed as the whole verify callback, this replaces OpenSSL's own check. With verify off,
  // X509_verify_cert is never called and only the pin, if any, is checked.
  const auto* context = static_cast<const TlsContext*>(arg);
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* link = static_cast<TlsLink::Impl*>(SSL_get_ex_data(ssl, LinkIndex()));
  if (context->verify && X509_verify_cert(store) <= 0) {
    link->failure =
        CertificateProblem(X509_STORE_CTX_get_error(store), link->peer, link->failure_kind);
    return 0;
  }
  if (!context->pin.empty()) {
    const std::vector<uint8_t> pin = KeyPin(X509_STORE_CTX_get0_cert(store));
    // The length is tested first, so an empty pin from KeyPin is never compared; CRYPTO_memcmp's
    // time does not depend on where the bytes differ.
    if (pin.size() != kPinBytes || CRYPTO_memcmp(pin.data(), context->pin.data(), kPinBytes) != 0) {
      link->failure = TlsPinMismatch(PinText(pin.data(), pin.size()));
      link->failure_kind = TlsFailure::kPin;
      // Marks the store as failed so the handshake ends as a verification failure.
      X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
  }
  return 1;
}

std::string LoadClientCertificate(TlsContext& c, const TlsSettings& settings) {
  // The password is stored and the callback installed before any file is read, because OpenSSL
  // asks for the password while it reads an encrypted key.
  c.key_password = settings.key_password;
  SSL_CTX_set_default_passwd_cb_userdata(c.ctx, &c);
  SSL_CTX_set_default_passwd_cb(c.ctx, PasswordCallback);
  if (SSL_CTX_use_certificate_chain_file(c.ctx, settings.cert_file.c_str()) != 1) {
    return TlsUnreadableFile("CertFile", settings.cert_file, QueuedError());
  }
  // Without KeyFile, the key is read from CertFile, which must then hold both.
  const std::string& key = settings.key_file.empty() ? settings.cert_file : settings.key_file;
  if (SSL_CTX_use_PrivateKey_file(c.ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    return TlsUnreadableFile("KeyFile", key, QueuedError());
  }
  if (SSL_CTX_check_private_key(c.ctx) != 1) {
    return TlsKeyNotForCertificate(key, QueuedError());
  }
  return {};
}

}  // namespace

std::shared_ptr<TlsContext> MakeTlsContext(const TlsSettings& settings, std::string& problem) {
  // Invalid settings return before any OpenSSL object is made.
  problem = CheckTlsSettings(settings);
  if (!problem.empty()) return nullptr;
  // Starts from an empty error queue so QueuedError reports only this call's errors.
  ERR_clear_error();
  auto c = std::make_shared<TlsContext>();
  c->ctx = SSL_CTX_new(TLS_client_method());
  if (c->ctx == nullptr) {
    problem = WithReason("configuration: the TLS stack cannot be started", QueuedError());
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(
      c->ctx, settings.min_version == TlsVersion::k13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  // A trust store is loaded only when verifying: the system's default paths when CAFile is empty,
  // else CAFile.
  if (settings.verify) {
    if (settings.ca_file.empty()) {
      if (SSL_CTX_set_default_verify_paths(c->ctx) != 1) {
        problem = WithReason("configuration: the system's trusted certificates cannot be read",
                             QueuedError());
      }
    } else if (SSL_CTX_load_verify_locations(c->ctx, settings.ca_file.c_str(), nullptr) != 1) {
      problem = TlsUnreadableFile("CAFile", settings.ca_file, QueuedError());
    }
  }
  if (problem.empty() && !settings.cert_file.empty()) problem = LoadClientCertificate(*c, settings);
  if (!problem.empty()) return nullptr;
  c->verify = settings.verify;
  if (!settings.pin_sha256.empty()) c->pin = PinBytes(settings.pin_sha256);
  // Every connection checks its server; CheckServer decides how.
  SSL_CTX_set_verify(c->ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(c->ctx, CheckServer, c.get());
  return c;
}

TlsLink::TlsLink(std::shared_ptr<TlsContext> context, Socket socket, const std::string& peer)
    : impl_(std::make_unique<Impl>(std::move(context), socket, peer)) {
  Impl& l = *impl_;
  ERR_clear_error();
  l.ssl = SSL_new(l.context->ctx);
  l.to_server = BIO_new(BIO_s_mem());
  l.from_server = BIO_new(BIO_s_mem());
  // Any allocation failure leaves the link failed, so Start returns kFailed without a handshake.
  if (l.ssl == nullptr || l.to_server == nullptr || l.from_server == nullptr) {
    BIO_free(l.to_server);
    BIO_free(l.from_server);
    l.failure = WithReason("the TLS stack cannot start a connection", QueuedError());
    l.failed = true;
    return;
  }
  SSL_set_bio(l.ssl, l.from_server, l.to_server);
  SSL_set_connect_state(l.ssl);
  // Lets CheckServer write the failure into this Impl. Its address stays fixed because the
  // unique_ptr owns it.
  SSL_set_ex_data(l.ssl, LinkIndex(), &l);
  // An address is matched against the certificate's IP addresses; a name
  // against its DNS names, and sent as SNI.
  if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(l.ssl), peer.c_str()) != 1) {
    // Drops the parse error so it is not reported by a later QueuedError.
    ERR_clear_error();
    SSL_set_tlsext_host_name(l.ssl, peer.c_str());
    SSL_set_hostflags(l.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(l.ssl, peer.c_str());
  }
}

TlsLink::~TlsLink() = default;

TlsLink::Step TlsLink::Impl::Fail(const std::string& text) {
  // Keeps a text CheckServer already stored, so a pin mismatch is not hidden by the handshake's
  // generic error.
  if (failure.empty()) failure = text;
  failed = true;
  // The alert that says why goes to the server, if the socket takes it.
  Flush();
  return Step::kFailed;
}

// Drains the engine's output into `unsent`, then sends from `unsent_from`. For example, with 10000
// bytes pending and a socket that takes 6000 before would-block, unsent_from becomes 6000 and
// kWaiting is returned. Writable later sends the other 4000 and clears the buffer.
TlsLink::Step TlsLink::Impl::Flush() {
  char piece[4096];
  int n = 0;
  while ((n = BIO_read(to_server, piece, sizeof piece)) > 0) {
    unsent.insert(unsent.end(), piece, piece + n);
  }
  while (unsent_from < unsent.size()) {
    const int sent = platform::Send(socket, unsent.data() + unsent_from,
                                    static_cast<int>(unsent.size() - unsent_from));
    if (sent < 0) {
      // What the socket cannot take now goes at its write notification.
      return LastSocketError() == kWsaEWouldBlock ? Step::kWaiting : Step::kSocketFailed;
    }
    unsent_from += static_cast<size_t>(sent);
  }
  unsent.clear();
  unsent_from = 0;
  return Step::kWaiting;
}

TlsLink::Step TlsLink::Impl::Handshake() {
  ERR_clear_error();
  const int rc = SSL_do_handshake(ssl);
  if (rc == 1) {
    established = true;
    // Sends the handshake's last messages; a socket failure here outranks the success.
    const Step flushed = Flush();
    return flushed == Step::kWaiting ? Step::kEstablished : flushed;
  }
  const int error = SSL_get_error(ssl, rc);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Flush();
  // The first error is peeked before the queue is cleared, so HandshakeProblem sees the earliest
  // reason.
  const unsigned long queued = ERR_peek_error();
  ERR_clear_error();
  if (!failure.empty()) return Fail(failure);
  // No queued error means the engine ran out of input because the server ended the connection.
  if (queued == 0) return Fail("handshake failed: the connection ended");
  return Fail(HandshakeProblem(queued, failure_kind));
}

TlsLink::Step TlsLink::Start() {
  if (impl_->failed) return Step::kFailed;
  return impl_->Handshake();
}

TlsLink::Step TlsLink::Readable(std::vector<std::vector<uint8_t>>& plain) {
  Impl& l = *impl_;
  if (l.failed) return Step::kFailed;
  std::vector<uint8_t> block;
  const Step read = ReadTlsPiece(l.socket, block);
  // Nothing read: the step from ReadTlsPiece, such as waiting or a socket failure, is passed on.
  if (block.empty()) return read;
  BIO_write(l.from_server, block.data(), static_cast<int>(block.size()));
  Step step = Step::kWaiting;
  if (!l.established) {
    step = l.Handshake();
    // If the handshake completes here, application data that came in the same block is read at
    // once; `step` stays kEstablished so the caller still learns of it.
    if (step != Step::kEstablished) return step;
  }
  // 16384 bytes is the largest plaintext one TLS record carries, so each SSL_read yields at most
  // one full record.
  uint8_t record[16384];
  for (;;) {
    ERR_clear_error();
    const int n = SSL_read(l.ssl, record, sizeof record);
    if (n > 0) {
      plain.emplace_back(record, record + n);
      continue;
    }
    const int error = SSL_get_error(l.ssl, n);
    // Wants more, or the server's close_notify: its close notification
    // follows.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
        error == SSL_ERROR_ZERO_RETURN) {
      break;
    }
    const unsigned long queued = ERR_peek_error();
    ERR_clear_error();
    // After the handshake from the client's side, a server may still refuse
    // it (TLS 1.3 checks the client's certificate then).
    return l.Fail(queued == 0 ? "connection failed: the server's records ended"
                              : HandshakeProblem(queued, l.failure_kind));
  }
  // Sends whatever the engine wrote while reading records.
  const Step flushed = l.Flush();
  return flushed == Step::kWaiting ? step : flushed;
}

TlsLink::Step TlsLink::Writable() {
  if (impl_->failed) return Step::kWaiting;
  // Sends what an earlier Flush had to keep back.
  return impl_->Flush();
}

int TlsLink::Send(const void* data, int len) {
  Impl& l = *impl_;
  // Errors use the socket layer's codes, so a caller treats the link like a plain socket.
  if (!l.established || l.failed) {
    SetLastSocketError(kWsaENotConn);
    return kSocketError;
  }
  ERR_clear_error();
  // Anything short of writing all `len` bytes counts as a failure.
  if (SSL_write(l.ssl, data, len) != len) {
    l.Fail(WithReason("a record could not be written", QueuedError()));
    SetLastSocketError(kWsaEConnAborted);
    return kSocketError;
  }
  // Bytes still waiting in `unsent` count as sent; only a socket failure turns into an error.
  return l.Flush() == Step::kSocketFailed ? kSocketError : len;
}

void TlsLink::Shutdown() {
  Impl& l = *impl_;
  if (!l.established || l.failed) return;
  ERR_clear_error();
  // Queues close_notify for the server; its result is not used and its errors are dropped.
  SSL_shutdown(l.ssl);
  ERR_clear_error();
  l.Flush();
}

bool TlsLink::Established() const { return impl_->established; }
const std::string& TlsLink::Failure() const { return impl_->failure; }
TlsFailure TlsLink::FailureKind() const { return impl_->failure_kind; }

std::string TlsLink::Version() const { return SSL_get_version(impl_->ssl); }

std::string TlsLink::Cipher() const {
  const char* name = SSL_get_cipher_name(impl_->ssl);
  return name != nullptr ? name : "";
}

std::string TlsLink::PeerSubject() const {
  X509* certificate = SSL_get0_peer_certificate(impl_->ssl);
  if (certificate == nullptr) return {};
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return {};
  // Writes the subject in RFC 2253 form into a memory BIO.
  X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
  char* text = nullptr;
  const long n = BIO_get_mem_data(out, &text);
  // The BIO's data has no terminator, so its length is used; the copy is made before BIO_free
  // releases that memory.
  std::string subject(text, static_cast<size_t>(std::max(n, 0L)));
  BIO_free(out);
  return subject;
}

}  // namespace devado::platform
