// TLS under the protocol: each connection of a session with TLS on runs its
// handshake from the connect notification, and its records carry the frames
// both ways. The protocol's core sees the plain bytes only and knows nothing
// of this. A TLS failure is for good (a certificate does not mend itself):
// the session ends with 6 at once, before any protocol byte has gone out.
#include <cstring>
#include <string>
#include <vector>

#include "devado32.h"
#include "hostlink/dev_ado_session.h"
#include "log/log.h"
#include "support/sock_error.h"

namespace devado {
namespace {

// The cause a TLS failure of this kind gives the session.
int32_t TlsCause(platform::TlsFailure kind) {
  switch (kind) {
    case platform::TlsFailure::kUntrusted:
      return DV_REASON_TLS_UNTRUSTED;
    case platform::TlsFailure::kName:
      return DV_REASON_TLS_NAME;
    case platform::TlsFailure::kExpired:
      return DV_REASON_TLS_EXPIRED;
    case platform::TlsFailure::kPin:
      return DV_REASON_TLS_PIN;
    case platform::TlsFailure::kVersion:
      return DV_REASON_TLS_VERSION;
    case platform::TlsFailure::kHandshake:
      break;
  }
  return DV_REASON_TLS_HANDSHAKE;
}

}  // namespace

bool TDevAdoSession::TlsUsable() {
  if (!link_->Settings().tls) return true;
  std::string problem;
  if (link_->TlsContext(problem) != nullptr) return true;
  TlsFailed(DV_REASON_TLS_CONFIG, problem);
  return false;
}

void TDevAdoSession::StartTls() {
  std::string problem;
  std::shared_ptr<platform::TlsContext> context = link_->TlsContext(problem);
  if (context == nullptr) {
    TlsFailed(DV_REASON_TLS_CONFIG, problem);
    return;
  }
  const TLinkSettings& settings = link_->Settings();
  const std::string peer =
      settings.server_name.empty()
          ? std::string(reinterpret_cast<const char*>(Connection()),
                        strnlen(reinterpret_cast<const char*>(Connection()), kConnectionSize))
          : settings.server_name;
  tls_ = std::make_unique<platform::TlsLink>(std::move(context), socket_, peer);
  TlsStepDone(tls_->Start(), kCtxSending);
}

void TDevAdoSession::TlsDataArrived() {
  if (socket_ == platform::kInvalidSocket || !connected_) return;
  // The records this read brings are logged in one append with what they
  // lead to, the handshake's line included.
  TLogBatch log_batch;
  std::vector<std::vector<uint8_t>> records;
  const platform::TlsLink::Step step = tls_->Readable(records);
  if (step == platform::TlsLink::Step::kEstablished) TlsStepDone(step, kCtxReceiving);
  // Each record's bytes as one read of a plain connection, in order, as
  // long as the connection they came on lasts.
  const platform::Socket socket = socket_;
  for (const std::vector<uint8_t>& bytes : records) {
    if (socket_ != socket || tls_ == nullptr) return;
    Apply(core_.BytesArrived(bytes.data(), bytes.size()));
  }
  if (socket_ == socket && tls_ != nullptr && step != platform::TlsLink::Step::kEstablished) {
    TlsStepDone(step, kCtxReceiving);
  }
}

void TDevAdoSession::TlsWritable() {
  if (socket_ == platform::kInvalidSocket || !connected_) return;
  TlsStepDone(tls_->Writable(), kCtxSending);
}

void TDevAdoSession::TlsStepDone(platform::TlsLink::Step step, int32_t context) {
  switch (step) {
    case platform::TlsLink::Step::kWaiting:
      return;
    case platform::TlsLink::Step::kEstablished:
      LogText("TLS established: " + tls_->Version() + ", " + tls_->Cipher() + ", server " +
              tls_->PeerSubject());
      return;
    case platform::TlsLink::Step::kFailed:
      TlsFailed(TlsCause(tls_->FailureKind()), tls_->Failure());
      return;
    case platform::TlsLink::Step::kSocketFailed: {
      const int32_t code = platform::LastSocketError();
      Apply(core_.SocketFailed(code != 0 ? code : DV_REASON_DISCONNECTED,
                               SockErrorMessage(code, context), context == kCtxSending));
      return;
    }
  }
}

void TDevAdoSession::TlsFailed(int32_t cause, const std::string& what) {
  // One place that says why and ends the session: no reconnection.
  Apply(core_.LinkFailed(cause, "TLS failed: " + what));
}

void TDevAdoSession::TlsEnd() {
  if (tls_ == nullptr) return;
  if (socket_ != platform::kInvalidSocket && connected_) tls_->Shutdown();
  tls_.reset();
}

}  // namespace devado
