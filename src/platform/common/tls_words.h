// The words of a TLS failure, the same on every backend: what failed, then
// the stack's own reason in brackets. The session puts "TLS failed: " in
// front, so an operator reads one text for one cause whatever the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devado::platform {

// "text (reason)", or the text alone when there is no reason.
std::string WithReason(const std::string& text, const std::string& reason);

std::string TlsUntrusted(const std::string& reason);
std::string TlsExpired(const std::string& reason);
std::string TlsNotYetValid(const std::string& reason);
std::string TlsNameMismatch(const std::string& peer, const std::string& reason);
std::string TlsPinMismatch(const std::string& pin_hex);
std::string TlsNoCommonVersion(const std::string& reason);
std::string TlsNotTls(const std::string& reason);
std::string TlsClientCertificateRefused(const std::string& reason);
std::string TlsHandshakeFailed(const std::string& reason);
// "configuration: KEY FILE cannot be read (reason)".
std::string TlsUnreadableFile(const std::string& key, const std::string& file,
                              const std::string& reason);

// "configuration: KeyFile FILE does not belong to CertFile (reason)".
std::string TlsKeyNotForCertificate(const std::string& key_file, const std::string& reason);

// The pin's 64 hex digits as bytes (the settings checked them), and back.
std::vector<uint8_t> PinBytes(const std::string& hex);
std::string PinText(const uint8_t* bytes, size_t n);

}  // namespace devado::platform
