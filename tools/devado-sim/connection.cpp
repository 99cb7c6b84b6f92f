/*
 * Runs one client connection. Client bytes become frames in one of three ways: strictly one read
 * per frame, through the frame reader when lenient, or from TLS records; each frame's payload goes
 * to the ServerExchange. The exchange answers through the Link methods, which queue PendingWrite
 * pieces in writes_, and Pump sends the front ones once they are due. Reschedule keeps a single
 * timer armed for the earliest pending deadline. End closes the connection once, and after it
 * every entry point returns at once.
 */
#include "connection.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "protocol/frame.h"
#include "socket_error_text.h"
#include "strict_read.h"
#include "support/printable.h"
#include "wire.h"

namespace devado::sim {

Connection::Connection(uint64_t id, platform::Socket socket, platform::Window window,
                       const ConnectionSettings& settings, std::vector<Fault> faults, uint32_t seed,
                       std::function<void()> wake, std::shared_ptr<TlsServerContext> tls)
    : id_(id),
      socket_(socket),
      window_(window),
      settings_(settings),
      random_(seed),
      wake_(std::move(wake)) {
  // The first seal number is drawn from the seed, from 0 to 9999; Write steps it on for each
  // encoded frame and wraps after 9999.
  seal_number_ = std::uniform_int_distribution<int32_t>(0, 9999)(random_);
  // The answer's sequence character, '1' to '9'. The draws from random_ come in a fixed order, so
  // the same seed gives the same numbers.
  const char answer_seq =
      static_cast<char>('1' + std::uniform_int_distribution<int>(0, 8)(random_));
  exchange_ = std::make_unique<ServerExchange>(settings_.exchange, std::move(faults), answer_seq,
                                               static_cast<uint32_t>(random_()), *this);
  // Both clocks start at the connection, so the idle close and the first write's pause count from
  // there.
  last_write_ = last_heard_ = Clock::now();
  if (tls != nullptr) tls_ = std::make_unique<TlsServerLink>(std::move(tls));
}

Connection::~Connection() {
  platform::StopTimer(timer_);
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  platform::DestroyHiddenWindow(window_);
}

void Connection::Start() {
  Log(2, "connected");
  // Under TLS the exchange starts once the handshake is done.
  if (tls_ == nullptr) exchange_->Start();
  Reschedule();
}

void Connection::OnSocketEvent(int32_t event, int error) {
  if (ended_) return;
  switch (event) {
    case platform::kFdRead:
      // With a read delay, the first notification fixes when to read and later ones leave that
      // time alone. With 50 ms, data arriving at 0 ms and at 30 ms is read together at 50 ms.
      if (settings_.read_delay_ms == 0) {
        ReadFrame();
      } else if (!read_due_) {
        read_due_ = Clock::now() + std::chrono::milliseconds(settings_.read_delay_ms);
      }
      break;
    case platform::kFdWrite:
      write_blocked_ = false;
      Pump();
      break;
    case platform::kFdClose:
      // A read put off comes first: what the client wrote before it closed.
      if (read_due_) {
        read_due_.reset();
        ReadFrame();
      }
      End(error == 0 ? "closed by the client" : "connection lost, " + SocketErrorWords(error));
      break;
    default:
      break;
  }
  Reschedule();
}

void Connection::OnTimer() {
  // The timer that ran out is no longer armed; clearing it keeps Reschedule from taking it for a
  // live timer with the same due time.
  timer_ = 0;
  if (ended_) return;
  const auto now = Clock::now();
  // The idle close comes before anything else, even writes that are waiting.
  if (settings_.idle_close_ms > 0 &&
      now >= last_heard_ + std::chrono::milliseconds(settings_.idle_close_ms)) {
    Note("nothing from the client for " + std::to_string(settings_.idle_close_ms) + " ms: closing");
    End("closed by the server");
    return;
  }
  if (read_due_ && now >= *read_due_) {
    read_due_.reset();
    ReadFrame();
    if (ended_) return;
  }
  if (every_ && now >= every_->due) {
    // The next repetition counts from now, so a late timer brings one frame, not a burst.
    every_->due = now + std::chrono::milliseconds(every_->period_ms);
    Write({every_->frame}, {});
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
  // Strictly, all that is there is one read; anything longer than a frame
  // is an error either way. What is left brings another notification.
  pending = std::min<uint32_t>(pending, settings_.lenient ? 4096 : 65536);
  // One byte more than is read stays zero behind the data, just as TakeTls appends a zero to each
  // record.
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
  if (tls_ != nullptr) {
    TakeTls(block.data(), static_cast<size_t>(got));
    return;
  }
  if (settings_.lenient) {
    TakeLenient(block, static_cast<size_t>(got));
  } else {
    TakeRead(block, static_cast<size_t>(got));
  }
}

void Connection::TakeTls(const uint8_t* bytes, size_t n) {
  const bool was_established = tls_->Established();
  std::vector<std::vector<uint8_t>> records;
  const bool ok = tls_->Take(bytes, n, records);
  // The handshake's replies, or the alert that ends it.
  FlushTls();
  if (!ok) {
    Log(0, "TLS " + tls_->Failure());
    End("TLS failed");
    return;
  }
  if (!was_established && tls_->Established()) {
    Log(1, "TLS established: " + tls_->Describe());
    exchange_->Start();
  }
  for (std::vector<uint8_t>& record : records) {
    // A record's frame may have ended the connection; the records after it are then dropped.
    if (ended_) return;
    const size_t size = record.size();
    // The zero lies past `size`, which is all that is taken as the frame.
    record.push_back(0);
    if (settings_.lenient) {
      TakeLenient(record, size);
    } else {
      TakeRead(record, size);
    }
  }
}

bool Connection::FlushTls() {
  if (ended_) return false;
  const std::vector<uint8_t> more = tls_->Output();
  tls_out_.insert(tls_out_.end(), more.begin(), more.end());
  // Sends from tls_out_from_ on. After a partial or blocked send, the rest stays for the next
  // call, and the buffer empties only once all of it has gone.
  while (tls_out_from_ < tls_out_.size()) {
    const int n = platform::Send(socket_, tls_out_.data() + tls_out_from_,
                                 static_cast<int>(tls_out_.size() - tls_out_from_));
    if (n < 0) {
      if (platform::LastSocketError() == platform::kWsaEWouldBlock) {
        write_blocked_ = true;
      } else {
        End("send failed, " + SocketErrorWords(platform::LastSocketError()));
      }
      return false;
    }
    tls_out_from_ += static_cast<size_t>(n);
  }
  tls_out_.clear();
  tls_out_from_ = 0;
  return true;
}

bool Connection::SendPending(PendingWrite& w) {
  if (tls_ != nullptr) {
    // The write is one record, whole, whatever the socket takes at once.
    if (w.sent < w.bytes.size()) {
      if (!tls_->Put(w.bytes.data(), w.bytes.size())) {
        End("TLS write failed");
        return false;
      }
      // Marked sent once the engine holds the bytes, so a retry after a blocked send only flushes.
      w.sent = w.bytes.size();
    }
    return FlushTls();
  }
  while (w.sent < w.bytes.size()) {
    const int n =
        platform::Send(socket_, w.bytes.data() + w.sent, static_cast<int>(w.bytes.size() - w.sent));
    if (n < 0) {
      if (platform::LastSocketError() == platform::kWsaEWouldBlock) {
        write_blocked_ = true;  // the write notification brings us back
      } else {
        End("send failed, " + SocketErrorWords(platform::LastSocketError()));
      }
      return false;
    }
    w.sent += static_cast<size_t>(n);
  }
  return true;
}

void Connection::TakeRead(std::vector<uint8_t>& block, size_t n) {
  // The whole read must be exactly one frame.
  if (IsFrame(block.data(), n, settings_.passes, crc_)) {
    last_bad_read_.clear();
    const UnwrappedFrame f = UnwrapFrame(block.data(), n, settings_.passes, crc_);
    OnFrame(std::string_view(reinterpret_cast<const char*>(block.data()), f.payload_len), f, "");
    return;
  }
  // A client writes each frame whole, and a server reads each write apart:
  // this read is the client's fault, or the server was too slow to read.
  ++protocol_errors_;
  std::string why = DescribeRead(block.data(), n, settings_.passes, crc_);
  // The earlier bad read and this one are joined. When FrameAt's result on the joined bytes lies
  // past the earlier read's end, the log calls this read a frame's tail; the read is taken as
  // damaged either way.
  if (!last_bad_read_.empty()) {
    std::vector<uint8_t> both = last_bad_read_;
    both.insert(both.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    if (FrameAt(both.data(), both.size(), settings_.passes, crc_) > last_bad_read_.size()) {
      why += ", the rest of a frame begun in the read before";
    }
  }
  Log(0, "protocol error: a read of " + std::to_string(n) + " bytes " + why);
  // Only a read no longer than a frame is kept to join with the next one.
  if (n <= kLongestFrame) {
    last_bad_read_.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  } else {
    last_bad_read_.clear();
  }
  // Taken as the protocol's servers take it: one damaged frame.
  UnwrappedFrame f;
  // bad_crc makes OnFrame report the payload as not intact, and the exchange then answers as it
  // does for a damaged frame.
  f.bad_crc = true;
  f.payload_len = 1;
  OnFrame("?", f, ", no frame");
}

void Connection::TakeLenient(const std::vector<uint8_t>& block, size_t n) {
  // Frames that the client's writes put into one read are taken apart. A
  // client writes each frame whole, so bytes left over are no frame: they
  // are taken as they are, damaged.
  std::vector<TFrameReader::Block> frames;
  // reader_ keeps a frame's beginning from one read so that it can be joined with the next.
  reader_.Take(block.data(), n, settings_.passes, crc_, frames);
  frames.emplace_back();
  // GiveUp fills an extra block with whatever is left over; when it gives nothing, the empty block
  // is removed.
  if (!reader_.GiveUp(settings_.passes, crc_, frames.back())) frames.pop_back();
  for (const TFrameReader::Block& b : frames) {
    if (ended_) return;
    if (b.origin == TFrameReader::Origin::kDropped) {
      Note("received " + std::to_string(b.wire_size) + " bytes that belong to no frame");
      continue;
    }
    OnFrame(std::string_view(reinterpret_cast<const char*>(b.data.data()), b.frame.payload_len),
            b.frame, b.origin == TFrameReader::Origin::kSplit ? ", read with others" : "");
  }
}

void Connection::OnFrame(std::string_view payload, const UnwrappedFrame& f, const char* how) {
  if (ended_) return;
  // A failed decryption, CRC or seal makes the frame damaged for the exchange.
  const bool intact = !f.decrypt_failed && !f.bad_crc && !f.bad_seal;
  std::string line =
      "<- " + QuotedBytes(payload) + " (" + std::to_string(f.payload_len) + " bytes, seal number ";
  line += f.seal_number >= 0 ? std::to_string(f.seal_number) : "none";
  if (f.bad_crc) line += ", bad CRC";
  if (f.bad_seal) line += ", bad seal";
  Log(1, line + how + ")");
  // The next write then needs no gap pause, and the idle close counts again from now.
  client_spoke_ = true;
  last_heard_ = Clock::now();
  exchange_->OnPayload(payload, intact);
}

void Connection::Write(std::vector<OutFrame> frames, WriteShape shape) {
  if (ended_) return;
  // The bytes of the write, and where they are cut into writes of their own.
  std::vector<uint8_t> bytes;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < frames.size(); ++i) {
    const OutFrame& frame = frames[i];
    std::vector<uint8_t> one;
    if (Has(frame.flaw, Flaw::kNoise)) {
      one.assign(frame.payload.begin(), frame.payload.end());
      Log(2, "-> " + std::to_string(one.size()) + " bytes of noise");
    } else {
      one = EncodeFrame(frame.payload, frame.flaw, seal_number_, settings_.passes, crc_);
      std::string line =
          "-> " + QuotedBytes(frame.payload) + " (seal number " + std::to_string(seal_number_);
      if (Has(frame.flaw, Flaw::kDamaged)) line += ", damaged";
      if (Has(frame.flaw, Flaw::kBadSeal)) line += ", seal number field \"12a4\"";
      if (Has(frame.flaw, Flaw::kSplit)) line += ", in two pieces";
      Log(2, line + ")");
      seal_number_ = (seal_number_ + 1) % 10000;
    }
    // A split frame is cut at half its encoded size: a 40-byte frame at offset 100 gives a cut at
    // 120.
    if (Has(frame.flaw, Flaw::kSplit)) cuts.push_back(bytes.size() + one.size() / 2);
    // The last frame is cut after its first last_frame_head bytes; when the frame is shorter, the
    // cut falls at its end and adds nothing.
    if (i + 1 == frames.size() && shape.last_frame_head > 0) {
      cuts.push_back(bytes.size() + std::min(shape.last_frame_head, one.size()));
    }
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // With piece 8, 20 bytes are cut at 8 and 16.
  for (size_t at = shape.piece; shape.piece > 0 && at < bytes.size(); at += shape.piece) {
    cuts.push_back(at);
  }
  // The end is always a cut. Sorting and removing duplicates keeps every piece non-empty, and a
  // cut at 0 is skipped below.
  cuts.push_back(bytes.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // A write that follows one of ours with no client frame between them
  // waits the gap, so that the client can read the two apart; each further
  // piece waits the split pause.
  uint32_t pause = std::max(client_spoke_ ? 0 : settings_.gap_ms, shape.delay_ms);
  client_spoke_ = false;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut == from) continue;
    PendingWrite w;
    w.pause_ms = pause;
    // Only the first piece waits for not_before_ms; pauses still count from the previous write.
    w.not_before = Clock::now() + std::chrono::milliseconds(from == 0 ? shape.not_before_ms : 0);
    w.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    writes_.push_back(std::move(w));
    pause = settings_.split_ms;
    from = cut;
  }
  Pump();
}

void Connection::Close(bool reset) {
  if (ended_) return;
  PendingWrite w;
  // Queued behind the waiting writes, so those go out before the close.
  w.close = true;
  w.reset = reset;
  w.not_before = Clock::now();
  writes_.push_back(std::move(w));
  Pump();
}

void Connection::Every(uint32_t period_ms, OutFrame frame) {
  if (ended_) return;
  // The frame goes once now and then again each period from OnTimer, until End clears it.
  every_ = Repeated{frame, period_ms, Clock::now() + std::chrono::milliseconds(period_ms)};
  Write({std::move(frame)}, {});
  Reschedule();
}

void Connection::Note(const std::string& text) { Log(1, text); }

std::optional<Connection::Clock::time_point> Connection::HeadDue() const {
  if (writes_.empty() || write_blocked_) return std::nullopt;
  const PendingWrite& w = writes_.front();
  // The pause counts from our previous write and applies only before a write's first byte goes. A
  // blocked queue has no due time, because the write notification resumes it.
  if (w.pause_ms > 0 && w.sent == 0) {
    return std::max(w.not_before, last_write_ + std::chrono::milliseconds(w.pause_ms));
  }
  return w.not_before;
}

void Connection::Pump() {
  // TLS bytes still waiting from before go first; while they cannot go, nothing else is sent.
  if (tls_ != nullptr && !write_blocked_ && !FlushTls()) return;
  while (!ended_ && !writes_.empty() && !write_blocked_) {
    if (*HeadDue() > Clock::now()) return;
    PendingWrite& w = writes_.front();
    if (w.close && w.reset) {
      // Abortive: the client's next call on the connection fails.
      platform::ResetSocket(socket_);
      // Marked invalid so that End does not close the socket a second time.
      socket_ = platform::kInvalidSocket;
      End("reset by the server");
      return;
    }
    if (w.close) {
      if (tls_ != nullptr) {
        tls_->Shutdown();
        FlushTls();
      }
      End("closed by the server");
      return;
    }
    // On false the write stays at the front, either because the send blocked or because the
    // connection ended.
    if (!SendPending(w)) return;
    last_write_ = Clock::now();
    writes_.pop_front();
  }
}

void Connection::Reschedule() {
  if (ended_) return;
  // The timer is due at the earliest of the next write, the idle close, the repeated frame and the
  // put-off read.
  std::optional<Clock::time_point> due = HeadDue();
  if (settings_.idle_close_ms > 0) {
    const auto idle = last_heard_ + std::chrono::milliseconds(settings_.idle_close_ms);
    due = due ? std::min(*due, idle) : idle;
  }
  if (every_) due = due ? std::min(*due, every_->due) : every_->due;
  if (read_due_) due = due ? std::min(*due, *read_due_) : *read_due_;
  if (timer_ != 0 && due && *due == timer_due_) return;
  platform::StopTimer(timer_);
  timer_ = 0;
  if (!due) return;
  // Rounded up so the timer never fires before the due time; a time already past waits 0 ms.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  timer_ = platform::StartTimer(static_cast<uint32_t>(std::max<int64_t>(wait, 0)), false, wake_);
  timer_due_ = *due;
}

void Connection::End(const std::string& why) {
  if (ended_) return;
  // Set first, so End runs only once and every other entry point stops; the owner may then delete
  // the object.
  ended_ = true;
  Log(2, why);
  platform::StopTimer(timer_);
  timer_ = 0;
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  socket_ = platform::kInvalidSocket;
  writes_.clear();
  every_.reset();
}

void Connection::Log(int level, const std::string& text) const {
  if (settings_.verbosity < level) return;
  std::fprintf(stderr, "[%llu] %s\n", static_cast<unsigned long long>(id_), text.c_str());
}

}  // namespace devado::sim
