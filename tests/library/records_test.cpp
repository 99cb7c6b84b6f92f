// The structured record form of transactions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devado32.h"
#include "library/host.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

// Every byte is set to 'z', so any byte the library writes, or leaves alone, shows in the checks.
TTransRecord Filled() {
  TTransRecord r;
  std::memset(&r, 'z', sizeof r);
  return r;
}

// Only the first byte of each text field becomes zero, and the numbers and DataLen become 0. A
// null record is accepted without a fault.
TEST(Records, ResetClearsOnlyTheFirstBytesAndNumbers) {
  TTransRecord r = Filled();
  ResetTransaction(&r);
  EXPECT_EQ(r.MsgType[0], 0);
  EXPECT_EQ(r.MsgType[1], 'z');
  EXPECT_EQ(r.Ident[0], 0);
  EXPECT_EQ(r.Ident[1], 'z');
  EXPECT_EQ(r.Extra[0], 0);
  EXPECT_EQ(r.Data[0], 0);
  EXPECT_EQ(r.Data[1], 'z');
  EXPECT_EQ(r.Number1 | r.Number2 | r.Number3 | r.DataLen, 0);
  ResetTransaction(nullptr);
}

// Data starts at 40 and the record is 1034 bytes, so Data holds 994 bytes; that is why a DataLen
// of 995 is refused further down.
TEST(Records, LayoutIsByteForByte) {
  EXPECT_EQ(offsetof(TTransRecord, Number1), 16u);
  EXPECT_EQ(offsetof(TTransRecord, Extra), 28u);
  EXPECT_EQ(offsetof(TTransRecord, DataLen), 36u);
  EXPECT_EQ(offsetof(TTransRecord, Data), 40u);
  EXPECT_EQ(sizeof(TTransRecord), 1034u);
}

class RecordSend : public ::testing::Test {
 protected:
  // Sends the record and returns the transaction message the server got.
  std::string SendAndCapture(TTransRecord& r) {
    // Plays a server of the old form ("READY" with no "$", a plain "ACK") and returns its next
    // frame, or "" if none came. The handle stays in h_ so each test can abort it.
    Blocks blocks("127.0.0.1", server_.Port());
    h_ = SendTransaction(blocks.connection, blocks.logon, &r, host_.Window());
    EXPECT_GE(h_, 32);
    EXPECT_TRUE(server_.Accept());
    server_.Send("READY");
    EXPECT_TRUE(server_.Receive().has_value());
    server_.Send("ACK");
    return server_.Receive().value_or("");
  }

  ScriptServer server_;
  HostWindow host_;
  int32_t h_ = 0;
};

// The three zeroed numbers become 12 '0' digits at bytes 11-22, and Extra, whose first byte is
// zero, becomes 7 spaces; with DataLen 0 the message is exactly the 30-byte header.
TEST_F(RecordSend, ResetRecordGivesZerosAndSpaces) {
  TTransRecord r = Filled();
  ResetTransaction(&r);
  const std::string m = SendAndCapture(r);
  ASSERT_EQ(m.size(), 30u);
  EXPECT_EQ(m.substr(11, 12), std::string(12, '0'));
  EXPECT_EQ(m.substr(23, 7), std::string(7, ' '));
  EXPECT_EQ(AbortSession(h_), 0);
}

// The numbers go out as 4 digits each: 7 becomes "0007", and 12345 shows as "1234". Extra's 7
// bytes are copied raw, its zero byte included, unlike the type and identification.
TEST_F(RecordSend, FieldsGoIntoTheHeaderAsTheyStand) {
  TTransRecord r = Filled();
  std::memcpy(r.MsgType, "a10", 3);
  std::memcpy(r.Ident, "TERM0001", 8);
  r.Number1 = 7;
  r.Number2 = 12345;
  r.Number3 = 9999;
  std::memcpy(r.Extra, "ABC\0xyz", 7);
  r.DataLen = 5;
  std::memcpy(r.Data, "hello", 5);
  InitQuorvalentClient(0x10000 + kNotify);
  const std::string m = SendAndCapture(r);
  EXPECT_EQ(m, std::string("a10TERM0001000712349999ABC\0xyzhello", 35));
  // The server accepts the transaction, which should bring the host state 2.
  server_.Send("ACK");
  // The notification number is the low 16 bits of the value given.
  EXPECT_TRUE(host_.WaitState(h_, 2));
  EXPECT_EQ(AbortSession(h_), 0);
  // The notification setting is put back to 0, so later tests are not affected.
  InitQuorvalentClient(0);
}

// A short type or identification ends at its zero byte: spaces take its
// place and that of every byte after it, so nothing that follows the zero
// in the host's record reaches the server.
TEST_F(RecordSend, ShortTextsArePaddedWithSpaces) {
  // The zero bytes end "a1" and "TERM", so the 'z' bytes after them never reach the server.
  TTransRecord r = Filled();
  std::memcpy(r.MsgType, "a1\0", 3);
  std::memcpy(r.Ident, "TERM\0", 5);
  r.Number1 = r.Number2 = r.Number3 = 0;
  std::memcpy(r.Extra, "EXTRA  ", 7);
  r.DataLen = 0;
  const std::string m = SendAndCapture(r);
  EXPECT_EQ(m, "a1 TERM    000000000000EXTRA  ");
  EXPECT_EQ(AbortSession(h_), 0);
}

// 995 is one more than Data's 994 bytes. A DataLen of -1 and a null record are refused too; each
// refusal gives 0, not a handle.
TEST(Records, DataLengthOutOfRangeIsRefused) {
  Blocks blocks("127.0.0.1", 9);
  TTransRecord r = Filled();
  r.DataLen = 995;
  EXPECT_EQ(SendTransaction(blocks.connection, blocks.logon, &r, 0), 0);
  r.DataLen = -1;
  EXPECT_EQ(SendTransaction(blocks.connection, blocks.logon, &r, 0), 0);
  EXPECT_EQ(SendTransaction(blocks.connection, blocks.logon, nullptr, 0), 0);
}

// The library answers this request itself (state 1) because of the value placed at bytes 88-93;
// nothing has to listen on port 9. The answer's type comes back uppercased, Number3 is 56 from the
// default "0056", and DataLen is 132.
TEST(Records, AnswerIsSplitWithNumbersExchangedBack) {
  // The local answer carries request bytes 11-14 and 15-18 exchanged.
  HostWindow host;
  Blocks blocks("127.0.0.1", 9);
  std::string request = Message("a40", std::string(100, '5'));
  request.replace(11, 8, "00120034");
  request.replace(88, 6, "135269");
  const int32_t h = SendTrans(blocks.connection, blocks.logon, request.data(),
                              static_cast<uint16_t>(request.size()), host.Window(), kNotify);
  ASSERT_TRUE(host.WaitState(h, 1));
  TTransRecord r = Filled();
  ASSERT_EQ(GetTransactionAnswer(h, &r), 1);
  EXPECT_STREQ(r.MsgType, "A40");
  EXPECT_STREQ(r.Ident, "TERM0001");
  EXPECT_EQ(r.Number1, 12);
  EXPECT_EQ(r.Number2, 34);
  EXPECT_EQ(r.Number3, 56);
  EXPECT_STREQ(r.Extra, "EXTRA  ");
  EXPECT_EQ(r.DataLen, 132);
  EXPECT_EQ(r.Data[27], '4');
}

TEST_F(RecordSend, NullRecordLeavesTheAnswerToCollect) {
  // A server from "020117": a collected session is released at once, so a
  // consumed answer would be gone.
  TTransRecord r = Filled();
  ResetTransaction(&r);
  InitQuorvalentClient(kNotify);
  Blocks blocks("127.0.0.1", server_.Port());
  h_ = SendTransaction(blocks.connection, blocks.logon, &r, host_.Window());
  ASSERT_GE(h_, 32);
  ASSERT_TRUE(server_.Accept());
  server_.Send("READY$020117");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("ACK");
  ASSERT_TRUE(server_.Receive().has_value());
  server_.Send("ACK");
  // The answer is a 30-byte header followed by "reply", so the record should get DataLen 5.
  const std::string answer = "A10TERM0001000000000000ANSWER reply";
  server_.Send("5" + answer);
  EXPECT_EQ(server_.Receive(), "5ACK");
  server_.Send("5EOT");
  ASSERT_TRUE(host_.WaitState(h_, 1));

  // A null record gives 7 and leaves the answer in place; the next call fills the record and gives
  // 1; after that the handle is released, so the third call gives 8.
  EXPECT_EQ(GetTransactionAnswer(h_, nullptr), 7);
  ASSERT_EQ(GetTransactionAnswer(h_, &r), 1);
  EXPECT_STREQ(r.MsgType, "A10");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data), static_cast<size_t>(r.DataLen)),
            "reply");
  EXPECT_EQ(GetTransactionAnswer(h_, &r), 8);
  InitQuorvalentClient(0);
}

// For an unknown handle the result is 8 and the record stays byte-for-byte as it was.
TEST(Records, StatusOtherThanOneLeavesTheRecord) {
  TTransRecord r = Filled();
  const TTransRecord before = r;
  EXPECT_EQ(GetTransactionAnswer(12345678, &r), 8);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST(Version, NumbersAndText) {
  int32_t major = 0, minor = 0;
  GetVersion(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 1);

  struct Case {
    uint16_t n;
    std::string text;
    uint16_t result;
  };
  const std::string line = "QuorvalentClient 2.1.17";
  // The line is 23 characters long. In each case here the count returned is the smaller of n and
  // 25, but "\r\n" is written only when n is 100; with n of 10 the text is cut to 10 characters
  // and still ends in a zero byte.
  for (const Case& c : {Case{100, line + "\r\n", 25}, Case{10, line.substr(0, 10), 10},
                        Case{25, line, 25}, Case{24, line, 24}, Case{23, line, 23}}) {
    char buffer[128];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetVersionText(buffer, c.n), c.result) << c.n;
    EXPECT_STREQ(buffer, c.text.c_str()) << c.n;
  }
  char untouched[4] = {'z', 'z', 'z', 'z'};
  // A size of 0 writes nothing, and a null buffer gives 0.
  EXPECT_EQ(GetVersionText(untouched, 0), 0);
  EXPECT_EQ(untouched[0], 'z');
  EXPECT_EQ(GetVersionText(nullptr, 50), 0);
}

}  // namespace
}  // namespace devado::test_support
