// Servers that break a TLS handshake, in the test's own process: one that
// answers the ClientHello with the protocol's "READY" frame (a plain server
// where a TLS one was expected), and one that takes the ClientHello and
// says nothing. Each keeps what every connection brought.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace devado::win32 {

class StandIn {
 public:
  enum class Mode { kGarbage, kSilent };

  // Listening on 127.0.0.1 at once, serving on a thread of its own.
  explicit StandIn(Mode mode);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int32_t Port() const { return port_; }
  // Stops serving and closes every connection: the bytes each one brought,
  // in the order the connections came.
  std::vector<std::vector<uint8_t>> Stop();

 private:
  struct Client {
    SOCKET socket;
    bool answered = false;
    std::vector<uint8_t> bytes;
  };

  void Serve();

  Mode mode_;
  SOCKET listener_ = INVALID_SOCKET;
  int32_t port_ = 0;
  std::vector<Client> clients_;  // the serving thread's until it is joined
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// True when every record in the client's bytes is a handshake message, an
// alert or a ChangeCipherSpec: no application data, so no protocol byte.
bool OnlyHandshakeRecords(const std::vector<uint8_t>& stream);

}  // namespace devado::win32
