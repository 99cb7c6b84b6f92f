#include "connection.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "hostlink/frame.h"
#include "socket_error_text.h"
#include "support/printable.h"
#include "wire.h"

namespace devado::sim {

Connection::Connection(uint64_t id, platform::Socket socket, platform::Window window,
                       const ConnectionSettings& settings, std::vector<Fault> faults, uint32_t seed,
                       std::function<void()> wake)
    : id_(id),
      socket_(socket),
      window_(window),
      settings_(settings),
      random_(seed),
      wake_(std::move(wake)) {
  seal_number_ = std::uniform_int_distribution<int32_t>(0, 9999)(random_);
  const char answer_seq =
      static_cast<char>('1' + std::uniform_int_distribution<int>(0, 8)(random_));
  exchange_ =
      std::make_unique<ServerExchange>(settings_.exchange, std::move(faults), answer_seq, *this);
  last_write_ = last_heard_ = Clock::now();
}

Connection::~Connection() {
  platform::StopTimer(timer_);
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  platform::DestroyHiddenWindow(window_);
}

void Connection::Start() {
  Log(2, "connected");
  exchange_->Start();
  Reschedule();
}

void Connection::OnSocketEvent(int32_t event, int error) {
  if (ended_) return;
  switch (event) {
    case platform::kFdRead:
      ReadFrame();
      break;
    case platform::kFdWrite:
      write_blocked_ = false;
      Pump();
      break;
    case platform::kFdClose:
      End(error == 0 ? "closed by the client" : "connection lost, " + SocketErrorWords(error));
      break;
    default:
      break;
  }
  Reschedule();
}

void Connection::OnTimer() {
  timer_ = 0;
  if (ended_) return;
  const auto now = Clock::now();
  if (settings_.idle_close_ms > 0 &&
      now >= last_heard_ + std::chrono::milliseconds(settings_.idle_close_ms)) {
    Note("nothing from the client for " + std::to_string(settings_.idle_close_ms) + " ms: closing");
    End("closed by the server");
    return;
  }
  Pump();
  Reschedule();
}

void Connection::ReadFrame() {
  uint32_t pending = 0;
  if (platform::PendingBytes(socket_, &pending) != 0) {
    End("socket " + SocketErrorWords(platform::LastSocketError()));
    return;
  }
  if (pending == 0) return;
  // Read in bounded pieces: what is left brings another notification.
  pending = std::min<uint32_t>(pending, 4096);
  std::vector<uint8_t> block(pending + 1);
  const int got = platform::Recv(socket_, block.data(), static_cast<int>(pending));
  if (got < 0) {
    if (platform::LastSocketError() != platform::kWsaEWouldBlock) {
      End("receive failed, " + SocketErrorWords(platform::LastSocketError()));
    }
    return;
  }
  if (got == 0) {
    End("closed by the client");
    return;
  }
  // Frames that the client's writes put into one read are taken apart. A
  // client writes each frame whole, so bytes left over are no frame: they
  // are taken as they are, damaged.
  std::vector<TFrameReader::Block> frames;
  reader_.Take(block.data(), static_cast<size_t>(got), settings_.passes, crc_, frames);
  frames.emplace_back();
  if (!reader_.GiveUp(settings_.passes, crc_, frames.back())) frames.pop_back();
  for (const TFrameReader::Block& b : frames) {
    if (ended_) return;
    if (b.origin == TFrameReader::Origin::kDropped) {
      Note("received " + std::to_string(b.wire_size) + " bytes that belong to no frame");
      continue;
    }
    OnFrame(b);
  }
}

void Connection::OnFrame(const TFrameReader::Block& b) {
  const UnwrappedFrame& f = b.frame;
  const std::string_view payload(reinterpret_cast<const char*>(b.data.data()), f.payload_len);
  const bool intact = !f.decrypt_failed && !f.bad_crc && !f.bad_seal;
  std::string line =
      "<- " + QuotedBytes(payload) + " (" + std::to_string(f.payload_len) + " bytes, seal number ";
  line += f.seal_number >= 0 ? std::to_string(f.seal_number) : "none";
  if (f.bad_crc) line += ", bad CRC";
  if (f.bad_seal) line += ", bad seal";
  if (b.origin == TFrameReader::Origin::kSplit) line += ", read with others";
  Log(1, line + ")");
  client_spoke_ = true;
  last_heard_ = Clock::now();
  exchange_->OnPayload(payload, intact);
}

void Connection::Write(std::vector<OutFrame> frames, uint32_t delay_ms) {
  if (ended_) return;
  PendingWrite w;
  // A write that follows one of ours with no client frame between them
  // waits the gap, so that the client can read the two apart.
  w.pause_ms = client_spoke_ ? 0 : settings_.gap_ms;
  client_spoke_ = false;
  w.not_before = Clock::now() + std::chrono::milliseconds(delay_ms);
  for (const OutFrame& frame : frames) {
    std::vector<uint8_t> bytes =
        EncodeFrame(frame.payload, frame.flaw, seal_number_, settings_.passes, crc_);
    std::string line =
        "-> " + QuotedBytes(frame.payload) + " (seal number " + std::to_string(seal_number_);
    if (frame.flaw == Flaw::kDamaged) line += ", damaged";
    if (frame.flaw == Flaw::kBadSeal) line += ", seal number field \"12a4\"";
    if (frame.flaw == Flaw::kSplit) line += ", in two pieces";
    Log(2, line + ")");
    seal_number_ = (seal_number_ + 1) % 10000;
    auto half = bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2);
    if (frame.flaw != Flaw::kSplit) half = bytes.end();
    w.bytes.insert(w.bytes.end(), bytes.begin(), half);
    if (half == bytes.end()) continue;
    // The rest of the frame goes in a write of its own, a pause later.
    writes_.push_back(std::move(w));
    w = PendingWrite{};
    w.pause_ms = settings_.split_ms;
    w.not_before = Clock::now();
    w.bytes.assign(half, bytes.end());
  }
  writes_.push_back(std::move(w));
  Pump();
}

void Connection::Close() {
  if (ended_) return;
  PendingWrite w;
  w.close = true;
  w.not_before = Clock::now();
  writes_.push_back(std::move(w));
  Pump();
}

void Connection::Note(const std::string& text) { Log(1, text); }

std::optional<Connection::Clock::time_point> Connection::HeadDue() const {
  if (writes_.empty() || write_blocked_) return std::nullopt;
  const PendingWrite& w = writes_.front();
  if (w.pause_ms > 0 && w.sent == 0) {
    return std::max(w.not_before, last_write_ + std::chrono::milliseconds(w.pause_ms));
  }
  return w.not_before;
}

void Connection::Pump() {
  while (!ended_ && !writes_.empty() && !write_blocked_) {
    if (*HeadDue() > Clock::now()) return;
    PendingWrite& w = writes_.front();
    if (w.close) {
      End("closed by the server");
      return;
    }
    while (w.sent < w.bytes.size()) {
      const int n = platform::Send(socket_, w.bytes.data() + w.sent,
                                   static_cast<int>(w.bytes.size() - w.sent));
      if (n < 0) {
        if (platform::LastSocketError() == platform::kWsaEWouldBlock) {
          write_blocked_ = true;  // the write notification brings us back
        } else {
          End("send failed, " + SocketErrorWords(platform::LastSocketError()));
        }
        return;
      }
      w.sent += static_cast<size_t>(n);
    }
    last_write_ = Clock::now();
    writes_.pop_front();
  }
}

void Connection::Reschedule() {
  if (ended_) return;
  std::optional<Clock::time_point> due = HeadDue();
  if (settings_.idle_close_ms > 0) {
    const auto idle = last_heard_ + std::chrono::milliseconds(settings_.idle_close_ms);
    due = due ? std::min(*due, idle) : idle;
  }
  if (timer_ != 0 && due && *due == timer_due_) return;
  platform::StopTimer(timer_);
  timer_ = 0;
  if (!due) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  timer_ = platform::StartTimer(static_cast<uint32_t>(std::max<int64_t>(wait, 0)), false, wake_);
  timer_due_ = *due;
}

void Connection::End(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  Log(2, why);
  platform::StopTimer(timer_);
  timer_ = 0;
  platform::CloseSocket(socket_);
  socket_ = platform::kInvalidSocket;
  writes_.clear();
}

void Connection::Log(int level, const std::string& text) const {
  if (settings_.verbosity < level) return;
  std::fprintf(stderr, "[%llu] %s\n", static_cast<unsigned long long>(id_), text.c_str());
}

}  // namespace devado::sim
