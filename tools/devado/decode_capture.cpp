/*
 * Rebuilds TCP conversations from a libpcap capture file. ReadCapture feeds each packet, numbered
 * from 1, to a Reader. The Reader keeps only TCP packets with one of the given server ports on
 * either side and files them by client and server endpoint into Tracked connections. At the end,
 * Connections puts each direction's segments into one byte stream in sequence order, recording the
 * gaps and the packet and time each piece came from. A read error partway through keeps the
 * connections found so far and is reported in Capture::problem.
 */
#include "decode_capture.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace devado::tool {
namespace {

// TCP's IP protocol number, and the TCP header flag bits the reader uses.
constexpr uint8_t kTcp = 6;
constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kRst = 0x04;
constexpr uint8_t kAck = 0x10;

// Network byte order: the bytes 0x01 0xBB read as 443.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Ordered by address text, then port, so endpoint pairs can key the map of open connections.
struct Endpoint {
  std::string address;
  uint16_t port = 0;
  bool operator<(const Endpoint& o) const {
    return std::tie(address, port) < std::tie(o.address, o.port);
  }
  bool operator==(const Endpoint& o) const { return address == o.address && port == o.port; }
  // An IPv6 address contains ':' and is therefore bracketed, as in [0:0:0:0:0:0:0:1]:443.
  std::string Text() const {
    return address.find(':') == std::string::npos ? address + ":" + std::to_string(port)
                                                  : "[" + address + "]:" + std::to_string(port);
  }
};

struct Segment {
  // The sequence number of the first data byte; for a SYN that carries data, one past the SYN's
  // own number.
  uint32_t seq;
  std::vector<uint8_t> data;
  // The packet's number in the file, counted from 1.
  uint64_t packet;
  int64_t time_us;
};

// One direction as captured, before its segments are put in order.
struct Flow {
  bool syn_seen = false;
  // The sequence number of the first SYN seen; data begins one after it.
  uint32_t isn = 0;
  std::vector<Segment> segments;
  bool ended = false;  // FIN or RST seen
};

struct Tracked {
  // Counts from 1, in the order connections were first seen.
  int number;
  Endpoint client;
  Endpoint server;
  Flow to_server;
  Flow to_client;
};

std::string Ip4Text(const uint8_t* p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

// Writes each 16-bit group in lower-case hex without leading zeros, and collapses no groups:
// 2001:0db8:0000 begins "2001:db8:0".
std::string Ip6Text(const uint8_t* p) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; i += 2) {
    if (i > 0) text += ':';
    const unsigned v = Be16(p + i);
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      if (d != 0 || started || shift == 0) {
        text += kHex[d];
        started = true;
      }
    }
  }
  return text;
}

// Where the network layer begins in a packet of this link type, and its
// protocol (4 or 6); false for packets that carry no IP.
bool NetworkLayer(int link, const uint8_t* p, size_t n, size_t& offset, int& version) {
  uint16_t ethertype = 0;
  switch (link) {
    case DLT_EN10MB:
      if (n < 14) return false;
      offset = 14;
      ethertype = Be16(p + 12);
      // Each VLAN tag (0x8100 or 0x88A8) adds 4 bytes, and the type of what follows sits in the
      // tag's last two bytes.
      while ((ethertype == 0x8100 || ethertype == 0x88A8) && n >= offset + 4) {
        ethertype = Be16(p + offset + 2);
        offset += 4;
      }
      break;
    case DLT_NULL:
    case DLT_LOOP:
      // The address family in the sending system's numbering; the IP
      // header's version says the same.
      if (n < 5) return false;
      // Only the IP header's version nibble is used, so at least one byte must follow the 4-byte
      // header.
      offset = 4;
      version = p[offset] >> 4;
      return version == 4 || version == 6;
    case DLT_RAW:
#ifdef DLT_IPV4
    case DLT_IPV4:
    case DLT_IPV6:
#endif
      offset = 0;
      if (n == 0) return false;
      version = p[0] >> 4;
      return version == 4 || version == 6;
    // The 16-byte cooked header ends with the protocol type; the 20-byte second version begins
    // with it.
    case DLT_LINUX_SLL:
      if (n < 16) return false;
      offset = 16;
      ethertype = Be16(p + 14);
      break;
#ifdef DLT_LINUX_SLL2
    case DLT_LINUX_SLL2:
      if (n < 20) return false;
      offset = 20;
      ethertype = Be16(p);
      break;
#endif
    default:
      return false;
  }
  // 0x0800 is IPv4 and 0x86DD is IPv6; any other type carries no IP.
  if (ethertype == 0x0800)
    version = 4;
  else if (ethertype == 0x86DD)
    version = 6;
  else
    return false;
  return true;
}

// Lists the same link types as NetworkLayer; ReadCapture rejects a whole file whose link type is
// not listed here.
bool SupportedLink(int link) {
  switch (link) {
    case DLT_EN10MB:
    case DLT_NULL:
    case DLT_LOOP:
    case DLT_RAW:
#ifdef DLT_IPV4
    case DLT_IPV4:
    case DLT_IPV6:
#endif
    case DLT_LINUX_SLL:
#ifdef DLT_LINUX_SLL2
    case DLT_LINUX_SLL2:
#endif
      return true;
    default:
      return false;
  }
}

class Reader {
 public:
  explicit Reader(const std::set<uint16_t>& ports) : ports_(ports) {}

  // Skips without a word any packet that is not a long enough TCP packet to or from a listed port.
  // The data is what lies between the TCP header and the IP length, cut to the captured length.
  void Packet(int link, const pcap_pkthdr& header, const uint8_t* p, uint64_t number) {
    const size_t n = header.caplen;
    size_t at = 0;
    int version = 0;
    if (!NetworkLayer(link, p, n, at, version)) return;
    Endpoint src, dst;
    size_t tcp = 0, end = 0;
    if (version == 4) {
      if (n < at + 20 || (p[at] >> 4) != 4) return;
      // The header length is counted in 4-byte words: 5 means 20 bytes.
      const size_t ihl = static_cast<size_t>(p[at] & 15) * 4;
      const size_t total = Be16(p + at + 2);
      // Fragments are not put together: a frame's segment is never one.
      if (p[at + 9] != kTcp || (Be16(p + at + 6) & 0x3FFF) != 0 || ihl < 20) return;
      src.address = Ip4Text(p + at + 12);
      dst.address = Ip4Text(p + at + 16);
      tcp = at + ihl;
      end = std::min(n, at + total);
    } else {
      // Accepted only when TCP follows the fixed header directly; a packet with extension headers
      // is skipped.
      if (n < at + 40 || (p[at] >> 4) != 6 || p[at + 6] != kTcp) return;
      src.address = Ip6Text(p + at + 8);
      dst.address = Ip6Text(p + at + 24);
      tcp = at + 40;
      end = std::min(n, tcp + Be16(p + at + 4));
    }
    if (end < tcp + 20) return;
    src.port = Be16(p + tcp);
    dst.port = Be16(p + tcp + 2);
    // The data offset is counted in 4-byte words: 5 means the data starts 20 bytes into the TCP
    // header.
    const size_t data = tcp + static_cast<size_t>(p[tcp + 12] >> 4) * 4;
    if (data > end) return;
    const uint8_t flags = p[tcp + 13];
    const uint32_t seq = Be32(p + tcp + 4);

    // A listed destination port marks the packet as going to the server. Between two listed ports,
    // the destination is taken as the server.
    const bool to_server = ports_.count(dst.port) > 0;
    if (!to_server && ports_.count(src.port) == 0) return;
    const Endpoint& client = to_server ? src : dst;
    const Endpoint& server = to_server ? dst : src;
    Tracked*& current = open_[{client, server}];
    // A new SYN from the client on an address pair already seen begins a new
    // connection: the port was used again.
    const bool fresh_syn = to_server && (flags & kSyn) && !(flags & kAck);
    // A SYN retransmitted with the same sequence number, on a connection that has not ended, stays
    // with that connection.
    if (current == nullptr ||
        (fresh_syn && (current->to_server.ended || current->to_client.ended ||
                       (current->to_server.syn_seen && current->to_server.isn != seq)))) {
      tracked_.push_back(std::make_unique<Tracked>(
          Tracked{static_cast<int>(tracked_.size()) + 1, client, server, {}, {}}));
      current = tracked_.back().get();
    }
    Flow& flow = to_server ? current->to_server : current->to_client;
    // Only the first SYN sets the ISN, so a retransmitted SYN does not move it.
    if ((flags & kSyn) && !flow.syn_seen) {
      flow.syn_seen = true;
      flow.isn = seq;
    }
    if (flags & (kFin | kRst)) flow.ended = true;
    if (end > data) {
      const int64_t time_us = static_cast<int64_t>(header.ts.tv_sec) * 1000000 + header.ts.tv_usec;
      // A SYN takes up one sequence number, so any data it carries starts at seq + 1.
      flow.segments.push_back(Segment{(flags & kSyn) ? seq + 1 : seq,
                                      std::vector<uint8_t>(p + data, p + end), number, time_us});
    }
  }

  // Call once, after the last packet, because Ordered sorts each flow's segments in place.
  std::vector<Connection> Connections() {
    std::vector<Connection> out;
    for (auto& t : tracked_) {
      Connection c;
      c.number = t->number;
      c.client = t->client.Text();
      c.server = t->server.Text();
      c.to_server = Ordered(t->to_server);
      c.to_client = Ordered(t->to_client);
      out.push_back(std::move(c));
    }
    return out;
  }

 private:
  // The segments put in sequence order: each byte taken from the first
  // segment that brought it, the holes left as gaps.
  static Direction Ordered(Flow& flow) {
    Direction d;
    if (flow.segments.empty()) return d;
    // Without a captured SYN, offsets count from the first captured segment's sequence number.
    const uint32_t anchor = flow.syn_seen ? flow.isn + 1 : flow.segments.front().seq;
    const auto rel = [&](const Segment& s) {
      // The difference is read as a signed 32-bit number, so wraparound is handled: anchor
      // 0xFFFFFFF0 with seq 0x10 gives 32.
      return static_cast<int64_t>(static_cast<int32_t>(s.seq - anchor));
    };
    // The sort is stable, so among segments with the same start the first one captured comes first
    // and its bytes are kept.
    std::stable_sort(flow.segments.begin(), flow.segments.end(),
                     [&](const Segment& a, const Segment& b) { return rel(a) < rel(b); });
    // Without a SYN, the stream starts at the earliest segment after sorting, which may lie before
    // the anchor.
    int64_t expected = flow.syn_seen ? 0 : rel(flow.segments.front());
    for (const Segment& s : flow.segments) {
      const int64_t start = rel(s);
      const int64_t stop = start + static_cast<int64_t>(s.data.size());
      if (stop <= expected) continue;  // a retransmission of bytes already taken
      // For example, with expected at 100 and a segment starting at 150, a 50-byte gap is recorded
      // at the current stream length.
      if (start > expected) {
        d.gaps.push_back({d.bytes.size(), static_cast<uint64_t>(start - expected)});
        expected = start;
      }
      d.pieces.push_back({d.bytes.size(), s.packet, s.time_us});
      // An overlapping segment adds only its new bytes: with expected at 100, a 20-byte segment
      // starting at 90 adds its last 10.
      d.bytes.insert(d.bytes.end(), s.data.begin() + (expected - start), s.data.end());
      expected = stop;
    }
    return d;
  }

  const std::set<uint16_t>& ports_;
  std::vector<std::unique_ptr<Tracked>> tracked_;
  std::map<std::pair<Endpoint, Endpoint>, Tracked*> open_;
};

}  // namespace

// Finds the piece that holds a stream offset, which is the last piece starting at or before it.
// The first piece always starts at 0, so any offset works when pieces is not empty.
const Direction::Piece& Direction::PieceOf(size_t offset) const {
  auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                             [](size_t o, const Piece& p) { return o < p.offset; });
  return *std::prev(it);
}

Capture ReadCapture(const std::string& path, const std::set<uint16_t>& ports) {
  char error[PCAP_ERRBUF_SIZE] = {};
  // pcap_close runs however the function is left.
  std::unique_ptr<pcap_t, void (*)(pcap_t*)> pcap(pcap_open_offline(path.c_str(), error),
                                                  pcap_close);
  if (!pcap) throw CaptureError(path + ": not a capture that can be read: " + error);
  const int link = pcap_datalink(pcap.get());
  if (!SupportedLink(link)) {
    const char* name = pcap_datalink_val_to_name(link);
    throw CaptureError(
        path + ": packets of link type " + (name ? name : std::to_string(link)) +
        " cannot be read (Ethernet, loopback, raw IP and Linux cooked captures can)");
  }
  Reader reader(ports);
  Capture capture;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  uint64_t number = 0;
  int got = 0;
  // pcap_next_ex returns 1 for each packet, and a negative value at the end of the file or on a
  // read error.
  while ((got = pcap_next_ex(pcap.get(), &header, &data)) == 1) {
    reader.Packet(link, *header, data, ++number);
  }
  // Only a read error counts as a problem, not the ordinary end of the file; number is the last
  // packet read whole.
  if (got == PCAP_ERROR) {
    capture.problem = path + ": the capture ends in damaged data after packet " +
                      std::to_string(number) + ": " + pcap_geterr(pcap.get());
  }
  capture.connections = reader.Connections();
  return capture;
}

}  // namespace devado::tool
