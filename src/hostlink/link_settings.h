// What the sessions of a process share on their links: the cipher passes
// and the answer timeout, fixed at start-up from the configuration, and the
// one seal number that every session's frames carry. Each session hands them
// to its protocol core. And how sessions reach the server (TLS or plain TCP)
// and what their log keeps of the logon: set once at start-up, taken by each
// session when it is made, so that nothing below reads the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/tls.h"
#include "protocol/seal_number.h"

namespace devado {

// The number of cipher passes of every frame: 7, or 10 for installations
// that select it at start-up.
uint16_t CipherPasses();
void SetCipherPasses(uint16_t passes);

// Seconds that a session awaits the answer once its transaction is
// accepted; 0 (the default) waits without limit.
int32_t AnswerTimeout();
void SetAnswerTimeout(int32_t seconds);

// The seal number of the process: the last sound frame any session received
// sets it, and every frame sent carries it. 0 at start.
TSealNumber& ProcessSealNumber();

struct TLinkSettings {
  // Every connection runs TLS from its first byte; off, plain TCP.
  bool tls = false;
  platform::TlsSettings tls_settings;
  // The name the server's certificate must carry; empty: the connection's
  // address.
  std::string server_name;
  // A TLS setting that cannot be used: every session fails with it, and no
  // connection is made.
  std::string tls_problem;
  // The logon password is logged as it is, not masked.
  bool keep_logon_password = false;
};

// The settings and, with TLS, the context made from them: made when the
// first session needs it (not at load, where a system may forbid loading
// its TLS stack), once.
class TLinkConfig {
 public:
  explicit TLinkConfig(TLinkSettings settings) : settings_(std::move(settings)) {}

  const TLinkSettings& Settings() const { return settings_; }
  // The context, or null with the reason in `problem`.
  std::shared_ptr<platform::TlsContext> TlsContext(std::string& problem) const;

 private:
  TLinkSettings settings_;
  mutable std::mutex lock_;
  mutable bool made_ = false;
  mutable std::shared_ptr<platform::TlsContext> context_;
  mutable std::string problem_;
};

void SetLinkSettings(TLinkSettings settings);
// The settings in force: plain TCP, the password masked, until set.
std::shared_ptr<const TLinkConfig> LinkConfig();
// Lets the settings and their TLS context go (shutdown, while the TLS stack
// is still there); the next use starts from the defaults.
void ReleaseLinkSettings();

}  // namespace devado
