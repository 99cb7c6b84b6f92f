/*
 * Checks that LogReader splits a byte stream of log records into entries of the right kind, offset
 * and size, whether the bytes come all at once or one at a time. Records are built with
 * MakeLogRecord at one fixed time, so each carries the same timestamp, and ExpectEntries requires
 * every entry to start where the one before it ended. Feed gives out entries it is sure of, Settle
 * releases a plain record held at the end, and Finish reports what is left, so the tests call them
 * in that order. Damaged bytes, an unfinished tail and foreign files come back as entries rather
 * than being dropped.
 */
#include "log/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_record.h"
#include "log_test_util.h"

namespace devado {
namespace {

using Kind = LogEntry::Kind;
// One fixed time gives every record the same timestamp, which ExpectEntries compares as text.
const platform::LocalTime kTime{2026, 12, 7, 14, 3, 11};

// Builds one whole record as bytes. Its length is the data size plus 29, so "one" makes a 32-byte
// record.
std::string Record(const char* name, const std::string& data) {
  const auto r = MakeLogRecord(kTime, name, data.data(), static_cast<uint16_t>(data.size()));
  return std::string(r.begin(), r.end());
}

struct Expected {
  Kind kind;
  std::string name;
  std::string data;
};

// Offsets are checked as a running sum of sizes, so the entries must cover the input end to end
// with no gap or overlap. Damaged and truncated entries are checked only for kind and position,
// because they carry no timestamp, name or data here.
void ExpectEntries(const std::vector<LogEntry>& entries, const std::vector<Expected>& expected) {
  ASSERT_EQ(entries.size(), expected.size());
  uint64_t offset = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, expected[i].kind) << "entry " << i;
    EXPECT_EQ(entries[i].offset, offset) << "entry " << i;
    if (expected[i].kind == Kind::kEnciphered || expected[i].kind == Kind::kPlain) {
      EXPECT_EQ(entries[i].timestamp, "2026/12/07 14:03:11") << "entry " << i;
      EXPECT_EQ(entries[i].name, expected[i].name) << "entry " << i;
      EXPECT_EQ(entries[i].data, expected[i].data) << "entry " << i;
    }
    offset += entries[i].size;
  }
}

// Records of every kind the writer makes, one after another.
class LogReaderTest : public ::testing::Test {
 protected:
  // Binary data holding end-mark bytes (0x01) makes its record plain, as the expected list below
  // shows.
  const std::string binary_{"\x01\x02\x01\x00\x01", 5};
  const std::string file_ = Record("DEVADO", "Start") + Record("AB", "short name") +
                            Record("VEKSRV", "READY") + Record("DEVADO", binary_) +
                            Record("DEVADO",
                                   "a\x01"
                                   "b") +
                            Record("DEVADO", "") + Record("DEVADO", "Exit");
  // A short name or data holding 0x01 gives a plain record, and the short name reads back padded
  // with zeros to six bytes. Empty data still makes an enciphered record.
  const std::vector<Expected> expected_ = {
      {Kind::kEnciphered, "DEVADO", "Start"},
      {Kind::kPlain, std::string("AB\0\0\0\0", 6), "short name"},
      {Kind::kEnciphered, "VEKSRV", "READY"},
      {Kind::kPlain, "DEVADO", binary_},
      {Kind::kPlain, "DEVADO",
       "a\x01"
       "b"},
      {Kind::kEnciphered, "DEVADO", ""},
      {Kind::kEnciphered, "DEVADO", "Exit"},
  };
};

TEST_F(LogReaderTest, ReadsEveryKindOfRecord) {
  ExpectEntries(test_support::ReadLogEntries(file_), expected_);
}

TEST_F(LogReaderTest, GivesTheSameRecordsWhenTheBytesComeOneByOne) {
  std::vector<LogEntry> entries;
  LogReader reader;
  // Each Feed gets a single byte, so the reader must keep a partly read record between calls and
  // still give the same entries as one Feed of everything.
  for (char c : file_) reader.Feed(std::string_view(&c, 1), entries);
  reader.Finish(entries);
  ExpectEntries(entries, expected_);
}

TEST_F(LogReaderTest, APlainLastRecordWaitsUntilTheFileSettles) {
  // Its data could go on after the end mark until another record follows.
  std::vector<LogEntry> entries;
  LogReader reader;
  reader.Feed(Record("DEVADO", "one") + Record("AB", "plain"), entries);
  // After Feed only the enciphered record is out. The plain one is held, because a later 0x01
  // could still belong to its data.
  ExpectEntries(entries, {{Kind::kEnciphered, "DEVADO", "one"}});
  // Settle releases the held plain record once no more bytes are expected for now.
  reader.Settle(entries);
  ExpectEntries(entries, {{Kind::kEnciphered, "DEVADO", "one"},
                          {Kind::kPlain, std::string("AB\0\0\0\0", 6), "plain"}});
  // Finish adds nothing after Settle has released everything.
  reader.Finish(entries);
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(LogReaderTest, ReportsADamagedRecordAndGoesOn) {
  // Each record here is 32 bytes (3 data bytes plus 29), so the second spans offsets 32 to 63.
  std::string file = Record("DEVADO", "one") + Record("DEVADO", "two") + Record("DEVADO", "three");
  // Byte 40 is set to a value other than its own, so the byte always changes.
  file[40] = static_cast<char>(file[40] == 'z' ? 'y' : 'z');  // inside the second record
  const auto entries = test_support::ReadLogEntries(file);
  ExpectEntries(entries, {{Kind::kEnciphered, "DEVADO", "one"},
                          {Kind::kDamaged, "", ""},
                          {Kind::kEnciphered, "DEVADO", "three"}});
  // The damaged entry covers exactly the second record, and reading picks up again at the third.
  EXPECT_EQ(entries[1].offset, 32u);
  EXPECT_EQ(entries[1].size, 32u);
}

TEST_F(LogReaderTest, ReportsAnUnfinishedLastRecord) {
  // Only 20 bytes of a 32-byte record arrive, with no end mark, so Finish reports those 20 bytes
  // as truncated.
  const std::string file = Record("DEVADO", "one") + Record("DEVADO", "two").substr(0, 20);
  const auto entries = test_support::ReadLogEntries(file);
  ExpectEntries(entries, {{Kind::kEnciphered, "DEVADO", "one"}, {Kind::kTruncated, "", ""}});
  EXPECT_EQ(entries[1].size, 20u);
}

TEST_F(LogReaderTest, AForeignFileIsNoRecord) {
  // The text holds no 0x01 byte, so all of it reads as one unfinished record.
  const auto text = test_support::ReadLogEntries("[Install]\nInstalledBy=1\n");
  ExpectEntries(text, {{Kind::kTruncated, "", ""}});
  const auto binary =
      test_support::ReadLogEntries(std::string("\x7f"
                                               "ELF\x01\x01\x01\0\0",
                                               9));
  // Each of the three 0x01 bytes closes a record that does not decipher. The first covers the 5
  // bytes up to and including the first 0x01, the next two are one byte each, and the two zero
  // bytes left over make a truncated tail.
  ExpectEntries(binary, {{Kind::kDamaged, "", ""},
                         {Kind::kDamaged, "", ""},
                         {Kind::kDamaged, "", ""},
                         {Kind::kTruncated, "", ""}});
}

TEST_F(LogReaderTest, AnEmptyFileHasNoRecords) {
  // No bytes give no entries, not even a truncated one.
  EXPECT_TRUE(test_support::ReadLogEntries("").empty());
}

}  // namespace
}  // namespace devado
