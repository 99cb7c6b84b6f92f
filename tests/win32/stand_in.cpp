/*
 * Runs a loopback TCP server on a thread of its own that accepts connections and keeps every byte
 * each client sends; in kGarbage mode it answers each connection's first data, once, with a
 * protocol READY frame. The constructor binds an OS-chosen port and starts Serve, and Stop sets
 * the flag, joins, closes the sockets and returns each connection's bytes in arrival order.
 * OnlyHandshakeRecords then walks those bytes as TLS records.
 */
#include "stand_in.h"

#include <string>

#include "protect/crc16.h"
#include "protocol/frame.h"

namespace devado::win32 {
namespace {

// The select timeout of 50 ms bounds how long Stop waits for the thread after setting stop_.
constexpr long kPollMicroseconds = 50000;

std::vector<uint8_t> ReadyFrame() {
  const std::string payload = "READY$020118";
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            0, kDefaultCipherPasses, crc, frame.data());
  return frame;
}

}  // namespace

StandIn::StandIn(Mode mode) : mode_(mode) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  int length = sizeof address;
  // sin_port is zero from value-initialisation, so the OS picks the port and getsockname reads it
  // back; on any failure port_ stays 0 and no thread starts.
  if (listener_ == INVALID_SOCKET ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

StandIn::~StandIn() { Stop(); }

void StandIn::Serve() {
  const std::vector<uint8_t> ready = ReadyFrame();
  while (!stop_.load()) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    for (const Client& c : clients_) {
      if (c.socket != INVALID_SOCKET) FD_SET(c.socket, &readable);
    }
    // Wakes now and then to see whether the test has stopped it.
    timeval wait{0, kPollMicroseconds};
    // A timeout or error only loops back to recheck stop_.
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    if (FD_ISSET(listener_, &readable)) {
      const SOCKET s = accept(listener_, nullptr, nullptr);
      if (s != INVALID_SOCKET) clients_.push_back({s, false, {}});
    }
    for (Client& c : clients_) {
      if (c.socket == INVALID_SOCKET || !FD_ISSET(c.socket, &readable)) continue;
      char block[4096];
      const int got = recv(c.socket, block, sizeof block, 0);
      // The entry is kept with an invalid socket, so Stop still returns its bytes in order.
      if (got <= 0) {
        closesocket(c.socket);
        c.socket = INVALID_SOCKET;
        continue;
      }
      c.bytes.insert(c.bytes.end(), block, block + got);
      if (mode_ == Mode::kGarbage && !c.answered) {
        send(c.socket, reinterpret_cast<const char*>(ready.data()), static_cast<int>(ready.size()),
             0);
        c.answered = true;
      }
    }
  }
}

std::vector<std::vector<uint8_t>> StandIn::Stop() {
  stop_.store(true);
  // clients_ belongs to the serving thread, so it is read only after the join.
  if (thread_.joinable()) thread_.join();
  std::vector<std::vector<uint8_t>> streams;
  for (Client& c : clients_) {
    if (c.socket != INVALID_SOCKET) closesocket(c.socket);
    streams.push_back(std::move(c.bytes));
  }
  clients_.clear();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  listener_ = INVALID_SOCKET;
  return streams;
}

bool OnlyHandshakeRecords(const std::vector<uint8_t>& stream) {
  constexpr uint8_t kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22;
  size_t at = 0;
  while (at + 5 <= stream.size()) {
    const uint8_t type = stream[at];
    if (type != kAlert && type != kHandshake && type != kChangeCipherSpec) return false;
    // Each record header is 5 bytes, ending in a big-endian length: bytes 0x01 0x00 skip 5 + 256.
    at += 5 + (static_cast<size_t>(stream[at + 3]) << 8 | stream[at + 4]);
  }
  // A truncated last record leaves at short of the size, and an empty stream fails.
  return at == stream.size() && !stream.empty();
}

}  // namespace devado::win32
