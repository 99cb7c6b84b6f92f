/*
 * Loads the enciphered configuration file once, then derives the start-up settings from it in
 * memory. Config::Load reads the file and records why it was ignored, if it was. ReadString
 * deciphers each stored value with kConfigPasses passes, and ReadInteger parses that text. So
 * every reader falls back to its default for a key that is missing, empty or undecipherable. The
 * free functions build on these two readers: the installation kind, the cipher passes, card
 * masking, the TLS settings and the answer timeout.
 */
#include "library/config.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/conversion.h"
#include "platform/environment.h"
#include "platform/file_errors.h"
#include "platform/paths.h"
#include "protect/crypt_ini_file.h"

namespace devado {
namespace {

// The passes of every value of the configuration file.
constexpr int32_t kConfigPasses = 21;

// A missing file gives no text, because every key then simply gives its default. An unreadable
// file falls out of the switch so that the text can name its system error.
std::string ProblemText(const std::string& file_name, const platform::LoadedProfile& profile) {
  switch (profile.Status()) {
    case platform::ProfileStatus::kRead:
    case platform::ProfileStatus::kMissing:
      return {};
    case platform::ProfileStatus::kNotRegular:
      return file_name + " ignored: not a regular file";
    case platform::ProfileStatus::kTooLarge:
      return file_name + " ignored: larger than " + std::to_string(platform::kMaxProfileBytes) +
             " bytes";
    case platform::ProfileStatus::kUnreadable:
      break;
  }
  return file_name + " ignored: cannot be read (" +
         platform::DescribeFileError(profile.SystemError()) + ")";
}

}  // namespace

Config Config::Load(const std::string& file_name) noexcept {
  Config config;
  try {
    config.profile_ = platform::LoadedProfile::Load(file_name);
    config.problem_ = ProblemText(file_name, config.profile_);
  } catch (...) {
    // Out of memory, most likely: the defaults, and a line if one fits.
    config.profile_ = platform::LoadedProfile();
    // Building this line can throw too; then the problem stays empty rather than leaving a
    // noexcept function.
    try {
      config.problem_ = file_name + " ignored: it could not be read into memory";
    } catch (...) {
      config.problem_.clear();
    }
  }
  return config;
}

std::string Config::ReadString(std::string_view section, std::string_view key,
                               std::string_view default_value) const {
  const std::optional<std::string_view> stored = profile_.Value(section, key);
  // An empty stored value counts as missing, so a key written blank gives its default.
  if (!stored || stored->empty()) return std::string(default_value);
  return DecipherIniValue(*stored, kConfigPasses).value_or(std::string(default_value));
}

int32_t Config::ReadInteger(std::string_view section, std::string_view key,
                            int32_t default_value) const {
  // The default goes in as text, so a missing key parses back to it. Text that is no integer also
  // gives default_value: "abc" with default 7 gives 7.
  return platform::StrToIntDef(ReadString(section, key, std::to_string(default_value)),
                               default_value);
}

int32_t ReadInstalledBy(const Config& config) {
  const int32_t installed_by = config.ReadInteger("Install", "InstalledBy", -1);
  if (installed_by != -1) return installed_by;

  const std::string server = config.ReadString("Install", "ServerAddress", "");
  bool has_site = false;
  // Tries the keys LocalSiteNumber00 through LocalSiteNumber99 in turn and stops at the first one
  // present. A value of -1 counts as absent.
  for (int i = 0; i <= 99 && !has_site; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "LocalSiteNumber%02d", i);
    has_site = config.ReadInteger("Install", key, -1) != -1;
  }
  // Example: no ServerAddress and LocalSiteNumber03 = 5 gives 1; a server address with any site
  // gives 0.
  return server.empty() && has_site ? 1 : 0;
}

uint16_t CipherPassesFor(int32_t installed_by) { return installed_by == 1 ? 10 : 7; }

bool ReadMaskCardNumbers(const Config& config) {
  return config.ReadInteger("Log", "MaskCardNumbers", 0) == 1;
}

namespace {

// A file name as the TLS settings give it: one without a folder is in the
// home folder.
std::string SettingFile(const Config& config, std::string_view key) {
  std::string name = config.ReadString("TLS", key, "");
  // A name containing a slash or backslash is kept as given, and an empty name stays empty.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos) return name;
  return platform::HomeFolder() + name;
}

// 0 or 1, as the key says, or the default; any other value is a problem.
bool ReadSwitch(const Config& config, std::string_view key, bool default_value,
                std::string& problem) {
  const std::string text = config.ReadString("TLS", key, default_value ? "1" : "0");
  if (text == "0" || text == "1") return text == "1";
  // Only the first problem is kept, so a later check never hides an earlier one.
  if (problem.empty()) problem = "configuration: " + std::string(key) + " must be 0 or 1";
  return default_value;
}

}  // namespace

TLinkSettings ReadLinkSettings(const Config& config) {
  TLinkSettings link;
  link.keep_logon_password = config.ReadInteger("Log", "KeepLogonPassword", 0) == 1;
  std::string problem;
  // A value other than 0 or 1 is no way to turn TLS off.
  link.tls = ReadSwitch(config, "Enabled", false, problem) || !problem.empty();
  if (!link.tls) return link;
  platform::TlsSettings& tls = link.tls_settings;
  tls.verify = ReadSwitch(config, "Verify", true, problem);
  tls.ca_file = SettingFile(config, "CAFile");
  tls.cert_file = SettingFile(config, "CertFile");
  tls.key_file = SettingFile(config, "KeyFile");
  tls.key_password = config.ReadString("TLS", "KeyPassword", "");
  tls.pin_sha256 = config.ReadString("TLS", "PinSHA256", "");
  link.server_name = config.ReadString("TLS", "ServerName", "");
  const std::string version = config.ReadString("TLS", "MinVersion", "1.2");
  if (!platform::ParseTlsVersion(version, tls.min_version) && problem.empty()) {
    problem = "configuration: MinVersion must be 1.2 or 1.3, not " + version;
  }
  if (problem.empty()) problem = platform::CheckTlsSettings(tls);
  link.tls_problem = problem;
  return link;
}

int32_t ReadAnswerTimeout(const Config& config) {
  int32_t seconds = 0;
  if (const std::optional<std::string> setting = platform::GetEnv("DEVADO_ANSWER_TIMEOUT")) {
    seconds = platform::StrToIntDef(*setting, 0);
  } else {
    seconds = config.ReadInteger("Session", "AnswerTimeout", 0);
  }
  // The environment variable wins even when it is not a number: "abc" parses to 0, which waits
  // without limit, and the file's value goes unused.
  return seconds > 0 ? seconds : 0;
}

}  // namespace devado
