// devado decode, run as its users run it, on captures made with the
// library's frame code and on the bytes of one side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "protect/crc16.h"
#include "protocol/frame.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

// The Result of the other fixtures plus lines: standard output split at each newline, with each
// line passed through Bare.
struct Output {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines;
};

// Single-quotes an argument for the shell; each quote inside becomes '\'' so the argument stays
// one word.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Each line without its time and addresses, where it has them.
std::string Bare(const std::string& line) {
  const size_t conn = line.find(" conn=");
  if (conn == std::string::npos) return line;
  const size_t dir = line.find(' ', conn + 1);
  const size_t addresses = line.find(' ', dir + 1);
  return line.substr(conn + 1, dir - conn) + line.substr(dir + 1, 3) +
         line.substr(line.find(' ', addresses + 1));
}

class DecodeTool : public ::testing::Test {
 protected:
  // Runs the program in the temporary folder like the other fixtures. The trailing echo makes
  // system() succeed whatever the program's status, which is read from status.txt.
  Output Run(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(folder_.Folder()) + " && " + Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >stdout.txt 2>stderr.txt; echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    Output r;
    r.status = std::stoi(folder_.Read("status.txt"));
    r.out = folder_.Read("stdout.txt");
    r.err = folder_.Read("stderr.txt");
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) r.lines.push_back(Bare(line));
    return r;
  }
  // Decode runs devado. Make runs the capture maker and requires it to succeed; otherwise the
  // decoded file would not exist.
  Output Decode(const std::vector<std::string>& args) { return Run(DEVADO_TOOL, args); }
  void Make(const std::vector<std::string>& args) { ASSERT_EQ(Run(MAKE_CAPTURE, args).status, 0); }

  test_support::TempFolder folder_;
};

// The sample capture's frames, each direction in the order it sent them:
// the newest form with a transaction in three segments and three frames in
// one segment, "020117" with a damaged answer and an "EOT" whose seal fails,
// and the oldest form.
const std::vector<std::string> kSample = {
    "conn=1 s>c form=020118+ sealno=0717 crc=ok seal=ok seq=- READY READY$020118",
    "conn=1 c>s form=020118+ sealno=0718 crc=ok seal=ok seq=1 LOGON 1LOGON$clerk                "
    "*********************020117",
    "conn=1 s>c form=020118+ sealno=0719 crc=ok seal=ok seq=1 ACK 1ACK",
    "conn=1 c>s form=020118+ sealno=0720 crc=ok seal=ok seq=2 a40 "
    "2a4000004711001200340001SAMPLE PAN 4111111111111111",
    "conn=1 s>c form=020118+ sealno=0721 crc=ok seal=ok seq=2 ACK 2ACK",
    "conn=1 s>c form=020118+ sealno=0722 crc=ok seal=ok seq=7 answer "
    "7A4000004711003400120001ANSWER OK:1111111111111114 NAP",
    "conn=1 s>c form=020118+ sealno=0723 crc=ok seal=ok seq=7 EOT 7EOT",
    "conn=1 c>s form=020118+ sealno=0724 crc=ok seal=ok seq=7 ACK 7ACK",
    "conn=2 s>c form=020117 sealno=0725 crc=ok seal=ok seq=- READY READY$020117",
    "conn=2 c>s form=020117 sealno=0726 crc=ok seal=ok seq=1 LOGON 1LOGON$clerk                "
    "*********************020117",
    "conn=2 s>c form=020117 sealno=0727 crc=ok seal=ok seq=- ACK ACK",
    "conn=2 c>s form=020117 sealno=0728 crc=ok seal=ok seq=- a40 "
    "a4000004711001200340001SAMPLE PAN 4111111111111111",
    "conn=2 s>c form=020117 sealno=0729 crc=ok seal=ok seq=- ACK ACK",
    "DAMAGED",  // compared below: its deciphered bytes depend on the damage
    "conn=2 c>s form=020117 sealno=0731 crc=ok seal=ok seq=0 NAK 0NAK",
    "conn=2 s>c form=020117 sealno=0732 crc=ok seal=ok seq=3 answer "
    "3A4000004711003400120001ANSWER OK:1111111111111114 NAP",
    "conn=2 c>s form=020117 sealno=0733 crc=ok seal=ok seq=3 ACK 3ACK",
    "conn=2 s>c form=020117 sealno=12a4 crc=ok seal=bad seq=3 EOT 3EOT",
    "conn=2 s>c form=020117 sealno=0734 crc=ok seal=ok seq=3 EOT 3EOT",
    "conn=3 s>c form=<020117 sealno=0735 crc=ok seal=ok seq=- READY READY",
    "conn=3 c>s form=<020117 sealno=0736 crc=ok seal=ok seq=- LOGON clerk                ******"
    "***************020117",
    "conn=3 s>c form=<020117 sealno=0737 crc=ok seal=ok seq=- ACK ACK",
    "conn=3 c>s form=<020117 sealno=0738 crc=ok seal=ok seq=- a40 "
    "a4000004711001200340001SAMPLE PAN 4111111111111111",
    "conn=3 s>c form=<020117 sealno=0739 crc=ok seal=ok seq=- ACK ACK",
    "conn=3 s>c form=<020117 sealno=0740 crc=ok seal=ok seq=- answer "
    "A4000004711003400120001ANSWER OK:1111111111111114 NAP",
    "conn=3 c>s form=<020117 sealno=0741 crc=ok seal=ok seq=- ACK ACK",
};

// The counts must match exactly. Each line is then compared in place, except where kSample holds
// the word DAMAGED: that line only has to begin with the damaged answer's fixed text. Its sealno
// 0730 falls between 0729 and 0731, so the damaged bytes keep their place in the order.
void ExpectSample(const Output& r) {
  ASSERT_EQ(r.lines.size(), kSample.size()) << r.out << r.err;
  for (size_t i = 0; i < kSample.size(); ++i) {
    if (kSample[i] == "DAMAGED") {
      EXPECT_EQ(
          r.lines[i].rfind("conn=2 s>c form=020117 sealno=0730 crc=bad seal=bad seq=- damaged "
                           "(71 bytes that are no frame) 3A4000004711003400120001ANSWER",
                           0),
          0u)
          << r.lines[i];
    } else {
      EXPECT_EQ(r.lines[i], kSample[i]);
    }
  }
}

TEST_F(DecodeTool, PrintsEveryFrameOfACaptureWhateverItsSegments) {
  // make_capture's default passes are 7, the number the first message reports as found.
  Make({"sample", "sample.pcap"});
  const Output r = Decode({"decode", "--port", "7001", "sample.pcap"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "devado: cipher passes: 7 (found from the frames)\n");
  ExpectSample(r);
  // Unlike ExpectSample, this checks the raw first line, with the time and addresses that Bare
  // strips.
  EXPECT_EQ(r.out.rfind("2026-12-07T10:00:00.004000Z conn=1 s>c 127.0.0.1:7001>127.0.0.1:40001 "
                        "form=020118+ ",
                        0),
            0u)
      << r.out;

  // A segment sent twice and two out of order change nothing.
  Make({"sample", "disorder.pcap", "--disorder"});
  ExpectSample(Decode({"decode", "--port", "7001", "disorder.pcap"}));

  // Bytes of something else are shown, and the frame after them is found.
  Make({"sample", "foreign.pcap", "--foreign"});
  // Two lines beyond the sample: the foreign bytes as one damaged entry on conn=4, then the ENQ
  // frame found after them. Both come last, after the sample's three connections.
  const Output foreign = Decode({"decode", "--port", "7001", "foreign.pcap"});
  ASSERT_EQ(foreign.lines.size(), kSample.size() + 2) << foreign.err;
  EXPECT_EQ(foreign.lines[kSample.size()].rfind("conn=4 c>s form=<020117 sealno=", 0), 0u);
  EXPECT_NE(foreign.lines[kSample.size()].find(
                " crc=bad seal=bad seq=- damaged (5000 bytes that are no frame) "),
            std::string::npos);
  EXPECT_EQ(foreign.lines[kSample.size() + 1],
            "conn=4 c>s form=<020117 sealno=0742 crc=ok seal=ok seq=1 ENQ 1ENQ");

  // Ten passes are found as well.
  Make({"sample", "ten.pcap", "--passes", "10"});
  // With --passes 10 the capture maker ciphers every frame with 10, and the tool still finds that
  // number on its own.
  const Output ten = Decode({"decode", "--port", "7001", "ten.pcap"});
  EXPECT_EQ(ten.err, "devado: cipher passes: 10 (found from the frames)\n");
  ExpectSample(ten);

  // Another port: nothing to show, and it says so.
  const Output other = Decode({"decode", "--port", "7002", "sample.pcap"});
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find("no TCP connection to port 7002"), std::string::npos) << other.err;
}

// The newest form's exchange that make_capture adds with --mixed, on
// connection 4.
const std::vector<std::string> kMixed = {
    "conn=4 s>c form=020118+ sealno=0742 crc=ok seal=ok seq=- READY READY$020118",
    "conn=4 c>s form=020118+ sealno=0743 crc=ok seal=ok seq=1 LOGON 1LOGON$clerk                "
    "*********************020117",
    "conn=4 s>c form=020118+ sealno=0744 crc=ok seal=ok seq=1 ACK 1ACK",
    "conn=4 c>s form=020118+ sealno=0745 crc=ok seal=ok seq=2 a40 "
    "2a4000004711001200340001SAMPLE PAN 4111111111111111",
    "conn=4 s>c form=020118+ sealno=0746 crc=ok seal=ok seq=2 ACK 2ACK",
    "conn=4 s>c form=020118+ sealno=0747 crc=ok seal=ok seq=7 answer "
    "7A4000004711003400120001ANSWER OK:1111111111111114 NAP",
    "conn=4 c>s form=020118+ sealno=0748 crc=ok seal=ok seq=7 ACK 7ACK",
    "conn=4 s>c form=020118+ sealno=0749 crc=ok seal=ok seq=7 EOT 7EOT",
};

TEST_F(DecodeTool, FindsTheCipherPassesOfEachConnection) {
  // A capture of two installations: three connections with 7 passes, one
  // with 10; and the other way round.
  for (const char* passes : {"7", "10"}) {
    // Given --passes, the capture maker uses that number on conn=1 to conn=3 and the other number
    // on conn=4; the expected error text below is built from that split.
    Make({"sample", "mixed.pcap", "--mixed", "--passes", passes});
    const Output r = Decode({"decode", "--port", "7001", "mixed.pcap"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The number used by conn=4: 10 when the others use 7, and 7 when they use 10.
    const std::string other = passes == std::string("7") ? "10" : "7";
    EXPECT_EQ(r.err, std::string("devado: cipher passes: ") +
                         (other == "10" ? "7 on conn=1, conn=2, conn=3; 10 on conn=4"
                                        : "7 on conn=4; 10 on conn=1, conn=2, conn=3") +
                         " (found from the frames of each connection)\n");
    // Only the kMixed part is compared line by line, the sample part by the total count;
    // ExpectSample already covers those lines.
    std::vector<std::string> expected = kSample;
    expected.insert(expected.end(), kMixed.begin(), kMixed.end());
    ASSERT_EQ(r.lines.size(), expected.size()) << r.out;
    for (size_t i = kSample.size(); i < expected.size(); ++i) EXPECT_EQ(r.lines[i], expected[i]);
    const Output json = Decode({"decode", "--port", "7001", "--json", "mixed.pcap"});
    ASSERT_EQ(json.lines.size(), expected.size());
    // The first JSON object belongs to conn=1 and the last to conn=4, so each must carry its own
    // connection's passes.
    EXPECT_NE(json.lines[0].find("\"passes\":" + std::string(passes) + ","), std::string::npos);
    EXPECT_NE(json.lines.back().find("\"passes\":" + other + ","), std::string::npos);
  }
}

TEST_F(DecodeTool, WrongPassesGiveAHintAndAFailure) {
  // Passes given wrongly: every byte is still shown, and the connections
  // that nothing deciphers are named with the passes that would do.
  Make({"sample", "mixed.pcap", "--mixed"});
  // Without --passes, conn=4 uses 10 while the others use 7. Forcing 7 leaves conn=4
  // undecipherable, and the hint counts its 8 frames, the eight lines of kMixed.
  const Output wrong = Decode({"decode", "--port", "7001", "--passes", "7", "mixed.pcap"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "devado: conn=4 (127.0.0.1:40006 > 127.0.0.1:7001): no frame deciphers with 7 cipher "
            "passes (--passes 7); with 10 passes 8 frames do: leave --passes out, or give "
            "--passes 10\n");
  // conn=4's bytes still appear, as two trailing lines, and each one must be a damaged entry.
  ASSERT_EQ(wrong.lines.size(), kSample.size() + 2) << wrong.out;
  for (size_t i = kSample.size(); i < wrong.lines.size(); ++i) {
    EXPECT_NE(wrong.lines[i].find(" crc=bad seal=bad seq=- damaged ("), std::string::npos)
        << wrong.lines[i];
  }
  // Forcing 10 reverses the case: conn=1 to conn=3 are named, and conn=4, which uses 10, must not
  // be.
  const Output ten = Decode({"decode", "--port", "7001", "--passes", "10", "mixed.pcap"});
  EXPECT_EQ(ten.status, 1);
  for (const char* conn :
       {"conn=1 (127.0.0.1:40001", "conn=2 (127.0.0.1:40002", "conn=3 (127.0.0.1:40003"}) {
    EXPECT_NE(ten.err.find(std::string("devado: ") + conn), std::string::npos) << ten.err;
  }
  EXPECT_NE(ten.err.find("no frame deciphers with 10 cipher passes (--passes 10); with 7 passes "),
            std::string::npos)
      << ten.err;
  EXPECT_EQ(ten.err.find("conn=4"), std::string::npos) << ten.err;

  // Bytes that no passes decipher: said so, whatever the passes.
  std::string noise(300, '\0');
  // A linear congruential sequence seeded with 7. uint32_t arithmetic wraps modulo 2^32, and each
  // byte takes bits 16 to 23 of the state through the char cast, so the same 300 bytes come out on
  // every run.
  uint32_t x = 7;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  folder_.Write("noise.bin", noise);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decode", "--raw", "noise.bin"},
        std::vector<std::string>{"decode", "--raw", "noise.bin", "--passes", "10"}}) {
    // Whether or not the passes are given, the 300 bytes come out as one damaged line, and status
    // 1 names the file.
    const Output r = Decode(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines.size(), 1u) << r.out;
    EXPECT_NE(r.err.find("devado: noise.bin: no frame deciphers with "), std::string::npos)
        << r.err;
  }
}

// The LOGON's password shows as '*' in every form unless asked for; the
// rest of the line is as the frame holds it.
TEST_F(DecodeTool, LogonPasswordMaskedUnlessKept) {
  Make({"sample", "sample.pcap"});
  const Output masked = Decode({"decode", "--port", "7001", "sample.pcap"});
  // With the default masking, the password text appears nowhere in the output.
  EXPECT_EQ(masked.out.find("secret"), std::string::npos) << masked.out;
  const Output kept = Decode({"decode", "--port", "7001", "--keep-logon-password", "sample.pcap"});
  ASSERT_EQ(kept.lines.size(), kSample.size());
  ASSERT_EQ(masked.lines.size(), kSample.size());
  size_t shown = 0;
  for (size_t i = 0; i < kSample.size(); ++i) {
    // Lines other than LOGON must be identical with and without the option.
    if (kSample[i].find(" LOGON ") == std::string::npos) {
      EXPECT_EQ(kept.lines[i], masked.lines[i]);
      continue;
    }
    EXPECT_EQ(masked.lines[i], kSample[i]);
    ++shown;
    std::string expected = kSample[i];
    // The 21 asterisks become the password padded with spaces to the same 21 characters, so the
    // rest of the line keeps its place.
    expected.replace(expected.find(std::string(21, '*')), 21, "secret" + std::string(15, ' '));
    EXPECT_EQ(kept.lines[i], expected);
  }
  // One LOGON for each of the sample's three connections.
  EXPECT_EQ(shown, 3u);
}

// A connection inside TLS is named and left alone, not guessed at; the
// others are decoded as ever, and the exit status says not all could be.
TEST_F(DecodeTool, TlsConnectionIsNamedNotDecoded) {
  Make({"sample", "tls.pcap", "--tls"});
  const Output r = Decode({"decode", "--port", "7001", "tls.pcap"});
  EXPECT_EQ(r.status, 1);
  // Exactly one line beyond the sample, the TLS connection's notice, while status 1 says that not
  // every connection was decoded.
  ASSERT_EQ(r.lines.size(), kSample.size() + 1) << r.out;
  EXPECT_EQ(r.lines.back(),
            "conn=4 127.0.0.1:40005>127.0.0.1:7001 runs inside TLS: its frames cannot be decoded "
            "from a capture (read the library's log with devado log instead)");
  const Output json = Decode({"decode", "--port", "7001", "--json", "tls.pcap"});
  ASSERT_FALSE(json.lines.empty());
  // In JSON the TLS connection is an object of kind tls that names the client and server.
  EXPECT_EQ(json.lines.back().rfind("{\"conn\":4,\"client\":\"127.0.0.1:40005\",\"server\":"
                                    "\"127.0.0.1:7001\",\"kind\":\"tls\",",
                                    0),
            0u)
      << json.lines.back();
}

TEST_F(DecodeTool, JsonAndMaskedCardNumbers) {
  Make({"sample", "sample.pcap"});
  // --mask keeps the first six and the last four digits of a card number: 4111111111111111 becomes
  // 411111******1111.
  const Output r = Decode({"decode", "--port", "7001", "--json", "--mask", "sample.pcap"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), kSample.size());
  // Index 3 is conn=1's a40 transaction. JSON lines have no " conn=", so Bare leaves them whole,
  // time and addresses included.
  EXPECT_EQ(
      r.lines[3],
      "{\"time\":\"2026-12-07T10:00:00.009000Z\",\"packet\":9,\"conn\":1,\"client\":\"127.0.0."
      "1:40001\",\"server\":\"127.0.0.1:7001\",\"dir\":\"c>s\",\"offset\":72,\"wire_bytes\":"
      "68,\"passes\":7,\"form\":\"020118+\",\"seal_number\":\"0720\",\"crc_ok\":true,"
      "\"seal_ok\":true,\"seq\":\"2\",\"kind\":\"transaction\",\"type\":\"a40\",\"payload\":"
      "\"2a4000004711001200340001SAMPLE PAN 411111******1111\"}");
  // Index 13 is conn=2's damaged answer: no CRC, no seal and a null seq.
  EXPECT_NE(
      r.lines[13].find("\"crc_ok\":false,\"seal_ok\":false,\"seq\":null,\"kind\":\"damaged\""),
      std::string::npos)
      << r.lines[13];
}

// What a server sent on one connection of the "020117" form, as bytes.
std::string ServerBytes(int passes, bool damaged) {
  // One TCrc16 is shared by all five frames, and the seal number rises from 40 by one per frame.
  std::string bytes;
  TCrc16 crc;
  int32_t seal = 40;
  for (const std::string payload :
       {"READY$020117", "ACK", "ACK", "3A4000004711003400120001ANSWER 4111111111111111", "3EOT"}) {
    // The offsets the test below expects put each frame 17 bytes beyond its payload: READY$020117
    // (12 bytes) ends at 29, each ACK adds 20, the 47-byte answer runs from 69 to 133, and 3EOT
    // from 133 to 154.
    std::string frame(payload.size() + kFrameOverhead, '\0');
    WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
              static_cast<uint16_t>(payload.size()), seal++, static_cast<uint16_t>(passes), crc,
              reinterpret_cast<uint8_t*>(frame.data()));
    bytes += frame;
  }
  if (damaged) bytes += "\x01\x02\x03";  // a tail that is no frame
  return bytes;
}

std::string HexDump(const std::string& bytes) {
  // The leading # line lets the reader show that comment lines in a dump are passed over.
  std::string text = "# what the server sent\n";
  char piece[24];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) {
      // A new line every 16 bytes, starting with the offset as six hex digits and a colon; byte 16
      // begins "\n000010:". piece holds at most 8 characters plus the terminator.
      std::snprintf(piece, sizeof piece, "%s%06x:", i ? "\n" : "", static_cast<unsigned>(i));
      text += piece;
    }
    std::snprintf(piece, sizeof piece, " %02x", static_cast<unsigned char>(bytes[i]));
    text += piece;
  }
  return text + "\n";
}

TEST_F(DecodeTool, ReadsTheBytesOfOneSideFromAHexDumpOrARawFile) {
  // 10 passes, and the three trailing bytes that are no frame.
  const std::string bytes = ServerBytes(10, true);
  folder_.Write("server.bin", bytes);
  folder_.Write("server.hex", HexDump(bytes));
  const std::vector<std::string> expected = {
      "@0 s>c form=020117 sealno=0040 crc=ok seal=ok seq=- READY READY$020117",
      "@29 s>c form=020117 sealno=0041 crc=ok seal=ok seq=- ACK ACK",
      "@49 s>c form=020117 sealno=0042 crc=ok seal=ok seq=- ACK ACK",
      "@69 s>c form=020117 sealno=0043 crc=ok seal=ok seq=3 answer "
      "3A4000004711003400120001ANSWER 411111******1111",
      "@133 s>c form=020117 sealno=0044 crc=ok seal=ok seq=3 EOT 3EOT",
      "@154 s>c form=020117 sealno= crc=bad seal=bad seq=- damaged (3 bytes that are no frame) "
      "\\x01\\x02\\x03",
  };
  for (const char* kind : {"--raw", "--hex"}) {
    const std::string file = kind == std::string("--raw") ? "server.bin" : "server.hex";
    const Output r = Decode({"decode", kind, file, "--mask"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "devado: cipher passes: 10 (found from the frames)\n");
    // Raw and hex input must give the same lines. The three bytes after the last frame form the
    // damaged line at @154, printed with \x escapes.
    EXPECT_EQ(r.lines, expected) << kind;
  }
  // The client's side: its own messages carry their sequence character.
  const std::string ack = "3ACK";
  std::string frame(ack.size() + kFrameOverhead, '\0');
  TCrc16 crc;
  // Payload length 4, seal 7, passes 7.
  WrapFrame(reinterpret_cast<const uint8_t*>(ack.data()), 4, 7, 7, crc,
            reinterpret_cast<uint8_t*>(frame.data()));
  folder_.Write("client.bin", frame);
  const Output client =
      Decode({"decode", "--raw", "client.bin", "--from", "client", "--passes", "7"});
  // With --from client the line shows c>s, and the leading 3 of 3ACK is read as the sequence
  // character.
  EXPECT_EQ(client.out, "@0 c>s form=<020117 sealno=0007 crc=ok seal=ok seq=3 ACK 3ACK\n");
}

TEST_F(DecodeTool, SaysWhyItCannotRead) {
  Make({"sample", "sample.pcap"});
  std::string cut = folder_.Read("sample.pcap");
  // The two closing packets (70 bytes each) gone, the last frame's packet
  // cut short.
  cut.resize(cut.size() - 170);
  folder_.Write("cut.pcap", cut);
  folder_.Write("notes.txt", "not a capture\n");
  // bad.hex ends in a lone digit 5; worse.hex holds zz, which is not hexadecimal.
  folder_.Write("bad.hex", "00: 12 34 5\n");
  folder_.Write("worse.hex", "12 34 zz\n");

  const Output r = Decode({"decode", "--port", "7001", "cut.pcap"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines.size(), kSample.size() - 1) << r.out;  // the frames before the cut
  EXPECT_NE(r.err.find("cut.pcap: the capture ends in damaged data after packet"),
            std::string::npos)
      << r.err;

  // The text after "can be read: " may vary, so each expected error is searched for as a
  // substring. Every case must also fail with nonzero status and print nothing on standard output.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--port", "7001", "notes.txt"}, "devado: notes.txt: not a capture that can be read: "},
      {{"--port", "7001", "missing.pcap"},
       "devado: missing.pcap: not a capture that can be read: "},
      {{"--hex", "bad.hex"}, "devado: bad.hex: line 1: an odd number of hexadecimal digits"},
      {{"--hex", "worse.hex"}, "devado: worse.hex: line 1: not a hex dump"},
      {{"--raw", "missing.bin"}, "devado: missing.bin: cannot be opened for reading"},
      {{"sample.pcap"}, "--port: the server's port is needed to read a capture"},
      {{"--port", "7001"}, "give one of CAPTURE, --hex FILE and --raw FILE"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output bad = Decode(args);
    EXPECT_NE(bad.status, 0) << c.error;
    EXPECT_EQ(bad.out, "") << c.error;
    EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace devado
