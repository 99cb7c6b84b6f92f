// The TCP connections to the server's ports in a packet capture (pcap or
// pcapng), each direction's bytes put back in sequence order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace devado::tool {

// A capture that cannot be read.
class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes one side sent, in sequence order. Retransmitted bytes are taken
// once; bytes the capture lacks leave a gap between two runs.
struct Direction {
  struct Piece {
    size_t offset;    // in `bytes`: where this segment's new bytes begin
    uint64_t packet;  // the packet's number in the capture, from 1
    int64_t time_us;  // microseconds since 1970 (UTC)
  };
  struct Gap {
    size_t offset;   // in `bytes`: the run after the gap begins here
    uint64_t bytes;  // how many bytes are missing
  };
  std::vector<uint8_t> bytes;
  std::vector<Piece> pieces;  // ascending offsets
  std::vector<Gap> gaps;

  // The piece that holds the byte at this offset.
  const Piece& PieceOf(size_t offset) const;
};

struct Connection {
  int number = 0;      // in the order of the connections' first packets, from 1
  std::string client;  // "address:port"
  std::string server;
  Direction to_server;
  Direction to_client;
};

struct Capture {
  std::vector<Connection> connections;
  // Why the capture ends before its file does (a cut-off last packet, say);
  // empty when it was read to the end.
  std::string problem;
};

// Reads the capture and follows every TCP connection one of whose ports is
// among `ports` (IPv4 and IPv6). Throws CaptureError when the file cannot be
// read as a capture at all.
Capture ReadCapture(const std::string& path, const std::set<uint16_t>& ports);

}  // namespace devado::tool
