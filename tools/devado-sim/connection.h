// One client connection of the simulator: its socket and hidden window, the
// writes waiting to go out (each frame in a write of its own, with a pause
// between two of ours), and the exchange that runs on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "exchange.h"
#include "link.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "protect/crc16.h"
#include "protocol/frame_reader.h"
#include "tls_server.h"

namespace devado::sim {

struct ConnectionSettings {
  uint16_t passes = 7;
  // Reads client frames as the protocol's servers do, one read one frame;
  // lenient takes frames apart and joins pieces.
  bool lenient = false;
  uint32_t gap_ms = 5;         // pause before a frame that follows one of ours
  uint32_t split_ms = 20;      // pause between the two pieces of a split frame
  uint32_t idle_close_ms = 0;  // close after this long without a client frame; 0: never
  // Reads this long after data arrived, as a busy server does: client frames
  // that come within it meet in one read. 0: at once.
  uint32_t read_delay_ms = 0;
  int verbosity = 1;  // 0 quiet, 1 received payloads and notes, 2 everything
  ExchangeSettings exchange;
};

class Connection final : public Link {
 public:
  using Clock = std::chrono::steady_clock;
  // `wake` is called (on this thread) when one of the connection's timers
  // runs out; the owner then calls OnTimer.
  Connection(uint64_t id, platform::Socket socket, platform::Window window,
             const ConnectionSettings& settings, std::vector<Fault> faults, uint32_t seed,
             std::function<void()> wake, std::shared_ptr<TlsServerContext> tls = nullptr);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();
  // Socket notifications and timer expiries. Afterwards Ended() tells whether
  // the connection is over and the object may go.
  void OnSocketEvent(int32_t event, int error);
  void OnTimer();
  bool Ended() const { return ended_; }
  bool Completed() const { return exchange_->Completed(); }
  // Reads that held more or less than one client frame (strict reading).
  uint64_t ProtocolErrors() const { return protocol_errors_; }

  // Link
  void Write(std::vector<OutFrame> frames, WriteShape shape) override;
  void Close(bool reset) override;
  void Every(uint32_t period_ms, OutFrame frame) override;
  void Note(const std::string& text) override;

 private:
  struct PendingWrite {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    bool close = false;     // closes the connection instead of writing
    bool reset = false;     // ... abortively
    uint32_t pause_ms = 0;  // at least this long after our previous write
    Clock::time_point not_before;
  };

  void ReadFrame();
  // With TLS: the bytes read go through the handshake or become records,
  // each of which is one read of the protocol.
  void TakeTls(const uint8_t* bytes, size_t n);
  // Sends what the TLS engine has for the socket; false when it must wait
  // for the write notification or the connection ended.
  bool FlushTls();
  // Sends a write's bytes; false when they could not all go yet.
  bool SendPending(PendingWrite& w);
  // One read taken as one frame; one that is none is a protocol error.
  void TakeRead(std::vector<uint8_t>& block, size_t n);
  // Reads taken apart into frames and joined across reads.
  void TakeLenient(const std::vector<uint8_t>& block, size_t n);
  void OnFrame(std::string_view payload, const UnwrappedFrame& f, const char* how);
  // Writes what is due, in order.
  void Pump();
  // When the first waiting write may go; nothing when none can.
  std::optional<Clock::time_point> HeadDue() const;
  // Arms the timer for the next write that is not due yet, or for closing
  // an idle connection.
  void Reschedule();
  void End(const std::string& why);
  void Log(int level, const std::string& text) const;

  const uint64_t id_;
  platform::Socket socket_;
  const platform::Window window_;
  const ConnectionSettings& settings_;
  std::mt19937 random_;
  std::function<void()> wake_;
  std::unique_ptr<ServerExchange> exchange_;
  TCrc16 crc_;
  TFrameReader reader_;
  int32_t seal_number_;
  std::deque<PendingWrite> writes_;
  bool client_spoke_ = true;  // a client frame came since our last write was queued
  Clock::time_point last_write_;
  Clock::time_point last_heard_;
  platform::TimerId timer_ = 0;
  Clock::time_point timer_due_;
  std::optional<Clock::time_point> read_due_;  // a read put off by --read-delay-ms
  bool write_blocked_ = false;  // a send would block: waiting for the write notification
  bool ended_ = false;
  uint64_t protocol_errors_ = 0;
  std::vector<uint8_t> last_bad_read_;  // to tell a frame in pieces
  struct Repeated {
    OutFrame frame;
    uint32_t period_ms;
    Clock::time_point due;
  };
  std::optional<Repeated> every_;
  std::unique_ptr<TlsServerLink> tls_;  // null on a plain connection
  std::vector<uint8_t> tls_out_;        // for the socket, from tls_out_from_ on
  size_t tls_out_from_ = 0;
};

}  // namespace devado::sim
