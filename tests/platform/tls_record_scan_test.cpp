// What a server's first bytes say about a failed handshake, read from the
// records' plain framing: the cases a stack reports with a generic code or
// waits on for ever.
#include "platform/common/tls_record_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace devado::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a record: the content type, two version bytes, the body length as two big-endian bytes,
// then the body.
Bytes Record(uint8_t type, uint16_t version, const Bytes& body) {
  Bytes r = {type, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version & 0xff),
             static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size() & 0xff)};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// Builds a handshake message: the type, then a three-byte big-endian length whose top byte is 0
// here, then the body.
Bytes Message(uint8_t type, const Bytes& body) {
  Bytes m = {type, 0, static_cast<uint8_t>(body.size() >> 8),
             static_cast<uint8_t>(body.size() & 0xff)};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// The body is 2 version bytes, 32 filler bytes for the random, an empty session id, a two-byte
// suite and no compression, 38 bytes in all.
Bytes ServerHello(uint16_t version) {
  Bytes body = {static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version & 0xff)};
  body.resize(2 + 32, 0x5a);                    // random
  body.insert(body.end(), {0, 0xc0, 0x2c, 0});  // no session id, the suite, no compression
  return Message(2, body);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Expected results for one byte stream. alert is -1 when no alert was read, version is 0 when no
// ServerHello version was read, and asked tells whether a certificate request was seen.
struct ScanCase {
  const char* name;
  Bytes bytes;
  bool not_tls;
  int alert;
  uint16_t version;
  bool asked;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// The alert body is level 2 (fatal) followed by description 70, which AlertNames below maps to
// protocol_version.
const Bytes kAlertProtocolVersion = Record(21, 0x0303, {2, 70});
const Bytes kServerHello12 = Record(22, 0x0303, ServerHello(0x0303));
// One record holds three handshake messages: ServerHello, Certificate (11) with an empty list, and
// CertificateRequest (13). The scan has to walk the messages inside a record to find the request.
const Bytes kHelloAndRequest =
    Record(22, 0x0303, Join({ServerHello(0x0303), Message(11, {0, 0, 0}), Message(13, {1, 1})}));
// A version 0x0302 ServerHello with no record header, split across two records in
// MessageAcrossRecords.
const Bytes kHelloHeader = ServerHello(0x0302);

// In RecordTooLong the length 0xffff is past what a record may hold. In MessageAcrossRecords the
// first record stops after the 4-byte header, the version and one random byte, so the message must
// be joined across records. After ChangeCipherSpec (type 20) the alert body is enciphered and must
// not be read as an alert. HalfAHeader is too short to decide either way.
const ScanCase kCases[] = {
    {"EncipheredFrame", {0x78, 0x8f, 0x4c, 0x7b}, true, -1, 0, false},
    {"PlainText", {'R', 'E', 'A', 'D', 'Y'}, true, -1, 0, false},
    {"ApplicationDataFirst", Record(23, 0x0303, {1, 2, 3}), true, -1, 0, false},
    {"NoTlsVersion", {22, 2, 0, 0, 4, 1, 2, 3, 4}, true, -1, 0, false},
    {"RecordTooLong", {22, 3, 3, 0xff, 0xff}, true, -1, 0, false},
    {"AlertProtocolVersion", kAlertProtocolVersion, false, 70, 0, false},
    {"OlderServerHello", Record(22, 0x0302, ServerHello(0x0302)), false, -1, 0x0302, false},
    {"ServerHelloThenAlert", Join({kServerHello12, Record(21, 0x0303, {2, 40})}), false, 40, 0x0303,
     false},
    {"CertificateRequested", kHelloAndRequest, false, -1, 0x0303, true},
    {"MessageAcrossRecords",
     Join({Record(22, 0x0302, Bytes(kHelloHeader.begin(), kHelloHeader.begin() + 7)),
           Record(22, 0x0302, Bytes(kHelloHeader.begin() + 7, kHelloHeader.end()))}),
     false, -1, 0x0302, false},
    {"EncipheredAlertAfterChangeCipherSpec",
     Join({kServerHello12, Record(20, 0x0303, {1}), Record(21, 0x0303, Bytes(26, 0x33))}), false,
     -1, 0x0303, false},
    {"HalfAHeader", {22, 3}, false, -1, 0, false},
};

class TlsRecordScanTable : public ::testing::TestWithParam<ScanCase> {};

// Whole, and a byte at a time as a slow network hands it over.
TEST_P(TlsRecordScanTable, ReadsTheServersPlainBytes) {
  const ScanCase& c = GetParam();
  // Each case is scanned twice, each time with a fresh scanner, so a result that depends on how
  // the bytes are split shows up as a failure tagged with bytewise.
  for (const bool bytewise : {false, true}) {
    TlsRecordScan scan;
    if (bytewise) {
      for (const uint8_t b : c.bytes) scan.Feed(&b, 1);
    } else {
      scan.Feed(c.bytes.data(), c.bytes.size());
    }
    EXPECT_EQ(scan.NotTls(), c.not_tls) << "bytewise " << bytewise;
    EXPECT_EQ(scan.Alert(), c.alert) << "bytewise " << bytewise;
    EXPECT_EQ(scan.ServerHelloVersion(), c.version) << "bytewise " << bytewise;
    EXPECT_EQ(scan.AskedForCertificate(), c.asked) << "bytewise " << bytewise;
  }
}

// The empty prefix leaves each test named by its case name alone.
INSTANTIATE_TEST_SUITE_P(, TlsRecordScanTable, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// 0x02 is not a record type, so NotTls is set after one byte. FirstBytes still collects bytes from
// later feeds, but keeps only the first eight, written in hex.
TEST(TlsRecordScan, NotTlsFromTheFirstByteOnAndKeepsTheFirstBytes) {
  TlsRecordScan scan;
  const Bytes garbage = {0x02, 'R', 'E', 'A', 'D', 'Y', '$', '0', '2', '0'};
  scan.Feed(garbage.data(), 1);
  EXPECT_TRUE(scan.NotTls());
  scan.Feed(garbage.data() + 1, garbage.size() - 1);
  EXPECT_EQ(scan.FirstBytes(), "02 52 45 41 44 59 24 30");
}

// Unknown numbers fall back to "alert N". Only 116 and 48 count as client certificate alerts here.
TEST(TlsRecordScan, AlertNames) {
  EXPECT_EQ(TlsAlertName(70), "protocol_version");
  EXPECT_EQ(TlsAlertName(116), "certificate_required");
  EXPECT_EQ(TlsAlertName(200), "alert 200");
  EXPECT_TRUE(IsClientCertificateAlert(116));
  EXPECT_TRUE(IsClientCertificateAlert(48));
  EXPECT_FALSE(IsClientCertificateAlert(kTlsAlertHandshakeFailure));
  EXPECT_FALSE(IsClientCertificateAlert(kTlsAlertProtocolVersion));
}

}  // namespace
}  // namespace devado::platform
