#include "log/log_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "log/log.h"
#include "log/log_record.h"
#include "log_test_util.h"
#include "platform/files.h"
#include "protect/cipher.h"

namespace devado {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the operator is told goes to standard error; on Windows to the
// debugger output, which a test does not read.
void ExpectToldOnce(const std::string& said, const std::string& told) {
#if defined(_WIN32)
  EXPECT_EQ(said, "");
  static_cast<void>(told);
#else
  EXPECT_EQ(said, told + "\n");
#endif
}

class LogWriter : public ::testing::Test {
 protected:
  int32_t Write(const platform::LocalTime& time, const std::string& data, uint32_t wait_ms = 1000) {
    return WriteLogRecord(folder_.Folder(), time, "DEVADO", data.data(),
                          static_cast<uint16_t>(data.size()), wait_ms);
  }
  std::vector<LogEntry> Entries(const char* file) {
    return test_support::ReadLogFile(folder_.File(file));
  }

  test_support::TempFolder folder_;
  const platform::LocalTime day1_{2026, 12, 7, 23, 59, 59};
  const platform::LocalTime day2_{2026, 12, 8, 0, 0, 0};
};

TEST_F(LogWriter, AppendsInCallOrderAndStartsANewFileEachDay) {
  folder_.Write("20260828.log", "old");
  folder_.Write("20260829.log", "old");
  ASSERT_EQ(Write(day1_, "first"), 0);
  // Only the first write of a day purges.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("20260828.log")));
  folder_.Write("20260829.log", "old");
  folder_.Write("20260830.log", "old");
  ASSERT_EQ(Write(day1_, "second"), 0);
  EXPECT_TRUE(std::filesystem::exists(folder_.File("20260829.log")));

  ASSERT_EQ(Write(day2_, "next day"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("20260829.log")));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("20260830.log")));

  const auto first_day = Entries("20261207.log");
  ASSERT_EQ(first_day.size(), 2u);
  EXPECT_EQ(first_day[0].data, "first");
  EXPECT_EQ(first_day[1].data, "second");
  EXPECT_EQ(first_day[1].timestamp, "2026/12/07 23:59:59");
  const auto second_day = Entries("20261208.log");
  ASSERT_EQ(second_day.size(), 1u);
  EXPECT_EQ(second_day[0].data, "next day");
  EXPECT_EQ(second_day[0].kind, LogEntry::Kind::kEnciphered);
}

TEST_F(LogWriter, AnEmptyRecordIs29Bytes) {
  ASSERT_EQ(Write(day1_, ""), 0);
  EXPECT_EQ(std::filesystem::file_size(folder_.File("20261207.log")), 29u);
}

TEST_F(LogWriter, WaitsForAnotherHolderOfTheFile) {
  ASSERT_EQ(Write(day1_, "before"), 0);
  platform::AppendFile other;  // as another process would hold it
  ASSERT_TRUE(other.Open(folder_.File("20261207.log"), 0));

  // Given up after the wait: nothing of the record is written.
  EXPECT_EQ(Write(day1_, "lost", 20), 1);
  EXPECT_EQ(std::filesystem::file_size(folder_.File("20261207.log")), 35u);

  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    other.Close();
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Write(day1_, "after", 5000), 0);
  release.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The record that was lost is said to be, once the log can be written.
  const auto entries = Entries("20261207.log");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].data, "after");
  EXPECT_EQ(entries[2].data.rfind("Log records lost: 1 could not be written to ", 0), 0u)
      << entries[2].data;
  EXPECT_NE(entries[2].data.find("20261207.log (system error 32: File in use by another process)"),
            std::string::npos)
      << entries[2].data;
}

TEST_F(LogWriter, AFileThatCannotBeMadeGivesOne) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteLogRecord(folder_.File("missing") + "/", day1_, "DEVADO", "x", 1, 0), 1);
  EXPECT_EQ(WriteLogRecord(folder_.File("missing") + "/", day1_, "DEVADO", "y", 1, 0), 1);
  // Said once for the spell, not once a record.
  ExpectToldOnce(::testing::internal::GetCapturedStderr(),
                 "DevAdo32: cannot write the log file " + folder_.File("missing") +
                     "/20261207.log (system error 3: Path not found); log records are lost until "
                     "it can be written");
  ASSERT_EQ(Write(day1_, "back"), 0);
  const auto entries = Entries("20261207.log");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].data.rfind("Log records lost: 2 ", 0), 0u) << entries[1].data;
}

// A symbolic link in the place of the day's file is refused, never
// followed out of the folder: the file it leads to stays as it was.
TEST_F(LogWriter, LinkInPlaceOfTheFileIsRefused) {
  test_support::TempFolder elsewhere;
  elsewhere.Write("target", "untouched");
  std::error_code error;
  std::filesystem::create_symlink(elsewhere.File("target"), folder_.Path() / "20261207.log", error);
  // Wine makes no Windows symbolic links (and follows those of the Linux
  // side as if they were none).
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Write(day1_, "first"), 1);
  EXPECT_EQ(Write(day1_, "second"), 1);
  ExpectToldOnce(::testing::internal::GetCapturedStderr(),
                 "DevAdo32: cannot write the log file " + folder_.File("20261207.log") +
                     " (system error 1921: Too many levels of symbolic links); log records are "
                     "lost until it can be written");
  EXPECT_EQ(elsewhere.Read("target"), "untouched");
  // The link removed, the log goes on and says what it lost.
  std::filesystem::remove(folder_.Path() / "20261207.log");
  ASSERT_EQ(Write(day1_, "third"), 0);
  const auto entries = Entries("20261207.log");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "third");
  EXPECT_EQ(entries[1].data.rfind("Log records lost: 2 ", 0), 0u) << entries[1].data;
}

// The day's file stays open from one write to the next; what happened to
// its name meanwhile is seen at the next write, which goes to the file the
// name leads to now (made anew, after the purge, when there is none).
TEST_F(LogWriter, TheOpenFileFollowsItsNameAcrossMovesRemovalsReplacementsAndDates) {
  const auto data_of = [&](const char* file) {
    std::vector<std::string> data;
    for (const LogEntry& e : Entries(file)) data.push_back(e.data);
    return data;
  };
  using Data = std::vector<std::string>;
  ASSERT_EQ(Write(day1_, "first"), 0);

  std::filesystem::rename(folder_.File("20261207.log"), folder_.File("moved.log"));
  folder_.Write("20260101.log", "old");
  ASSERT_EQ(Write(day1_, "after the move"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("20260101.log")));
  EXPECT_EQ(data_of("moved.log"), Data{"first"});
  EXPECT_EQ(data_of("20261207.log"), Data{"after the move"});

  std::filesystem::remove(folder_.File("20261207.log"));
  ASSERT_EQ(Write(day1_, "after the removal"), 0);
  EXPECT_EQ(data_of("20261207.log"), Data{"after the removal"});

  std::filesystem::copy_file(folder_.File("moved.log"), folder_.File("replacement"));
  std::filesystem::rename(folder_.File("replacement"), folder_.File("20261207.log"));
  ASSERT_EQ(Write(day1_, "into the replacement"), 0);
  EXPECT_EQ(data_of("20261207.log"), (Data{"first", "into the replacement"}));
  EXPECT_EQ(data_of("moved.log"), Data{"first"});

  ASSERT_EQ(Write(day2_, "next day"), 0);
  ASSERT_EQ(Write(day1_, "back to the first day"), 0);
  EXPECT_EQ(data_of("20261208.log"), Data{"next day"});
  EXPECT_EQ(data_of("20261207.log"),
            (Data{"first", "into the replacement", "back to the first day"}));

  // A link put in the file's place: refused, and the file that was open
  // (still reachable here by a second name) gets nothing either.
  test_support::TempFolder elsewhere;
  elsewhere.Write("target", "untouched");
  std::error_code error;
  std::filesystem::create_symlink(elsewhere.File("target"), folder_.Path() / "link", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  std::filesystem::create_hard_link(folder_.File("20261207.log"), folder_.File("kept.log"));
  std::filesystem::rename(folder_.File("link"), folder_.File("20261207.log"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Write(day1_, "refused"), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(elsewhere.Read("target"), "untouched");
  EXPECT_EQ(data_of("kept.log"), (Data{"first", "into the replacement", "back to the first day"}));
  // The link gone, the next record makes the file anew and says what was lost.
  std::filesystem::remove(folder_.File("20261207.log"));
  ASSERT_EQ(Write(day1_, "after the link"), 0);
  const auto entries = Entries("20261207.log");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "after the link");
  EXPECT_EQ(entries[1].data.rfind("Log records lost: 1 ", 0), 0u) << entries[1].data;
}

// Records held back by a batch reach their files, in order, with the bytes
// that separate writes leave; a record of another day goes to its own file.
TEST_F(LogWriter, ABatchLeavesTheBytesOfSeparateWrites) {
  test_support::TempFolder separate;
  const auto write_all = [&](const std::string& folder) {
    SetCarriedIvByte(77);  // the same ciphertexts both times
    for (const auto& [time, data] : {std::pair{day1_, "first"}, std::pair{day1_, "second"},
                                     std::pair{day2_, "next day"}, std::pair{day2_, "last"}}) {
      ASSERT_EQ(WriteLogRecord(folder, time, "VEKSRV", data,
                               static_cast<uint16_t>(std::strlen(data)), 1000),
                0);
    }
  };
  write_all(separate.Folder());
  {
    TLogBatch batch;
    {
      TLogBatch inner;  // an inner batch leaves the writing to the outer one
      write_all(folder_.Folder());
    }
    // The first day's records went when the next day's came.
    EXPECT_EQ(ReadFile(folder_.File("20261207.log")), ReadFile(separate.File("20261207.log")));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("20261208.log")));
  }
  for (const char* file : {"20261207.log", "20261208.log"}) {
    EXPECT_EQ(ReadFile(folder_.File(file)), ReadFile(separate.File(file))) << file;
  }
  EXPECT_EQ(Entries("20261208.log").size(), 2u);
}

}  // namespace
}  // namespace devado
