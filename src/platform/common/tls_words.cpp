/*
 * Builds the texts of TLS failures, and turns pins from hex to bytes and back. Each named failure
 * passes its fixed words to WithReason: TlsExpired("x") gives "certificate expired (x)" and
 * TlsExpired("") gives "certificate expired". PinBytes and PinText convert a pin between its hex
 * digits and its bytes.
 */
#include "platform/common/tls_words.h"

namespace devado::platform {

std::string WithReason(const std::string& text, const std::string& reason) {
  return reason.empty() ? text : text + " (" + reason + ")";
}

std::string TlsUntrusted(const std::string& reason) {
  return WithReason("certificate untrusted", reason);
}

std::string TlsExpired(const std::string& reason) {
  return WithReason("certificate expired", reason);
}

std::string TlsNotYetValid(const std::string& reason) {
  return WithReason("certificate not yet valid", reason);
}

std::string TlsNameMismatch(const std::string& peer, const std::string& reason) {
  return WithReason("name mismatch: the server certificate is not for " + peer, reason);
}

std::string TlsPinMismatch(const std::string& pin_hex) {
  // This text never has a reason part, only the pin of the key the server showed.
  return "pin mismatch: the server's key has PinSHA256 " + pin_hex;
}

std::string TlsNoCommonVersion(const std::string& reason) {
  return WithReason("version: the server offers no TLS version the client accepts", reason);
}

std::string TlsNotTls(const std::string& reason) {
  return WithReason("no TLS from the server: its bytes are no TLS handshake", reason);
}

std::string TlsClientCertificateRefused(const std::string& reason) {
  return WithReason("client certificate refused by the server", reason);
}

std::string TlsHandshakeFailed(const std::string& reason) {
  return WithReason("handshake failed", reason);
}

std::string TlsUnreadableFile(const std::string& key, const std::string& file,
                              const std::string& reason) {
  return WithReason("configuration: " + key + " " + file + " cannot be read", reason);
}

std::string TlsKeyNotForCertificate(const std::string& key_file, const std::string& reason) {
  return WithReason("configuration: KeyFile " + key_file + " does not belong to CertFile", reason);
}

std::vector<uint8_t> PinBytes(const std::string& hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // OR with 0x20 makes an upper-case letter lower case, so 'A' and 'a' both give 10; any
    // character other than a hex digit gives a meaningless value.
    return (c | 0x20) - 'a' + 10;
  };
  std::vector<uint8_t> bytes;
  // Digits are taken in pairs: "ab01" gives {0xab, 0x01}. A lone last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  }
  return bytes;
}

std::string PinText(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // Lower-case digits with no separator, so PinText on the result of PinBytes(h) gives h back in
  // lower case.
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace devado::platform
