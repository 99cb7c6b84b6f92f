#include "library/config.h"

#include <cstdio>
#include <cstdlib>

#include "protect/crypt_ini_file.h"

namespace devado {
namespace {

// The passes of every value of the configuration file.
constexpr int32_t kConfigPasses = 21;

}  // namespace

int32_t ReadInstalledBy(const std::string& file_name) {
  TCryptIniFile ini(file_name);
  ini.CryptPasses = kConfigPasses;
  int32_t installed_by = ini.ReadCryptInteger("Install", "InstalledBy", -1);
  if (installed_by != -1) return installed_by;

  const std::string server = ini.ReadCryptString("Install", "ServerAddress", "");
  bool has_site = false;
  for (int i = 0; i <= 99 && !has_site; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "LocalSiteNumber%02d", i);
    has_site = ini.ReadCryptInteger("Install", key, -1) != -1;
  }
  return server.empty() && has_site ? 1 : 0;
}

uint16_t CipherPassesFor(int32_t installed_by) { return installed_by == 1 ? 10 : 7; }

bool ReadMaskCardNumbers(const std::string& file_name) {
  TCryptIniFile ini(file_name);
  ini.CryptPasses = kConfigPasses;
  return ini.ReadCryptInteger("Log", "MaskCardNumbers", 0) == 1;
}

int32_t ReadAnswerTimeout(const std::string& file_name) {
  int32_t seconds = 0;
  if (const char* setting = std::getenv("DEVADO_ANSWER_TIMEOUT")) {
    seconds = std::atoi(setting);
  } else {
    TCryptIniFile ini(file_name);
    ini.CryptPasses = kConfigPasses;
    seconds = ini.ReadCryptInteger("Session", "AnswerTimeout", 0);
  }
  return seconds > 0 ? seconds : 0;
}

}  // namespace devado
