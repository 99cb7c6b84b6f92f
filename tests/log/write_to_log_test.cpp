/*
 * Drives WriteToLog, LogText and PrepareLogFolder against a temporary host folder and reads back
 * the day's file. SetUp must point the host folder at the temporary one and prepare VekLogs before
 * any write. TearDown turns masking off and resets the host folder so later tests are unaffected.
 * The tests cover names cut to six characters, the 16-bit length, refused null pointers and
 * negative lengths, card-number masking and concurrent writers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_record.h"
#include "log_test_util.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace devado {
namespace {

// Points the host executable's folder at a temporary one and prepares the
// log folder in it.
class WriteToLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostExecutableFolder(host_.Folder());
    ASSERT_TRUE(PrepareLogFolder());
  }
  void TearDown() override {
    SetCardNumberMasking(false);
    platform::SetHostExecutableFolder("");
  }

  std::string TodaysFile() const {
    // The day's file name comes from the current local time, in the same form the written file
    // takes.
    return host_.Folder() + "VekLogs/" + LogFileName(platform::LocalNow());
  }
  std::vector<LogEntry> Entries() const { return test_support::ReadLogFile(TodaysFile()); }

  test_support::TempFolder host_;
};

TEST_F(WriteToLogTest, PreparesVekLogsInTheHostFolder) {
  // The folder path ends in a slash, so a file name can be appended directly, as TodaysFile does.
  EXPECT_EQ(LogFolder(), host_.Folder() + "VekLogs/");
  EXPECT_TRUE(std::filesystem::is_directory(host_.Path() / "VekLogs"));
  // A folder that exists already is used as it is.
  host_.Write("VekLogs/keep.txt", "x");
  int error = -1;
  // Preparing again over an existing folder succeeds, sets error to 0 and keeps what is already
  // inside.
  EXPECT_TRUE(PrepareLogFolder(&error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(std::filesystem::exists(host_.Path() / "VekLogs" / "keep.txt"));
}

// The code is the system's own (the platform tests check which it is).
TEST_F(WriteToLogTest, AFolderThatCannotBeMadeIsReportedWithItsErrorCode) {
  const std::string missing = host_.Folder() + "no/such/folder/";
  platform::SetHostExecutableFolder(missing);
  int error = 0;
  EXPECT_FALSE(PrepareLogFolder(&error));
  EXPECT_NE(error, 0);
  // The code reported is the one MakeFolder gives for the same path.
  EXPECT_EQ(error, platform::MakeFolder(missing + "VekLogs"));

  test_support::TempFolder other;
  // A plain file named VekLogs is in the way of the folder.
  other.Write("VekLogs", "a file in the way");
  platform::SetHostExecutableFolder(other.Folder());
  EXPECT_FALSE(PrepareLogFolder(&error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(error, platform::MakeFolder(other.Folder() + "VekLogs"));
  // The folder prepared before stays in use.
  EXPECT_EQ(LogFolder(), host_.Folder() + "VekLogs/");
}

TEST_F(WriteToLogTest, WritesTheRecordsOfTheDayWithTheirNames) {
  // Timestamps are zero padded and fixed width, so comparing them as strings orders them in time,
  // and every entry must fall between before and after.
  const std::string before = LogTimestamp(platform::LocalNow());
  // LogText writes under the name DEVADO, as the first expected pair shows.
  LogText("Start");
  EXPECT_EQ(WriteToLog("VEKSRV", "READY", 5), 0);
  // Names are cut to six characters, so "HOSTAPPLICATION" is stored as "HOSTAP".
  EXPECT_EQ(WriteToLog("HOSTAPPLICATION", "long name", 9), 0);
  // Null data with length 0 is accepted as an empty record.
  EXPECT_EQ(WriteToLog("DEVADO", nullptr, 0), 0);
  // Only the low 16 bits of the length count.
  EXPECT_EQ(WriteToLog("DEVADO", "abc", 0x10003), 0);
  const std::string after = LogTimestamp(platform::LocalNow());

  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 5u);
  const std::pair<std::string, std::string> expected[] = {{"DEVADO", "Start"},
                                                          {"VEKSRV", "READY"},
                                                          {"HOSTAP", "long name"},
                                                          {"DEVADO", ""},
                                                          {"DEVADO", "abc"}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, LogEntry::Kind::kEnciphered);
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].data, expected[i].second);
    EXPECT_GE(entries[i].timestamp, before);
    EXPECT_LE(entries[i].timestamp, after);
  }
}

TEST_F(WriteToLogTest, RefusesNullPointersWithoutWriting) {
  // A null name is always refused, and null data is refused only with a nonzero length. None of
  // these writes a line or creates the file, even with a negative length.
  EXPECT_EQ(WriteToLog(nullptr, "data", 4), 1);
  EXPECT_EQ(WriteToLog(nullptr, nullptr, 0), 1);
  EXPECT_EQ(WriteToLog("DEVADO", nullptr, 4), 1);
  EXPECT_EQ(WriteToLog("DEVADO", nullptr, -1), 1);
  EXPECT_FALSE(std::filesystem::exists(TodaysFile()));
}

// A negative length is no count of bytes: nothing of the caller's memory is
// read, and the log says what was refused.
TEST_F(WriteToLogTest, RefusesANegativeLengthWithALogLine) {
  const char data[8] = "8 bytes";
  // INT32_MIN is logged as its full value.
  for (const int32_t length : {-1, -65536, INT32_MIN}) {
    EXPECT_EQ(WriteToLog("TESTER", data, length), 1) << length;
  }
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].data, "WriteToLog refused: negative length -1");
  EXPECT_EQ(entries[1].data, "WriteToLog refused: negative length -65536");
  EXPECT_EQ(entries[2].data, "WriteToLog refused: negative length -2147483648");
  // Refusal lines go under DEVADO, not under the caller's name.
  for (const LogEntry& e : entries) EXPECT_EQ(e.name, "DEVADO");
}

TEST_F(WriteToLogTest, AShortNameStoresTheRecordInPlain) {
  // "AB" is padded with zeros to six bytes, which sends the record to plain form; its size is 4 +
  // 29.
  EXPECT_EQ(WriteToLog("AB", "data", 4), 0);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, LogEntry::Kind::kPlain);
  EXPECT_EQ(entries[0].name, std::string("AB\0\0\0\0", 6));
  EXPECT_EQ(entries[0].data, "data");
  EXPECT_EQ(entries[0].size, 4u + 29);
}

// Masking changes the card numbers of the data and nothing else: the
// caller's bytes, the record's length, what is not a card number. Off, the
// data is stored as given.
TEST_F(WriteToLogTest, MasksCardNumbersOnlyWhenAskedTo) {
  // The 16-digit card number is masked, but the 4-digit expiry and the 20-digit reference are not.
  const std::string pan = "2PAN 4111111111111111 EXP 2512 REF 12345678901234567890";
  // The leading 0x01 makes the record plain, and masking still applies to plain data.
  const std::string binary = std::string("\x01", 1) + "4012888888881881";
  for (const bool on : {false, true}) {
    SetCardNumberMasking(on);
    std::string data = pan;
    EXPECT_EQ(WriteToLog("DEVADO", data.data(), static_cast<int32_t>(data.size())), 0);
    // The caller's buffer is left unchanged.
    EXPECT_EQ(data, pan);
    EXPECT_EQ(WriteToLog("VEKSRV", binary.data(), static_cast<int32_t>(binary.size())), 0);
    // Twelve digits are too few to be masked, even though they pass the Luhn check.
    LogText("Luhn-valid, but short: 411111111117");
  }
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 6u);
  // Masking keeps the first six and last four digits and replaces the rest with stars one for one.
  // Sixteen digits give six stars, so the length does not change.
  const std::string masked[] = {"2PAN 411111******1111 EXP 2512 REF 12345678901234567890",
                                std::string("\x01", 1) + "401288******1881",
                                "Luhn-valid, but short: 411111111117"};
  const std::string plain[] = {pan, binary, masked[2]};
  for (size_t i = 0; i < entries.size(); ++i) {
    // The first three entries come from the round with masking off, the last three from the round
    // with it on.
    const std::string& expected = i < 3 ? plain[i] : masked[i - 3];
    EXPECT_EQ(entries[i].data, expected) << i;
    EXPECT_EQ(entries[i].size, expected.size() + 29) << i;
  }
  EXPECT_EQ(entries[1].kind, LogEntry::Kind::kPlain);
  EXPECT_EQ(entries[4].kind, LogEntry::Kind::kPlain);
}

TEST_F(WriteToLogTest, EightThreadsLoseNoRecord) {
  // 8 threads times 150 records gives 1200 entries.
  constexpr int kThreads = 8;
  constexpr int kRecords = 150;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRecords; ++i) {
        // Varying lengths, some with bytes that make the record plain.
        std::string data = std::to_string(t) + ":" + std::to_string(i) + std::string(i % 40, 'x');
        // Every 25th record carries 0x01 and so is stored plain, which is six per thread.
        if (i % 25 == 0) data += '\x01';
        failures[t] += WriteToLog("THREAD", data.data(), static_cast<int32_t>(data.size()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  const auto entries = Entries();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kRecords));
  std::vector<int> next(kThreads, 0);
  // Threads may interleave, but each thread's index must rise by one every time, so no record is
  // lost, duplicated or reordered.
  for (const LogEntry& e : entries) {
    ASSERT_TRUE(e.kind == LogEntry::Kind::kEnciphered || e.kind == LogEntry::Kind::kPlain);
    ASSERT_EQ(e.name, "THREAD");
    const size_t colon = e.data.find(':');
    const int t = std::stoi(e.data.substr(0, colon));
    const int i = std::stoi(e.data.substr(colon + 1));
    // Each thread's records come in its call order.
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    EXPECT_EQ(e.kind == LogEntry::Kind::kPlain, i % 25 == 0);
  }
}

}  // namespace
}  // namespace devado
