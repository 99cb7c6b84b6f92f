// The TLS client on SChannel (secur32). The stack makes the handshake's
// messages and the records; this file moves their bytes to and from the
// socket with the layer's own Send and Recv, as the OpenSSL backend does.
// The server is checked here once the stack has finished the handshake and
// before a byte of application data is read or written
// (tls_server_check.cpp); the server's plain bytes before that tell the
// cause of a failure that the stack reports with a generic code
// (common/tls_record_scan.h).
#include "platform/tls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/common/tls_read.h"
#include "platform/common/tls_record_scan.h"
#include "platform/common/tls_words.h"
#include "platform/win/tls_certificates.h"
#include "platform/win/tls_names.h"

namespace devado::platform {
namespace {

using tls::ProtocolName;
using tls::StatusText;
using tls::VersionName;

constexpr ULONG kRequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

DWORD ProtocolsFrom(TlsVersion minimum) {
  return minimum == TlsVersion::k13 ? SP_PROT_TLS1_3_CLIENT
                                    : SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
}

// Wine's SChannel (measured with Wine 8) takes SCH_CREDENTIALS but ignores
// its protocol list, and would offer TLS 1.0 and 1.1; it keeps to the list
// of SCHANNEL_CRED.
bool StackIgnoresProtocolList() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

class TlsContext {
 public:
  ~TlsContext() {
    if (have_credentials) FreeCredentialsHandle(&credentials);
  }

  CredHandle credentials{};
  bool have_credentials = false;
  tls::ServerTrust trust;
  tls::Certificate client;  // for as long as the credentials
  TlsVersion min_version = TlsVersion::k12;
};

namespace {

// The credentials for every connection: the versions allowed, the client's
// certificate, and the server left to this backend's own check. The newer
// structure where the system keeps to its protocol list (TLS 1.3 needs it),
// the older one where it does not or knows no other.
SECURITY_STATUS AcquireCredentials(TlsContext& c, TlsVersion minimum) {
  PCCERT_CONTEXT certificates[1] = {c.client.get()};
  const DWORD flags =
      SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TimeStamp expiry{};
  SECURITY_STATUS status = SEC_E_UNSUPPORTED_FUNCTION;
  if (!StackIgnoresProtocolList()) {
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~ProtocolsFrom(minimum);
    SCH_CREDENTIALS credentials{};
    credentials.dwVersion = SCH_CREDENTIALS_VERSION;
    credentials.dwFlags = flags;
    credentials.cCreds = c.client != nullptr ? 1 : 0;
    credentials.paCred = certificates;
    credentials.cTlsParameters = 1;
    credentials.pTlsParameters = &parameters;
    status =
        AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, &credentials, nullptr, nullptr, &c.credentials, &expiry);
    if (status == SEC_E_OK) return status;
  }
  SCHANNEL_CRED credentials{};
  credentials.dwVersion = SCHANNEL_CRED_VERSION;
  credentials.grbitEnabledProtocols = ProtocolsFrom(minimum);
  credentials.dwFlags = flags;
  credentials.cCreds = c.client != nullptr ? 1 : 0;
  credentials.paCred = certificates;
  return AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                   nullptr, &credentials, nullptr, nullptr, &c.credentials,
                                   &expiry);
}

}  // namespace

std::shared_ptr<TlsContext> MakeTlsContext(const TlsSettings& settings, std::string& problem) {
  problem = CheckTlsSettings(settings);
  if (!problem.empty()) return nullptr;
  auto c = std::make_shared<TlsContext>();
  c->min_version = settings.min_version;
  c->trust.verify = settings.verify;
  if (!settings.pin_sha256.empty()) c->trust.pin = PinBytes(settings.pin_sha256);
  if (settings.verify && !settings.ca_file.empty()) {
    c->trust.ca = tls::ReadCaFile(settings.ca_file, problem);
    if (c->trust.ca == nullptr) return nullptr;
  }
  if (!settings.cert_file.empty()) {
    c->client = tls::ReadClientCertificate(settings, problem);
    if (c->client == nullptr) return nullptr;
  }
  const SECURITY_STATUS status = AcquireCredentials(*c, settings.min_version);
  if (status != SEC_E_OK) {
    // TLS 1.3 alone refused where TLS 1.2 is taken: the stack has no 1.3,
    // and the setting cannot be met on this system whatever the server.
    TlsContext probe;
    if (settings.min_version == TlsVersion::k13 &&
        AcquireCredentials(probe, TlsVersion::k12) == SEC_E_OK) {
      probe.have_credentials = true;
      problem = WithReason(
          "configuration: MinVersion 1.3 asks for TLS 1.3, which this system's TLS stack does "
          "not offer",
          StatusText(status));
    } else {
      problem = WithReason("configuration: the TLS stack refuses the settings", StatusText(status));
    }
    return nullptr;
  }
  c->have_credentials = true;
  return c;
}

class TlsLink::Impl {
 public:
  Impl(std::shared_ptr<TlsContext> context_in, Socket socket_in, const std::string& peer_in)
      : context(std::move(context_in)), socket(socket_in), peer(peer_in) {
    uint8_t address[4];
    // A name goes to the server as SNI; an address does not.
    send_name = !tls::ParseIpv4(peer, address);
  }
  ~Impl() {
    if (have_handle) DeleteSecurityContext(&handle);
  }

  Step Handshake();
  Step Finish();
  Step Decrypt(std::vector<std::vector<uint8_t>>& plain);
  Step Flush();
  Step Fail(const std::string& text, TlsFailure kind = TlsFailure::kHandshake);
  std::string HandshakeFailure(SECURITY_STATUS status, TlsFailure& kind) const;
  void TakeToken(SecBuffer& token);
  void KeepUnread(const SecBuffer& extra);
  void QueueCloseNotify();
  SECURITY_STATUS Initialize(SecBufferDesc* input, SecBufferDesc* output);

  std::shared_ptr<TlsContext> context;
  Socket socket;
  std::string peer;
  bool send_name = false;
  CtxtHandle handle{};
  bool have_handle = false;
  ULONG request_flags = kRequestFlags;
  SecPkgContext_StreamSizes sizes{};
  TlsRecordScan scan;
  std::vector<uint8_t> incoming;  // the server's bytes the stack has not taken yet
  std::vector<uint8_t> unsent;
  size_t unsent_from = 0;
  std::string failure;
  TlsFailure failure_kind = TlsFailure::kHandshake;
  bool established = false;
  bool in_handshake = true;  // the stack's handshake runs (again, when the server asks)
  bool asked_for_certificate = false;
  bool failed = false;
};

SECURITY_STATUS TlsLink::Impl::Initialize(SecBufferDesc* input, SecBufferDesc* output) {
  ULONG attributes = 0;
  const SECURITY_STATUS status = InitializeSecurityContextA(
      &context->credentials, have_handle ? &handle : nullptr,
      send_name ? const_cast<char*>(peer.c_str()) : nullptr, request_flags, 0, 0, input, 0, &handle,
      output, &attributes, nullptr);
  // A first call that fails makes no context.
  have_handle = have_handle || !FAILED(status);
  return status;
}

void TlsLink::Impl::TakeToken(SecBuffer& token) {
  if (token.pvBuffer == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(token.pvBuffer);
  unsent.insert(unsent.end(), bytes, bytes + token.cbBuffer);
  FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
}

void TlsLink::Impl::KeepUnread(const SecBuffer& extra) {
  if (extra.BufferType != SECBUFFER_EXTRA || extra.cbBuffer == 0) {
    incoming.clear();
    return;
  }
  incoming.erase(incoming.begin(), incoming.end() - static_cast<std::ptrdiff_t>(extra.cbBuffer));
}

TlsLink::Step TlsLink::Impl::Fail(const std::string& text, TlsFailure kind) {
  if (failure.empty()) {
    failure = text;
    failure_kind = kind;
  }
  failed = true;
  // An alert the stack made goes to the server, if the socket takes it.
  Flush();
  // The stack's context goes at once, not with the session, which a host
  // may keep until it exits.
  if (have_handle) DeleteSecurityContext(&handle);
  have_handle = false;
  handle = {};
  return Step::kFailed;
}

TlsLink::Step TlsLink::Impl::Flush() {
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

// What failed, when the stack gives the handshake up: first what the
// server's own plain bytes say, then the stack's code.
std::string TlsLink::Impl::HandshakeFailure(SECURITY_STATUS status, TlsFailure& kind) const {
  const std::string reason = StatusText(status);
  kind = TlsFailure::kHandshake;
  const int alert = scan.Alert();
  if (alert >= 0) {
    const std::string said = "the server's alert " + TlsAlertName(alert) + "; " + reason;
    if (alert == kTlsAlertProtocolVersion) {
      kind = TlsFailure::kVersion;
      return TlsNoCommonVersion(said);
    }
    const bool asked = asked_for_certificate || scan.AskedForCertificate();
    if (IsClientCertificateAlert(alert) || (asked && alert == kTlsAlertHandshakeFailure)) {
      return TlsClientCertificateRefused(said);
    }
    return TlsHandshakeFailed(said);
  }
  const uint16_t version = scan.ServerHelloVersion();
  if (version != 0 && version < 0x0303) {
    kind = TlsFailure::kVersion;
    return TlsNoCommonVersion("the server chose " + VersionName(version) + "; " + reason);
  }
  switch (status) {
    case SEC_E_UNSUPPORTED_FUNCTION:
    case SEC_E_ALGORITHM_MISMATCH:
      kind = TlsFailure::kVersion;
      return TlsNoCommonVersion(reason);
    case SEC_E_ILLEGAL_MESSAGE:
    case SEC_E_INVALID_TOKEN:
      if (version == 0) return TlsNotTls(reason);
      break;
    default:
      break;
  }
  return TlsHandshakeFailed(reason);
}

// Gives the server's bytes to the stack until it needs more or is done.
TlsLink::Step TlsLink::Impl::Handshake() {
  for (;;) {
    SecBuffer in[2] = {
        {static_cast<ULONG>(incoming.size()), SECBUFFER_TOKEN, incoming.data()},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
    const SECURITY_STATUS status = Initialize(have_handle ? &in_desc : nullptr, &out_desc);
    TakeToken(out[0]);
    switch (status) {
      case SEC_E_INCOMPLETE_MESSAGE:
        return Flush();
      case SEC_I_INCOMPLETE_CREDENTIALS:
        // The server asks for a certificate and has none: the handshake
        // goes on without one, and the server decides.
        asked_for_certificate = true;
        if ((request_flags & ISC_REQ_USE_SUPPLIED_CREDS) != 0) {
          return Fail(TlsHandshakeFailed(StatusText(status)));
        }
        request_flags |= ISC_REQ_USE_SUPPLIED_CREDS;
        continue;
      case SEC_I_CONTINUE_NEEDED:
        KeepUnread(in[1]);
        if (incoming.empty()) return Flush();
        continue;
      case SEC_E_OK:
        KeepUnread(in[1]);
        return Finish();
      default: {
        TlsFailure kind = TlsFailure::kHandshake;
        std::string text = HandshakeFailure(status, kind);
        return Fail(text, kind);
      }
    }
  }
}

// The stack is done: the version and the server are checked before
// anything else happens.
TlsLink::Step TlsLink::Impl::Finish() {
  in_handshake = false;
  std::string problem;
  TlsFailure kind = TlsFailure::kHandshake;
  SecPkgContext_ConnectionInfo connection{};
  SECURITY_STATUS status =
      QueryContextAttributesA(&handle, SECPKG_ATTR_CONNECTION_INFO, &connection);
  if (status != SEC_E_OK) problem = TlsHandshakeFailed(StatusText(status));
  // Never below the settings, whatever the stack let through.
  if (problem.empty() && (connection.dwProtocol & ProtocolsFrom(context->min_version)) == 0) {
    kind = TlsFailure::kVersion;
    problem = TlsNoCommonVersion("the server chose " + ProtocolName(connection.dwProtocol) +
                                 "; MinVersion is " +
                                 (context->min_version == TlsVersion::k13 ? "1.3" : "1.2"));
  }
  PCCERT_CONTEXT remote = nullptr;
  if (problem.empty()) {
    status = QueryContextAttributesA(&handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
    if (status != SEC_E_OK || remote == nullptr) {
      kind = TlsFailure::kUntrusted;
      problem = TlsUntrusted("the server sent no certificate; " + StatusText(status));
    }
  }
  const tls::Certificate certificate(remote);
  if (problem.empty()) problem = tls::CheckServer(context->trust, certificate.get(), peer, kind);
  if (problem.empty()) {
    kind = TlsFailure::kHandshake;
    status = QueryContextAttributesA(&handle, SECPKG_ATTR_STREAM_SIZES, &sizes);
    if (status != SEC_E_OK) problem = TlsHandshakeFailed(StatusText(status));
  }
  if (!problem.empty()) {
    QueueCloseNotify();
    return Fail(problem, kind);
  }
  if (established) return Flush();
  established = true;
  const Step flushed = Flush();
  return flushed == Step::kWaiting ? Step::kEstablished : flushed;
}

// Each whole record's plain bytes, in order, as one entry.
TlsLink::Step TlsLink::Impl::Decrypt(std::vector<std::vector<uint8_t>>& plain) {
  while (!incoming.empty() && !in_handshake) {
    SecBuffer buffers[4] = {
        {static_cast<ULONG>(incoming.size()), SECBUFFER_DATA, incoming.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&handle, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) break;
    if (status == SEC_I_CONTEXT_EXPIRED) {
      // The server's close_notify: its close notification follows.
      incoming.clear();
      break;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
      const std::string reason = StatusText(status);
      // TLS 1.3 refuses a client certificate after the client's side of
      // the handshake is done.
      if (asked_for_certificate && context->client == nullptr) {
        return Fail(TlsClientCertificateRefused(reason));
      }
      return Fail("connection failed: a record from the server cannot be read (" + reason + ")");
    }
    std::vector<uint8_t> rest;
    for (const SecBuffer& b : buffers) {
      const auto* bytes = static_cast<const uint8_t*>(b.pvBuffer);
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
        plain.emplace_back(bytes, bytes + b.cbBuffer);
      } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
        rest.assign(bytes, bytes + b.cbBuffer);
      }
    }
    incoming = std::move(rest);
    if (status == SEC_I_RENEGOTIATE) {
      // The server's handshake messages after the handshake (TLS 1.3's
      // tickets and key updates, a renegotiation): the stack takes them as
      // a handshake of their own, with what follows them.
      in_handshake = true;
      const Step step = Handshake();
      if (step == Step::kFailed || step == Step::kSocketFailed) return step;
    }
  }
  return Flush();
}

void TlsLink::Impl::QueueCloseNotify() {
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
  SecBufferDesc control_desc{SECBUFFER_VERSION, 1, &control};
  if (ApplyControlToken(&handle, &control_desc) != SEC_E_OK) return;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
  Initialize(nullptr, &out_desc);
  TakeToken(out[0]);
}

TlsLink::TlsLink(std::shared_ptr<TlsContext> context, Socket socket, const std::string& peer)
    : impl_(std::make_unique<Impl>(std::move(context), socket, peer)) {}

TlsLink::~TlsLink() = default;

TlsLink::Step TlsLink::Start() {
  if (impl_->failed) return Step::kFailed;
  return impl_->Handshake();
}

TlsLink::Step TlsLink::Readable(std::vector<std::vector<uint8_t>>& plain) {
  Impl& l = *impl_;
  if (l.failed) return Step::kFailed;
  std::vector<uint8_t> block;
  const Step read = ReadTlsPiece(l.socket, block);
  if (block.empty()) return read;
  if (!l.established) {
    // The stack would wait for the rest of a "record" that is none.
    l.scan.Feed(block.data(), block.size());
    if (l.scan.NotTls()) {
      return l.Fail(TlsNotTls("the server sent " + l.scan.FirstBytes() + " ..."));
    }
  }
  l.incoming.insert(l.incoming.end(), block.begin(), block.end());
  Step step = Step::kWaiting;
  if (l.in_handshake) {
    step = l.Handshake();
    if (step != Step::kEstablished && step != Step::kWaiting) return step;
  }
  const Step decrypted = l.Decrypt(plain);
  return decrypted == Step::kWaiting ? step : decrypted;
}

TlsLink::Step TlsLink::Writable() {
  if (impl_->failed) return Step::kWaiting;
  return impl_->Flush();
}

int TlsLink::Send(const void* data, int len) {
  Impl& l = *impl_;
  if (!l.established || l.failed) {
    SetLastSocketError(kWsaENotConn);
    return kSocketError;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  const ULONG header = l.sizes.cbHeader;
  const ULONG trailer = l.sizes.cbTrailer;
  for (int done = 0; done < len;) {
    // One record for the bytes of one call, unless they are more than a
    // record holds.
    const auto n = static_cast<ULONG>(
        std::min<ULONG>(static_cast<ULONG>(len - done), l.sizes.cbMaximumMessage));
    std::vector<uint8_t> record(header + n + trailer);
    std::memcpy(record.data() + header, bytes + done, n);
    SecBuffer buffers[4] = {
        {header, SECBUFFER_STREAM_HEADER, record.data()},
        {n, SECBUFFER_DATA, record.data() + header},
        {trailer, SECBUFFER_STREAM_TRAILER, record.data() + header + n},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&l.handle, 0, &desc, 0);
    if (status != SEC_E_OK) {
      l.Fail(WithReason("a record could not be written", StatusText(status)));
      SetLastSocketError(kWsaEConnAborted);
      return kSocketError;
    }
    const size_t written = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    l.unsent.insert(l.unsent.end(), record.begin(),
                    record.begin() + static_cast<std::ptrdiff_t>(written));
    done += static_cast<int>(n);
  }
  return l.Flush() == Step::kSocketFailed ? kSocketError : len;
}

void TlsLink::Shutdown() {
  Impl& l = *impl_;
  if (!l.established || l.failed) return;
  l.QueueCloseNotify();
  l.Flush();
}

bool TlsLink::Established() const { return impl_->established; }
const std::string& TlsLink::Failure() const { return impl_->failure; }
TlsFailure TlsLink::FailureKind() const { return impl_->failure_kind; }

std::string TlsLink::Version() const {
  if (!impl_->have_handle) return {};
  SecPkgContext_ConnectionInfo connection{};
  if (QueryContextAttributesA(&impl_->handle, SECPKG_ATTR_CONNECTION_INFO, &connection) !=
      SEC_E_OK) {
    return {};
  }
  return ProtocolName(connection.dwProtocol);
}

std::string TlsLink::Cipher() const {
  if (!impl_->have_handle) return {};
  SecPkgContext_CipherInfo info{};
  info.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
  if (QueryContextAttributesW(&impl_->handle, SECPKG_ATTR_CIPHER_INFO, &info) == SEC_E_OK) {
    std::string name;
    for (size_t i = 0; i < SZ_ALG_MAX_SIZE && info.szCipherSuite[i] != 0; ++i) {
      const WCHAR c = info.szCipherSuite[i];
      name += c < 128 ? static_cast<char>(c) : '?';
    }
    // A stack that cannot name the whole suite is described below instead.
    if (!name.empty() && name.find('<') == std::string::npos) return name;
  }
  SecPkgContext_ConnectionInfo connection{};
  if (QueryContextAttributesA(&impl_->handle, SECPKG_ATTR_CONNECTION_INFO, &connection) !=
      SEC_E_OK) {
    return {};
  }
  return tls::DescribeConnection(connection);
}

std::string TlsLink::PeerSubject() const {
  if (!impl_->have_handle) return {};
  PCCERT_CONTEXT remote = nullptr;
  if (QueryContextAttributesA(&impl_->handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) !=
          SEC_E_OK ||
      remote == nullptr) {
    return {};
  }
  const tls::Certificate certificate(remote);
  return tls::SubjectText(certificate.get());
}

}  // namespace devado::platform
