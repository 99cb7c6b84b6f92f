/*
 * Frames the server's bytes into TLS records and reads only their plain parts. Feed keeps the
 * first eight bytes for the log and buffers the rest until a whole record is present, checking
 * each header byte as it arrives. Each whole record goes to TakeRecord. TakeRecord keeps an
 * alert's description, and joins handshake bodies so that TakeHandshake can parse whole messages
 * for the ServerHello version and a CertificateRequest. Once NotTls is set, or a record of another
 * type is seen, only the first bytes keep growing.
 */
#include "platform/common/tls_record_scan.h"

#include <algorithm>

namespace devado::platform {
namespace {

constexpr size_t kHeaderBytes = 5;
constexpr size_t kFirstBytesKept = 8;
// The longest record a peer may send: 2^14 bytes and the cipher's expansion.
constexpr size_t kLongestRecord = 16384 + 2048;
constexpr uint8_t kChangeCipherSpec = 20;
constexpr uint8_t kAlert = 21;
constexpr uint8_t kHandshake = 22;
constexpr uint8_t kApplicationData = 23;
constexpr uint8_t kServerHello = 2;
constexpr uint8_t kCertificateRequest = 13;

}  // namespace

void TlsRecordScan::Feed(const uint8_t* bytes, size_t n) {
  // The count of the eight slots still free: with 6 bytes kept and n = 10, keep is 2, and once all
  // 8 are kept it is 0, even after the bytes were found to be no TLS.
  const size_t keep = std::min(n, kFirstBytesKept - std::min(first_.size(), kFirstBytesKept));
  first_.insert(first_.end(), bytes, bytes + keep);
  if (not_tls_) return;
  record_.insert(record_.end(), bytes, bytes + n);
  for (;;) {
    // Judged byte by byte, so that a server that sends a few bytes of
    // something else is found out without waiting for a whole header.
    if (!record_.empty()) {
      const uint8_t type = record_[0];
      // The server's first record may only be an alert or a handshake record; any later record may
      // be any type from 20 to 23.
      const bool known = first_record_ ? type == kAlert || type == kHandshake
                                       : type >= kChangeCipherSpec && type <= kApplicationData;
      if (!known) not_tls_ = true;
    }
    // The second header byte must be 3, the major version of every TLS record.
    if (record_.size() >= 2 && record_[1] != 3) not_tls_ = true;
    if (not_tls_ || record_.size() < kHeaderBytes) return;
    // The big-endian body length in header bytes 3 and 4: 0x01 0x00 gives 256.
    const size_t length = static_cast<size_t>(record_[3]) << 8 | record_[4];
    if (length > kLongestRecord) {
      not_tls_ = true;
      return;
    }
    // The loop waits for the whole body, then goes on to the next record already in the buffer.
    if (record_.size() < kHeaderBytes + length) return;
    TakeRecord(record_[0], record_.data() + kHeaderBytes, length);
    first_record_ = false;
    record_.erase(record_.begin(),
                  record_.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + length));
  }
}

void TlsRecordScan::TakeRecord(uint8_t type, const uint8_t* body, size_t n) {
  // Any record type other than alert or handshake sets encrypted_, and every later record, alerts
  // included, is then skipped.
  if (encrypted_) return;
  switch (type) {
    case kAlert:
      // A plain alert body is level then description, and only the description is kept; a body of
      // any other length is ignored.
      if (n == 2) alert_ = body[1];
      break;
    case kHandshake:
      handshake_.insert(handshake_.end(), body, body + n);
      TakeHandshake();
      break;
    default:
      encrypted_ = true;
      break;
  }
}

void TlsRecordScan::TakeHandshake() {
  constexpr size_t kMessageHeader = 4;
  while (handshake_.size() >= kMessageHeader) {
    // The 24-bit message length: 00 01 02 gives 258.
    const size_t length = static_cast<size_t>(handshake_[1]) << 16 |
                          static_cast<size_t>(handshake_[2]) << 8 | handshake_[3];
    if (handshake_.size() < kMessageHeader + length) return;
    const uint8_t* body = handshake_.data() + kMessageHeader;
    // A ServerHello body opens with its two-byte version.
    if (handshake_[0] == kServerHello && length >= 2) {
      server_hello_version_ = static_cast<uint16_t>(body[0] << 8 | body[1]);
    }
    if (handshake_[0] == kCertificateRequest) asked_for_certificate_ = true;
    // A message split over several records stays in handshake_ until its last bytes arrive.
    handshake_.erase(handshake_.begin(),
                     handshake_.begin() + static_cast<std::ptrdiff_t>(kMessageHeader + length));
  }
}

std::string TlsRecordScan::FirstBytes() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : first_) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string TlsAlertName(int description) {
  static constexpr struct {
    int description;
    const char* name;
  } kAlerts[] = {
      {0, "close_notify"},
      {10, "unexpected_message"},
      {20, "bad_record_mac"},
      {22, "record_overflow"},
      {40, "handshake_failure"},
      {42, "bad_certificate"},
      {43, "unsupported_certificate"},
      {44, "certificate_revoked"},
      {45, "certificate_expired"},
      {46, "certificate_unknown"},
      {47, "illegal_parameter"},
      {48, "unknown_ca"},
      {49, "access_denied"},
      {50, "decode_error"},
      {51, "decrypt_error"},
      {70, "protocol_version"},
      {71, "insufficient_security"},
      {80, "internal_error"},
      {86, "inappropriate_fallback"},
      {90, "user_canceled"},
      {109, "missing_extension"},
      {110, "unsupported_extension"},
      {112, "unrecognized_name"},
      {116, "certificate_required"},
      {120, "no_application_protocol"},
  };
  for (const auto& alert : kAlerts) {
    if (alert.description == description) return alert.name;
  }
  // A description that is not in the table gives its number, for example "alert 7".
  return "alert " + std::to_string(description);
}

bool IsClientCertificateAlert(int description) {
  switch (description) {
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 48:
    case 49:
    case 116:
      return true;
    default:
      return false;
  }
}

}  // namespace devado::platform
