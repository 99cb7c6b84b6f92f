// What the server's side of an exchange asks of the connection it runs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devado::sim {

// What is done to a frame on its way out; flaws combine (a damaged frame
// may also be split), but noise is no frame.
enum class Flaw : uint8_t {
  kNone = 0,
  kDamaged = 1,  // a byte of the enciphered frame changed: its CRC fails
  kBadSeal = 2,  // "12a4" as seal number: no seal can be checked
  kSplit = 4,    // written in two pieces, a pause apart
  kNoise = 8,    // no frame: the payload's bytes go out as they are
};

constexpr Flaw operator|(Flaw a, Flaw b) {
  return static_cast<Flaw>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

// Whether the flaws include f.
constexpr bool Has(Flaw flaws, Flaw f) {
  return (static_cast<uint8_t>(flaws) & static_cast<uint8_t>(f)) != 0;
}

struct OutFrame {
  std::string payload;
  Flaw flaw = Flaw::kNone;
};

// How the bytes of one write go out.
struct WriteShape {
  // At least this long after our previous write.
  uint32_t delay_ms = 0;
  // Not before this long from now.
  uint32_t not_before_ms = 0;
  // Cut into pieces of this many bytes, --split-ms apart; 0: whole.
  uint32_t piece = 0;
  // Only this many bytes of the last frame; the rest --split-ms later.
  size_t last_frame_head = 0;
};

class Link {
 public:
  virtual ~Link() = default;
  // Sends the frames in one write. A write that follows another of ours with
  // no frame of the client's between them waits a short pause first, so that
  // the client reads the two apart; the shape may ask for a longer wait.
  virtual void Write(std::vector<OutFrame> frames, WriteShape shape = {}) = 0;
  // Closes the connection once the writes before it have gone out; with
  // `reset`, abortively.
  virtual void Close(bool reset = false) = 0;
  // Sends the frame every period_ms from now on, until the connection ends.
  virtual void Every(uint32_t period_ms, OutFrame frame) = 0;
  // A line for the log.
  virtual void Note(const std::string& text) = 0;
};

}  // namespace devado::sim
