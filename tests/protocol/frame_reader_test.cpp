#include "protocol/frame_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "protect/cipher.h"

namespace devado {
namespace {

using Bytes = std::vector<uint8_t>;
using Origin = TFrameReader::Origin;

Bytes Wrap(const std::string& payload, int32_t seal_number = 17, uint16_t passes = 7) {
  Bytes out(payload.size() + kFrameOverhead);
  TCrc16 crc;
  WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()),
            seal_number, passes, crc, out.data());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// A frame whose CRC no longer holds.
Bytes Damaged(const std::string& payload) {
  Bytes f = Wrap(payload);
  f[f.size() / 2] ^= 0x5A;
  return f;
}

struct Seen {
  Origin origin;
  std::string payload;
  bool intact;
};

class Reader : public ::testing::Test {
 protected:
  std::vector<Seen> Read(const Bytes& bytes, uint16_t passes = 7) {
    std::vector<TFrameReader::Block> blocks;
    reader_.Take(bytes.data(), bytes.size(), passes, crc_, blocks);
    return Describe(blocks);
  }
  std::vector<Seen> GiveUp() {
    std::vector<TFrameReader::Block> blocks(1);
    if (!reader_.GiveUp(7, crc_, blocks[0])) blocks.clear();
    return Describe(blocks);
  }
  static std::vector<Seen> Describe(const std::vector<TFrameReader::Block>& blocks) {
    std::vector<Seen> seen;
    for (const auto& b : blocks) {
      const auto& f = b.frame;
      seen.push_back(
          {b.origin, std::string(b.data.begin(), b.data.begin() + static_cast<long>(f.payload_len)),
           !f.decrypt_failed && !f.bad_crc && !f.bad_seal});
    }
    return seen;
  }

  TFrameReader reader_;
  TCrc16 crc_;
};

bool operator==(const Seen& a, const Seen& b) {
  return a.origin == b.origin && a.payload == b.payload && a.intact == b.intact;
}
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << static_cast<int>(s.origin) << ", \"" << s.payload << "\", " << s.intact << "}";
}

const std::string kAnswer = "7A10TERM000100340012005600000OK" + std::string(900, 'd');

TEST_F(Reader, OneFramePerReadIsTakenAsItIs) {
  EXPECT_EQ(Read(Wrap("2ACK")), (std::vector<Seen>{{Origin::kRead, "2ACK", true}}));
  EXPECT_EQ(reader_.Kept(), 0u);
}

TEST_F(Reader, FramesReadTogetherAreTakenApartInOrder) {
  EXPECT_EQ(Read(Cat({Wrap("2ACK"), Wrap(kAnswer), Wrap("7EOT")})),
            (std::vector<Seen>{{Origin::kSplit, "2ACK", true},
                               {Origin::kSplit, kAnswer, true},
                               {Origin::kSplit, "7EOT", true}}));
}

TEST_F(Reader, FrameInPiecesIsJoined) {
  const Bytes answer = Wrap(kAnswer);
  // Cut in the payload, in the trailer, and one byte before the end.
  for (size_t cut : {size_t{1}, size_t{500}, answer.size() - 10, answer.size() - 1}) {
    EXPECT_TRUE(Read(Slice(answer, 0, cut)).empty()) << cut;
    EXPECT_EQ(reader_.Kept(), cut);
    EXPECT_EQ(Read(Slice(answer, cut, answer.size())),
              (std::vector<Seen>{{Origin::kJoined, kAnswer, true}}))
        << cut;
  }
  // A frame and the start of the next, then the rest.
  const Bytes both = Cat({Wrap("2ACK"), answer});
  EXPECT_EQ(Read(Slice(both, 0, 300)), (std::vector<Seen>{{Origin::kSplit, "2ACK", true}}));
  EXPECT_EQ(Read(Slice(both, 300, both.size())),
            (std::vector<Seen>{{Origin::kJoined, kAnswer, true}}));
}

TEST_F(Reader, DamagedFrameWaitsThenIsGivenUp) {
  EXPECT_TRUE(Read(Damaged(kAnswer)).empty());
  const std::vector<Seen> given = GiveUp();
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].origin, Origin::kDamaged);
  EXPECT_FALSE(given[0].intact);
  EXPECT_EQ(given[0].payload[0], '?');
  EXPECT_TRUE(GiveUp().empty());
}

TEST_F(Reader, BytesBeforeAFrameAreDropped) {
  // In one read, before frames at its end.
  std::vector<Seen> seen = Read(Cat({Damaged("2ACK"), Wrap("7EOT"), Wrap("8EOT")}));
  EXPECT_EQ(seen, (std::vector<Seen>{{Origin::kDropped, "", true},
                                     {Origin::kSplit, "7EOT", true},
                                     {Origin::kSplit, "8EOT", true}}));
  // Kept from an earlier read, when the next read starts with a frame.
  EXPECT_TRUE(Read(Damaged(kAnswer)).empty());
  seen = Read(Wrap("7EOT"));
  EXPECT_EQ(seen, (std::vector<Seen>{{Origin::kDropped, "", true}, {Origin::kRead, "7EOT", true}}));
  EXPECT_FALSE(reader_.Holding());
}

// Frames found wherever they start in the kept bytes: behind stray bytes, the
// longest frame the protocol allows, and frames written in small pieces.
TEST_F(Reader, EveryFrameIsFoundWhereverItStarts) {
  const std::string longest = "7" + std::string(1024, 'L');
  const std::string answer = kAnswer + std::string(1024 - kAnswer.size(), 'x');
  const Bytes stream = Cat({Bytes(30, 0x55), Wrap(answer), Wrap("7EOT"), Wrap("7ENQ")});
  std::vector<std::string> got;
  for (size_t at = 0; at < stream.size(); at += 100) {
    for (const Seen& s : Read(Slice(stream, at, std::min(stream.size(), at + 100)))) {
      if (s.origin != Origin::kDropped) got.push_back(s.payload);
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{answer, "7EOT", "7ENQ"}));
  const Bytes tail = Wrap("7EOT");
  const std::vector<Seen> seen = Read(Cat({Wrap("2ACK"), Wrap(longest), Slice(tail, 0, 10)}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (Seen{Origin::kSplit, longest, true}));
  EXPECT_EQ(reader_.Kept(), 10u);
}

TEST_F(Reader, BadSealIsACompleteFrameThatFailsItsChecks) {
  // The CRC holds but the seal number field holds a letter: a whole frame,
  // handed out at once, marked.
  Bytes plain(4 + 16);
  std::memcpy(plain.data(), "2ACK$#12a4", 10);
  TCrc16 crc;
  const uint16_t sum = crc.UpdateBlock(plain.data(), 18);
  plain[18] = static_cast<uint8_t>(sum & 0xFF);
  plain[19] = static_cast<uint8_t>(sum >> 8);
  plain.push_back(0);
  ASSERT_TRUE(EncryptData(plain.data(), plain.data(), 20, 0, 255, 7));
  const std::vector<Seen> seen = Read(plain);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].origin, Origin::kRead);
  EXPECT_FALSE(seen[0].intact);
  EXPECT_EQ(reader_.Kept(), 0u);
}

TEST_F(Reader, OversizedBlocks) {
  // A frame longer than any payload allowed still checks as one frame, so
  // that its receiver can refuse it.
  const std::string huge(1100, 'x');
  EXPECT_EQ(Read(Wrap(huge)), (std::vector<Seen>{{Origin::kRead, huge, true}}));
  // More bytes than a frame holds, with no frame in them: held, and given
  // up as one damaged block, however many reads they came in.
  std::mt19937 rng(5);
  for (size_t size : {size_t{3000}, size_t{70000}}) {
    Bytes noise(size);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    for (size_t at = 0; at < size; at += 4096) {
      EXPECT_TRUE(Read(Slice(noise, at, std::min(size, at + 4096))).empty());
    }
    EXPECT_LT(reader_.Kept(), kMaxWireFrame);
    const std::vector<Seen> given = GiveUp();
    EXPECT_EQ(given, (std::vector<Seen>{{Origin::kDamaged, "?", false}})) << size;
    EXPECT_FALSE(reader_.Holding());
  }
}

// Random frames, cut into random reads: every frame comes out once, in order,
// whatever the cuts, with either number of cipher passes.
TEST_F(Reader, AnyCutsGiveBackTheFramesInOrder) {
  std::mt19937 rng(1212);
  for (uint16_t passes : {uint16_t{7}, uint16_t{10}}) {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::string> payloads;
      Bytes stream;
      for (int i = 0; i < 6; ++i) {
        std::string p(rng() % (i == 3 ? 1024 : 40), ' ');
        for (char& c : p) c = static_cast<char>(' ' + rng() % 90);
        payloads.push_back(p);
        const Bytes f = Wrap(p, static_cast<int32_t>(rng() % 10000), passes);
        stream.insert(stream.end(), f.begin(), f.end());
      }
      std::vector<std::string> got;
      for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(stream.size() - at, size_t{1} + rng() % 1500);
        for (const Seen& s : Read(Slice(stream, at, at + n), passes)) {
          EXPECT_TRUE(s.intact);
          EXPECT_NE(s.origin, Origin::kDamaged);
          got.push_back(s.payload);
        }
        at += n;
      }
      EXPECT_EQ(got, payloads) << "passes " << passes << ", round " << round;
      EXPECT_EQ(reader_.Kept(), 0u);
    }
  }
}

}  // namespace
}  // namespace devado
