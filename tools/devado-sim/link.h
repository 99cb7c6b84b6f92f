// What the server's side of an exchange asks of the connection it runs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devado::sim {

// What is done to a frame on its way out.
enum class Flaw : uint8_t {
  kNone,
  kDamaged,  // a byte of the enciphered frame changed: its CRC fails
  kBadSeal,  // "12a4" as seal number: no seal can be checked
  kSplit,    // written in two pieces, a pause apart
};

struct OutFrame {
  std::string payload;
  Flaw flaw = Flaw::kNone;
};

class Link {
 public:
  virtual ~Link() = default;
  // Sends the frames in one write. A write that follows another of ours with
  // no frame of the client's between them waits a short pause first, so that
  // the client reads the two apart; delay_ms asks for a longer wait.
  virtual void Write(std::vector<OutFrame> frames, uint32_t delay_ms) = 0;
  // Closes the connection once the writes before it have gone out.
  virtual void Close() = 0;
  // A line for the log.
  virtual void Note(const std::string& text) = 0;
};

}  // namespace devado::sim
