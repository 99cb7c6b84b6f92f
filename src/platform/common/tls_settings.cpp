// What both TLS backends check alike before a context is made.
#include <cctype>

#include "platform/tls.h"

namespace devado::platform {
namespace {

constexpr size_t kPinDigits = 64;

bool AllHex(const std::string& text) {
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace

// Returns the first failed check's message, or an empty string when all pass. The pin is optional,
// but when set it must be exactly 64 hex digits in either case.
std::string CheckTlsSettings(const TlsSettings& settings) {
  if (!settings.pin_sha256.empty() &&
      (settings.pin_sha256.size() != kPinDigits || !AllHex(settings.pin_sha256))) {
    return "configuration: PinSHA256 must be 64 hex digits";
  }
  // Never a connection whose server nobody checked.
  if (!settings.verify && settings.pin_sha256.empty()) {
    return "configuration: Verify is 0 and PinSHA256 is not set; no unauthenticated connection "
           "is made";
  }
  if (settings.cert_file.empty() && !settings.key_file.empty()) {
    return "configuration: KeyFile is set without CertFile";
  }
  return {};
}

// Only the exact texts "1.2" and "1.3" are accepted; for any other text version is left as it was
// and the result is false.
bool ParseTlsVersion(const std::string& text, TlsVersion& version) {
  if (text == "1.2") {
    version = TlsVersion::k12;
    return true;
  }
  if (text == "1.3") {
    version = TlsVersion::k13;
    return true;
  }
  return false;
}

}  // namespace devado::platform
