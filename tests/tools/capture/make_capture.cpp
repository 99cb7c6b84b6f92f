// Writes packet captures of exchanges with a transaction server, with frames
// made by the library's own frame code, for the tests of devado decode and
// of the Wireshark dissector, and for measuring them:
//
//   make_capture sample FILE [--passes 10] [--disorder] [--foreign] [--tls] [--mixed]
//                       [--other-port]
//   make_capture bulk FILE TRANSACTIONS
//
// `sample` holds the three forms of the exchange, a frame split over three
// segments, three frames in one segment, a frame whose CRC fails and one
// whose seal fails; `--disorder` sends one segment twice and two out of
// order; `--foreign` adds a connection whose client sends 5,000 bytes that
// are no frames before one that is; `--tls` one that runs inside TLS (a
// ClientHello, a ServerHello and application data records); `--mixed` an
// exchange enciphered with the other number of passes (10 beside 7, 7
// beside 10), as from another installation; `--other-port` an exchange with
// a server on port 7123. `bulk` holds that many exchanges of the newest
// form, one connection each. The server is 127.0.0.1:7001 unless said
// otherwise.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "protect/cipher.h"
#include "protect/crc16.h"
#include "protocol/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kServerPort = 7001;
constexpr uint16_t kOtherServerPort = 7123;
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}
void Put32Le(std::ostream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.write(b, 4);
}

class PcapWriter {
 public:
  explicit PcapWriter(const std::string& path) : out_(path, std::ios::binary) {
    Put32Le(out_, 0xA1B2C3D4);
    Put32Le(out_, 0x00040002);  // version 2.4
    Put32Le(out_, 0);
    Put32Le(out_, 0);
    Put32Le(out_, 65535);
    Put32Le(out_, 1);  // Ethernet
  }

  bool Good() const { return out_.good(); }

  void Tcp(uint16_t src_port, uint16_t dst_port, uint32_t seq, uint32_t ack, uint8_t flags,
           const uint8_t* data, size_t n) {
    Bytes p = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00};  // loopback Ethernet, IPv4
    const uint16_t total = static_cast<uint16_t>(20 + 20 + n);
    Bytes ip = {0x45, 0};
    Put16(ip, total);
    Put16(ip, 0);       // id
    Put16(ip, 0x4000);  // don't fragment
    ip.push_back(64);
    ip.push_back(6);
    Put16(ip, 0);  // checksum, below
    for (int i = 0; i < 2; ++i) {
      ip.insert(ip.end(), {127, 0, 0, 1});
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < ip.size(); i += 2) sum += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<uint8_t>(~sum >> 8);
    ip[11] = static_cast<uint8_t>(~sum);
    p.insert(p.end(), ip.begin(), ip.end());
    Bytes tcp;
    Put16(tcp, src_port);
    Put16(tcp, dst_port);
    Put32(tcp, seq);
    Put32(tcp, ack);
    tcp.push_back(0x50);
    tcp.push_back(flags);
    Put16(tcp, 65535);
    Put16(tcp, 0);  // checksum: not checked by the readers
    Put16(tcp, 0);
    p.insert(p.end(), tcp.begin(), tcp.end());
    p.insert(p.end(), data, data + n);

    time_us_ += 1000;
    Put32Le(out_, static_cast<uint32_t>(time_us_ / 1000000));
    Put32Le(out_, static_cast<uint32_t>(time_us_ % 1000000));
    Put32Le(out_, static_cast<uint32_t>(p.size()));
    Put32Le(out_, static_cast<uint32_t>(p.size()));
    out_.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }

 private:
  std::ofstream out_;
  uint64_t time_us_ = 1796637600ull * 1000000;  // 2026-12-07 10:00:00 UTC
};

// One TCP connection: its handshake, segments either way, and its end.
class Connection {
 public:
  Connection(PcapWriter& w, uint16_t client_port, uint16_t server_port = kServerPort)
      : w_(w),
        port_(client_port),
        server_(server_port),
        seq_c_(1000u * client_port),
        seq_s_(7000u * client_port) {
    w_.Tcp(port_, server_, seq_c_++, 0, kSyn, nullptr, 0);
    w_.Tcp(server_, port_, seq_s_++, seq_c_, kSyn | kAck, nullptr, 0);
    w_.Tcp(port_, server_, seq_c_, seq_s_, kAck, nullptr, 0);
  }

  void Send(bool from_server, const Bytes& data) { SendAt(from_server, data, 0, true); }

  // The bytes at `skip` past the next sequence number, without advancing
  // when `advance` is false: for segments out of order and repeated.
  void SendAt(bool from_server, const Bytes& data, uint32_t skip, bool advance) {
    uint32_t& seq = from_server ? seq_s_ : seq_c_;
    const uint32_t ack = from_server ? seq_c_ : seq_s_;
    if (from_server) {
      w_.Tcp(server_, port_, seq + skip, ack, kPsh | kAck, data.data(), data.size());
    } else {
      w_.Tcp(port_, server_, seq + skip, ack, kPsh | kAck, data.data(), data.size());
    }
    if (advance) seq += static_cast<uint32_t>(data.size());
  }
  void Skip(bool from_server, uint32_t n) { (from_server ? seq_s_ : seq_c_) += n; }

  void End() {
    w_.Tcp(server_, port_, seq_s_, seq_c_, kFin | kAck, nullptr, 0);
    w_.Tcp(port_, server_, seq_c_, seq_s_ + 1, kFin | kAck, nullptr, 0);
  }

 private:
  PcapWriter& w_;
  uint16_t port_;
  uint16_t server_;
  uint32_t seq_c_;
  uint32_t seq_s_;
};

uint16_t passes = 7;
int32_t seal_number = 717;

Bytes Frame(const std::string& payload) {
  if (seal_number > 9999) seal_number = 0;
  Bytes out(payload.size() + devado::kFrameOverhead);
  devado::TCrc16 crc;
  devado::WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
                    static_cast<uint16_t>(payload.size()), seal_number++, passes, crc, out.data());
  return out;
}

// A frame whose seal number field reads "12a4": its CRC holds, its seal
// cannot be checked.
Bytes BadSealFrame(const std::string& payload) {
  Bytes plain(payload.begin(), payload.end());
  plain.insert(plain.end(), {'$', '#', '1', '2', 'a', '4'});
  plain.insert(plain.end(), 8, '0');
  devado::TCrc16 crc;
  const uint16_t sum = crc.UpdateBlock(plain.data(), static_cast<int32_t>(plain.size()));
  plain.push_back(static_cast<uint8_t>(sum));
  plain.push_back(static_cast<uint8_t>(sum >> 8));
  plain.push_back(0);
  devado::EncryptData(plain.data(), plain.data(), static_cast<uint16_t>(plain.size() - 1), 0, 255,
                      passes);
  return plain;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::string kRequest = "a4000004711001200340001SAMPLE PAN 4111111111111111";
const std::string kAnswer = "A4000004711003400120001ANSWER OK:1111111111111114 NAP";
const std::string kLogon = "clerk                secret               020117";

void Sample(PcapWriter& w, bool disorder) {
  {
    // The newest form: the transaction in three segments, and the server's
    // acknowledgement, answer and end in one.
    Connection c(w, 40001);
    c.Send(true, Frame("READY$020118"));
    c.Send(false, Frame("1LOGON$" + kLogon));
    c.Send(true, Frame("1ACK"));
    const Bytes request = Frame("2" + kRequest);
    const Bytes one(request.begin(), request.begin() + 10);
    const Bytes two(request.begin() + 10, request.begin() + 40);
    const Bytes three(request.begin() + 40, request.end());
    if (disorder) {
      c.SendAt(false, one, 0, false);
      c.SendAt(false, three, 40, false);
      c.SendAt(false, two, 10, false);
      c.SendAt(false, two, 10, false);
      c.Skip(false, static_cast<uint32_t>(request.size()));
    } else {
      c.Send(false, one);
      c.Send(false, two);
      c.Send(false, three);
    }
    c.Send(true, Join({Frame("2ACK"), Frame("7" + kAnswer), Frame("7EOT")}));
    c.Send(false, Frame("7ACK"));
    c.End();
  }
  {
    // "020117": the answer damaged on the way and asked for again, an "EOT"
    // whose seal fails before the sound one.
    Connection c(w, 40002);
    c.Send(true, Frame("READY$020117"));
    c.Send(false, Frame("1LOGON$" + kLogon));
    c.Send(true, Frame("ACK"));
    c.Send(false, Frame(kRequest));
    c.Send(true, Frame("ACK"));
    Bytes damaged = Frame("3" + kAnswer);
    damaged[30] ^= 0x5A;
    c.Send(true, damaged);
    c.Send(false, Frame("0NAK"));
    c.Send(true, Frame("3" + kAnswer));
    c.Send(false, Frame("3ACK"));
    c.Send(true, BadSealFrame("3EOT"));
    c.Send(true, Frame("3EOT"));
    c.End();
  }
  {
    // The oldest form: "READY" without a version, the short LOGON.
    Connection c(w, 40003);
    c.Send(true, Frame("READY"));
    c.Send(false, Frame(kLogon));
    c.Send(true, Frame("ACK"));
    c.Send(false, Frame(kRequest));
    c.Send(true, Frame("ACK"));
    c.Send(true, Frame(kAnswer));
    c.Send(false, Frame("ACK"));
    c.End();
  }
}

// A client that sends 5,000 bytes of something else before a frame.
void Foreign(PcapWriter& w) {
  Connection c(w, 40004);
  uint32_t x = 1;
  for (int segment = 0; segment < 5; ++segment) {
    Bytes noise(1000);
    for (uint8_t& b : noise) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    c.Send(false, noise);
  }
  c.Send(false, Frame("1ENQ"));
  c.End();
}

// One exchange of the newest form.
void Newest(Connection& c) {
  c.Send(true, Frame("READY$020118"));
  c.Send(false, Frame("1LOGON$" + kLogon));
  c.Send(true, Frame("1ACK"));
  c.Send(false, Frame("2" + kRequest));
  c.Send(true, Frame("2ACK"));
  c.Send(true, Frame("7" + kAnswer));
  c.Send(false, Frame("7ACK"));
  c.Send(true, Frame("7EOT"));
  c.End();
}

// An exchange whose frames have the other number of cipher passes.
void Mixed(PcapWriter& w) {
  const uint16_t own = passes;
  passes = own == 7 ? 10 : 7;
  Connection c(w, 40006);
  Newest(c);
  passes = own;
}

void OtherPort(PcapWriter& w) {
  Connection c(w, 40007, kOtherServerPort);
  Newest(c);
}

// A TLS record of the type with n bytes that stand for its content.
Bytes Record(uint8_t type, size_t n, uint8_t first) {
  Bytes r = {type, 3, 3, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), first};
  for (size_t i = 1; i < n; ++i) r.push_back(static_cast<uint8_t>(i * 37));
  return r;
}

void Tls(PcapWriter& w) {
  constexpr uint8_t kHandshake = 22, kApplicationData = 23, kClientHello = 1, kServerHello = 2;
  Connection c(w, 40005);
  c.Send(false, Record(kHandshake, 250, kClientHello));
  c.Send(true, Record(kHandshake, 120, kServerHello));
  c.Send(true, Record(kApplicationData, 46, 0x5A));
  c.Send(false, Record(kApplicationData, 90, 0xA5));
  c.End();
}

void Bulk(PcapWriter& w, long transactions) {
  for (long i = 0; i < transactions; ++i) {
    Connection c(w, static_cast<uint16_t>(10000 + i % 50000));
    Newest(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::cerr << "usage: make_capture sample FILE [--passes 10] [--disorder] [--foreign] [--tls] "
                 "[--mixed] [--other-port] | bulk FILE N\n";
    return 2;
  }
  PcapWriter w(args[1]);
  bool disorder = false;
  bool foreign = false;
  bool mixed = false;
  bool other_port = false;
  bool tls = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--passes" && i + 1 < args.size())
      passes = static_cast<uint16_t>(std::stoi(args[++i]));
    if (args[i] == "--disorder") disorder = true;
    if (args[i] == "--foreign") foreign = true;
    if (args[i] == "--mixed") mixed = true;
    if (args[i] == "--other-port") other_port = true;
    if (args[i] == "--tls") tls = true;
  }
  if (args[0] == "sample") {
    Sample(w, disorder);
    if (foreign) Foreign(w);
    if (mixed) Mixed(w);
    if (other_port) OtherPort(w);
    if (tls) Tls(w);
  } else if (args[0] == "bulk" && args.size() > 2) {
    Bulk(w, std::stol(args[2]));
  } else {
    std::cerr << "make_capture: unknown kind " << args[0] << "\n";
    return 2;
  }
  return w.Good() ? 0 : 1;
}
