// The configuration read at start-up: which installation this is, and so how
// many cipher passes every frame gets; whether the log masks card numbers;
// and how long an answer is awaited.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostlink/link_settings.h"
#include "platform/profile.h"

namespace devado {

// The configuration file, read once and then looked up in memory. Its
// values are enciphered (see protect/crypt_ini_file.h). A file that is not a
// regular file of at most platform::kMaxProfileBytes is not read: every key
// then gives its default, and Problem() says why.
class Config {
 public:
  // Reads the file; never raises (a failure leaves every key at its default).
  static Config Load(const std::string& file_name) noexcept;

  // The value, or default_value when the key is missing, empty or cannot be
  // deciphered.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // The value read as an integer, or default_value when it is none.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;

  // Why the file was not used, as a line for the log; empty when it was read
  // or does not exist.
  const std::string& Problem() const { return problem_; }

 private:
  Config() = default;

  platform::LoadedProfile profile_;
  std::string problem_;
};

// "InstalledBy" from section "Install"; when it is absent, an installation
// without a server address but with a local site number counts as 1, every
// other as 0.
int32_t ReadInstalledBy(const Config& config);

// 10 passes for installations of kind 1, 7 for every other.
uint16_t CipherPassesFor(int32_t installed_by);

// "MaskCardNumbers" in section "Log": 1 masks card numbers in the log's
// records; any other value, or none, leaves them as they are.
bool ReadMaskCardNumbers(const Config& config);

// Section "TLS" (every connection under TLS, how the server is checked, the
// client's certificate) and "KeepLogonPassword" of section "Log". A file
// name without a folder is in the home folder, beside Devado.ini. A value
// that cannot be used (Enabled or Verify other than 0 or 1, a MinVersion
// other than 1.2 or 1.3, Verify 0 without a pin) leaves TLS on with the
// problem set: no session then connects, rather than one in plain or
// unchecked.
TLinkSettings ReadLinkSettings(const Config& config);

// Seconds that a session awaits its answer once the transaction is
// accepted: DEVADO_ANSWER_TIMEOUT when set, else "AnswerTimeout" in section
// "Session"; 0, a negative value or none waits without limit.
int32_t ReadAnswerTimeout(const Config& config);

}  // namespace devado
