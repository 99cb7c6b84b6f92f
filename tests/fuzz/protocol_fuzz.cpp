// Drives the protocol's core directly, in virtual time: arbitrary reads,
// sound frames around arbitrary payloads (alone, two in one read, or cut in
// two reads), time steps that run out the countdowns and the wait for a
// frame's rest, and the connection made, closed or failing under a write.
// Checks on every step that a posted outcome is final: one at most, after
// its cause, nothing written or posted after it; and that no event writes
// more than one frame.
//
// The input: one byte for the form of the server, then operations, each a
// byte and its operands. The custom mutator also writes reads that hold
// frames with a sound CRC and seal, so that inputs get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "protocol/core_driver.h"
#include "protocol/state_codes.h"

namespace {

using devado::test_support::CoreDriver;
using devado::test_support::ServerFrame;

enum Op : uint8_t {
  kRead,         // two bytes of length, then the bytes of one read
  kFrame,        // a byte of length, then a payload sent as one frame
  kTwoFrames,    // a byte of length, then a payload sent as two frames in one read
  kCutFrame,     // a byte of length, a payload, and where its frame is cut
  kTime,         // two bytes: tens of milliseconds that pass
  kConnected,    // the connection is made
  kPeerClosed,   // the server closes the connection
  kFailingWrite  // the next write meets a reset connection
};
constexpr uint8_t kOps = 8;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size - std::min(at, size));
    std::vector<uint8_t> out(data + at, data + at + n);
    at += n;
    return out;
  }
  std::string Text(size_t n) {
    const std::vector<uint8_t> b = Bytes(n);
    return std::string(b.begin(), b.end());
  }
};

const std::string kMessage = "a10TERM0001001200340056EXTRA  DATA";

// A posted outcome is final: at most one, after states 2 only, and nothing
// written or posted after it.
struct FinalWatch {
  size_t writes_at_final = 0;
  bool final_seen = false;
  size_t events_checked = 0;
  void Check(const CoreDriver& d) {
    const std::vector<int32_t>& states = d.states();
    size_t finals = 0;
    for (size_t i = 0; i < states.size(); ++i) {
      if (!devado::IsFinalState(states[i])) continue;
      ++finals;
      if (i + 1 != states.size()) std::abort();
    }
    if (finals > 1) std::abort();
    if (finals == 1 && !d.cause_came_first()) std::abort();
    const std::vector<size_t>& written = d.writes_per_event();
    for (; events_checked < written.size(); ++events_checked) {
      if (written[events_checked] > 1) std::abort();
    }
    if (finals == 1 && !final_seen) {
      final_seen = true;
      writes_at_final = d.writes().size();
    } else if (final_seen && d.writes().size() != writes_at_final) {
      std::abort();
    }
  }
};

// Where the operations of an input begin, and where its last whole one ends.
std::vector<size_t> OpStarts(const uint8_t* data, size_t size) {
  std::vector<size_t> starts;
  size_t at = 1;
  while (at <= size) {
    starts.push_back(at);
    if (at == size) break;
    const auto operand = [&](size_t i) -> size_t { return at + i < size ? data[at + i] : 0; };
    size_t len = 1;
    switch (data[at] % kOps) {
      case kRead:
        len = 3 + (operand(1) | operand(2) << 8) % 4097;
        break;
      case kFrame:
      case kTwoFrames:
        len = 2 + operand(1);
        break;
      case kCutFrame:
        len = 3 + operand(1);
        break;
      case kTime:
        len = 3;
        break;
      default:
        break;
    }
    at += len;
  }
  return starts;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  devado::TCoreSettings settings;
  settings.answer_timeout = in.Byte() % 4 * 10;
  settings.notifies = true;
  CoreDriver d(kMessage, settings);
  FinalWatch watch;
  while (!in.Empty()) {
    switch (in.Byte() % kOps) {
      case kRead:
        d.Feed(in.Bytes(in.Word() % 4097));
        break;
      case kFrame:
        d.Server(in.Text(in.Byte()));
        break;
      case kTwoFrames: {
        const std::string text = in.Text(in.Byte());
        std::vector<uint8_t> both = ServerFrame(text.substr(0, text.size() / 2));
        const std::vector<uint8_t> second = ServerFrame(text.substr(text.size() / 2));
        both.insert(both.end(), second.begin(), second.end());
        d.Feed(both);
        break;
      }
      case kCutFrame: {
        const std::vector<uint8_t> frame = ServerFrame(in.Text(in.Byte()));
        const auto cut = static_cast<long>(in.Byte() % frame.size());
        d.Feed(std::vector<uint8_t>(frame.begin(), frame.begin() + cut));
        d.Feed(std::vector<uint8_t>(frame.begin() + cut, frame.end()));
        break;
      }
      case kTime:
        d.Advance(uint64_t{in.Word()} * 10);
        break;
      case kConnected:
        d.Connected();
        break;
      case kPeerClosed:
        d.PeerClosed();
        break;
      case kFailingWrite:
        d.FailNextWrite();
        break;
    }
    watch.Check(d);
  }
  return 0;
}

// Besides libFuzzer's own changes, writes a read that holds a sound frame
// of a protocol message, so that the checks of CRC and seal are passed and
// the state machine is reached in every state.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::minstd_rand rng(seed);
  if (rng() % 3 == 0 || size == 0) return LLVMFuzzerMutate(data, size, max_size);
  static const char* const kMessages[] = {
      "READY",   "READY$020117", "READY$020118",
      "ACK",     "NAK",          "ENQ",
      "EOT",     "ERROR 17",     "A10TERM000100340012005600000OK ANSWER",
      "A1234567"};
  std::string payload = kMessages[rng() % std::size(kMessages)];
  if (rng() % 2 == 0) payload.insert(payload.begin(), static_cast<char>('0' + rng() % 10));
  const size_t tail = rng() % 8 == 0 ? rng() % 1000 : rng() % 40;
  payload += std::string(tail, static_cast<char>('!' + rng() % 90));
  const std::vector<uint8_t> frame = ServerFrame(payload, static_cast<int32_t>(rng() % 10000));
  std::vector<uint8_t> op = {kRead, static_cast<uint8_t>(frame.size() & 0xFF),
                             static_cast<uint8_t>(frame.size() >> 8)};
  op.insert(op.end(), frame.begin(), frame.end());
  if (size + op.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  // Between two operations, so that no operand swallows it.
  const std::vector<size_t> starts = OpStarts(data, size);
  const size_t at = starts[rng() % starts.size()];
  std::memmove(data + at + op.size(), data + at, size - at);
  std::memcpy(data + at, op.data(), op.size());
  return size + op.size();
}
