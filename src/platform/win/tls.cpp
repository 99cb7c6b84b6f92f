// The TLS client on Windows: not yet on SChannel. Every context is refused
// as a configuration that cannot be used, so that a library told to use
// TLS makes no connection at all rather than one in plain.
#include "platform/tls.h"

namespace devado::platform {

class TlsContext {};

class TlsLink::Impl {
 public:
  std::string failure = "TLS is not available in this build";
};

std::shared_ptr<TlsContext> MakeTlsContext(const TlsSettings& settings, std::string& problem) {
  problem = CheckTlsSettings(settings);
  if (problem.empty()) {
    problem = "configuration: TLS is not yet available in the Windows build; no connection is made";
  }
  return nullptr;
}

TlsLink::TlsLink(std::shared_ptr<TlsContext>, Socket, const std::string&)
    : impl_(std::make_unique<Impl>()) {}
TlsLink::~TlsLink() = default;
TlsLink::Step TlsLink::Start() { return Step::kFailed; }
TlsLink::Step TlsLink::Readable(std::vector<std::vector<uint8_t>>&) { return Step::kFailed; }
TlsLink::Step TlsLink::Writable() { return Step::kFailed; }
int TlsLink::Send(const void*, int) {
  SetLastSocketError(kWsaENotConn);
  return kSocketError;
}
void TlsLink::Shutdown() {}
bool TlsLink::Established() const { return false; }
const std::string& TlsLink::Failure() const { return impl_->failure; }
TlsFailure TlsLink::FailureKind() const { return TlsFailure::kHandshake; }
std::string TlsLink::Version() const { return {}; }
std::string TlsLink::Cipher() const { return {}; }
std::string TlsLink::PeerSubject() const { return {}; }

}  // namespace devado::platform
