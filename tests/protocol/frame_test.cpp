/*
 * Checks the frame format from both sides: WrapFrame's output is decrypted and read field by
 * field, and UnwrapFrame is given sound, damaged, resealed, doubled and too-short blocks. The
 * helpers reach the plain frame with DecryptData and rebuild a wire frame by making the CRC anew
 * and calling EncryptData, so a test can change one field alone. Whenever the CRC or the seal
 * fails, the tests expect the payload back with '?' as its first character.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protect/cipher.h"
#include "protect/seal.h"

namespace devado {
namespace {

using Bytes = std::vector<uint8_t>;

// The buffer gets one spare byte past the frame, which is popped again so that the block holds
// just the wire frame.
Bytes Wrap(const std::string& payload, int32_t seal_number, uint16_t passes = 7) {
  Bytes out(payload.size() + kFrameOverhead + 1);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            seal_number, passes, crc, out.data());
  out.pop_back();
  return out;
}

// The wire frame is one byte longer than the plain one, so the last decrypted byte is dropped;
// "ACK" gives 19 plain bytes.
Bytes Plain(const Bytes& frame, uint16_t passes = 7) {
  Bytes b = frame;
  EXPECT_TRUE(DecryptData(b.data(), b.data(), static_cast<uint16_t>(b.size()), 0, 255, passes));
  b.pop_back();
  return b;
}

struct Received {
  UnwrappedFrame frame;
  std::string payload;
};

// The block gets a spare byte past its n bytes, and at least two bytes in all, so that the '?'
// payload can be read back even from an empty block.
Received Unwrap(Bytes block, uint16_t passes = 7) {
  const size_t n = block.size();
  block.resize(std::max<size_t>(n + 1, 2));
  TCrc16 crc;
  const UnwrappedFrame f = UnwrapFrame(block.data(), n, passes, crc);
  return {f, std::string(block.begin(), block.begin() + static_cast<long>(f.payload_len))};
}

// The plain trailer is "$#", four seal number digits, an 8-byte seal and the CRC: for "ACK" the
// seal covers bytes 0 to 16, and the CRC over those 17 bytes sits low byte first at 17 and 18.
TEST(Frame, LayoutOfThePlainFrame) {
  const Bytes plain = Plain(Wrap("ACK", 42));
  ASSERT_EQ(plain.size(), 3u + 16u);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 9), "ACK$#0042");
  EXPECT_TRUE(CheckSeal(plain.data(), 3 + 14, 42));
  TCrc16 crc;
  const uint16_t sum = crc.UpdateBlock(plain.data(), 17);
  EXPECT_EQ(plain[17], sum & 0xFF);
  EXPECT_EQ(plain[18], sum >> 8);
}

// With no payload the plain frame is the 16 trailer bytes, and the cipher adds one.
TEST(Frame, EmptyPayloadIsSeventeenBytesOnTheWire) {
  const Bytes frame = Wrap("", 0);
  EXPECT_EQ(frame.size(), 17u);
  const Received r = Unwrap(frame);
  EXPECT_EQ(r.frame.payload_len, 0u);
  EXPECT_FALSE(r.frame.bad_crc);
  EXPECT_FALSE(r.frame.bad_seal);
}

TEST(Frame, RoundTripKeepsPayloadAndSealNumber) {
  for (uint16_t passes : {uint16_t{7}, uint16_t{10}}) {
    const std::string payload = "1LOGON$user                 secret               020117";
    const Received r = Unwrap(Wrap(payload, 9999, passes), passes);
    EXPECT_EQ(r.payload, payload);
    EXPECT_FALSE(r.frame.decrypt_failed || r.frame.bad_crc || r.frame.bad_seal);
    EXPECT_EQ(r.frame.seal_number, 9999);
  }
}

// -1 goes out as "00-1" with a seal of eight zero bytes, which fails the check, so "EOT" comes
// back as "?OT".
TEST(Frame, NegativeSealNumberGoesOutAsDigitsMinusAndZeroSeal) {
  const Bytes plain = Plain(Wrap("EOT", -1));
  EXPECT_EQ(std::string(plain.begin() + 5, plain.begin() + 9), "00-1");
  EXPECT_EQ(Bytes(plain.begin() + 9, plain.begin() + 17), Bytes(8, 0));
  const Received r = Unwrap(Wrap("EOT", -1));
  EXPECT_TRUE(r.frame.bad_seal);
  EXPECT_EQ(r.frame.seal_number, -1);
  EXPECT_EQ(r.payload, "?OT");
}

TEST(Frame, DamagedByteIsCaughtAndMarked) {
  // Index 3 is the 'D' of "READY", so the flip breaks both the CRC and the seal while the length
  // stays 12.
  Bytes plain = Plain(Wrap("READY$020118", 7));
  plain[3] ^= 0x20;
  Bytes frame = plain;
  frame.push_back(0);
  SetCarriedIvByte(0x10);
  ASSERT_TRUE(
      EncryptData(frame.data(), frame.data(), static_cast<uint16_t>(plain.size()), 0, 255, 7));
  const Received r = Unwrap(frame);
  EXPECT_TRUE(r.frame.bad_crc);
  EXPECT_TRUE(r.frame.bad_seal);
  EXPECT_EQ(r.payload[0], '?');
  EXPECT_EQ(r.payload.size(), 12u);
}

TEST(Frame, LetterInSealNumberReadsAsMinusOne) {
  Bytes plain = Plain(Wrap("ACK", 1234));
  // Bytes 5 to 8 hold "1234", so index 7 turns it into "12a4".
  plain[3 + 4] = 'a';  // "12a4"
  // Keep the CRC right, so that only the seal number is wrong.
  TCrc16 crc;
  const uint16_t sum = crc.UpdateBlock(plain.data(), 3 + 14);
  plain[17] = static_cast<uint8_t>(sum & 0xFF);
  plain[18] = static_cast<uint8_t>(sum >> 8);
  Bytes frame = plain;
  frame.push_back(0);
  ASSERT_TRUE(
      EncryptData(frame.data(), frame.data(), static_cast<uint16_t>(plain.size()), 0, 255, 7));
  const Received r = Unwrap(frame);
  EXPECT_FALSE(r.frame.bad_crc);
  EXPECT_TRUE(r.frame.bad_seal);
  EXPECT_EQ(r.frame.seal_number, -1);
  EXPECT_EQ(r.payload, "?CK");
}

// The two frames are unwrapped as one block, so the CRC does not hold over it.
TEST(Frame, TwoFramesInOneReadFailTheCrc) {
  Bytes block = Wrap("3ACK", 5);
  const Bytes second = Wrap("7ANSWER", 5);
  block.insert(block.end(), second.begin(), second.end());
  const Received r = Unwrap(block);
  EXPECT_TRUE(r.frame.bad_crc);
  EXPECT_EQ(r.payload[0], '?');
}

TEST(Frame, BlocksTooShortForAFrameBecomeQuestionMark) {
  // Each of these sizes is shorter than the 17 bytes of an empty frame, so no seal number can be
  // read.
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{16}}) {
    const Received r = Unwrap(Bytes(n, 0x41));
    EXPECT_TRUE(r.frame.bad_crc) << n;
    EXPECT_FALSE(r.frame.has_seal_number) << n;
    EXPECT_EQ(r.payload, "?") << n;
  }
}

}  // namespace
}  // namespace devado
