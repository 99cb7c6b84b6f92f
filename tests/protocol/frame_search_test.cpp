// The frame finder at both of its check levels: the library takes only
// sound frames from a block, the tools also show frames whose seal fails.
#include "protocol/frame_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protect/cipher.h"
#include "protocol/frame.h"

namespace devado {
namespace {

using Bytes = std::vector<uint8_t>;

// The seal number 40 is the same for every frame built here.
Bytes Wrap(const std::string& payload, uint16_t passes) {
  Bytes out(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            40, passes, crc, out.data());
  return out;
}

// A frame whose CRC holds and whose seal does not: the trailer's seal
// number field and seal as given, the CRC made anew.
Bytes Resealed(const std::string& payload, const char* seal_number, const char* seal,
               uint16_t passes) {
  // The plain frame is laid out by hand, so that a wrong seal number or seal can go out with a
  // valid CRC.
  Bytes plain(payload.begin(), payload.end());
  plain.insert(plain.end(), {'$', '#'});
  plain.insert(plain.end(), seal_number, seal_number + 4);
  plain.insert(plain.end(), seal, seal + 8);
  TCrc16 crc;
  // The CRC covers the payload and the 14 trailer bytes before it, and is stored low byte first.
  const uint16_t sum = crc.UpdateBlock(plain.data(), static_cast<int32_t>(plain.size()));
  plain.push_back(static_cast<uint8_t>(sum & 0xFF));
  plain.push_back(static_cast<uint8_t>(sum >> 8));
  // The pushed zero gives the cipher room for the one byte the wire frame has beyond the plain
  // one, so the returned vector has the wire length.
  plain.push_back(0);
  EncryptData(plain.data(), plain.data(), static_cast<uint16_t>(plain.size() - 1), 0, 255, passes);
  return plain;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each case builds its frame with the given number of cipher passes, so one case list serves 7 and
// 10 passes.
struct Case {
  const char* what;
  Bytes (*make)(uint16_t passes);
  bool sound;  // passes every check; otherwise its CRC alone holds
};

const Case kCases[] = {
    {"sound", [](uint16_t p) { return Wrap("7A4000004711003400120001ANSWER OK", p); }, true},
    {"letter in the seal number",
     [](uint16_t p) { return Resealed("3EOT", "12a4", "00000000", p); }, false},
    {"wrong seal", [](uint16_t p) { return Resealed("2ACK", "0040", "12345678", p); }, false},
};

TEST(FrameSearch, ASealThatFailsCountsOnlyWhereTheCheckLeavesItOut) {
  for (const uint16_t passes : {uint16_t{7}, uint16_t{10}}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(passes) + " passes");
      TCrc16 crc;
      const Bytes frame = c.make(passes);
      // Forty-five stray bytes ahead of the frame: it must still be found at offset 45, and a
      // frame that follows it must start right after it.
      const Bytes noise(45, 0x3C);
      const Bytes block = Cat({noise, frame, Wrap("7ENQ", passes)});
      const std::vector<TFrameSpan> sound = FindFrames(block.data(), block.size(), 0, passes, crc);
      // kMarkerAndCrc takes the resealed frames as well, so both frames are shown in every case.
      const std::vector<TFrameSpan> shown =
          FindFrames(block.data(), block.size(), 0, passes, crc, TFrameCheck::kMarkerAndCrc);
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0].start, noise.size());
      EXPECT_EQ(shown[0].len, frame.size());
      EXPECT_EQ(shown[1].start, noise.size() + frame.size());
      // The default check drops the frame whose seal fails but still finds the sound "7ENQ" behind
      // it.
      ASSERT_EQ(sound.size(), c.sound ? 2u : 1u);
      EXPECT_EQ(sound.back().start, shown[1].start);

      // FrameAt gives the length of a frame at the block's start, or 0, and the noise after it
      // must not count.
      const Bytes tail = Cat({frame, noise});
      EXPECT_EQ(FrameAt(tail.data(), tail.size(), passes, crc, TFrameCheck::kMarkerAndCrc),
                frame.size());
      EXPECT_EQ(FrameAt(tail.data(), tail.size(), passes, crc), c.sound ? frame.size() : 0u);
      EXPECT_TRUE(IsFrame(frame.data(), frame.size(), passes, crc, TFrameCheck::kMarkerAndCrc));
      EXPECT_EQ(IsSoundFrame(frame.data(), frame.size(), passes, crc), c.sound);
    }
  }
}

// A flipped byte in the middle breaks the CRC, and no check level then takes the block as a frame.
TEST(FrameSearch, AFailedCrcIsNoFrameAtEitherLevel) {
  TCrc16 crc;
  Bytes frame = Wrap("7A4000004711003400120001ANSWER OK", 7);
  frame[frame.size() / 2] ^= 0x5A;
  for (const TFrameCheck check : {TFrameCheck::kSound, TFrameCheck::kMarkerAndCrc}) {
    EXPECT_FALSE(IsFrame(frame.data(), frame.size(), 7, crc, check));
    EXPECT_EQ(FrameAt(frame.data(), frame.size(), 7, crc, check), 0u);
    EXPECT_TRUE(FindFrames(frame.data(), frame.size(), 0, 7, crc, check).empty());
  }
}

}  // namespace
}  // namespace devado
