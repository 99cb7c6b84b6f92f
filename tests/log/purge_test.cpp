/*
 * Checks how old log files are chosen for deletion. LogFileDate reads an eight-character date
 * field from a name, and PurgeOldLogs removes log files whose date is more than 100 calendar days
 * before the given time. Names that are not a real calendar date, other extensions and directories
 * are left in place.
 */
#include "log/purge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_folder.h"

namespace devado {
namespace {

using std::chrono::year_month_day;

// Builds an expected date from plain integers.
year_month_day Date(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

TEST(LogFileDate, ReadsYearMonthAndDayAsIntegers) {
  EXPECT_EQ(LogFileDate("20260828.log"), Date(2026, 8, 28));
  EXPECT_EQ(LogFileDate("19991231"), Date(1999, 12, 31));
  EXPECT_EQ(LogFileDate("20240229.log"), Date(2024, 2, 29));
  // Leading blanks in a field are accepted, so " 999" reads as year 999.
  EXPECT_EQ(LogFileDate(" 999 1 7.log"), Date(999, 1, 7));
  EXPECT_EQ(LogFileDate("$7EA0101.log"), Date(2026, 1, 1));
  // Rejected names: too few digits, month 13, a day past the month's end, day zero, year zero,
  // dashes and a trailing letter.
  for (const char* name : {"notes.log", "2026082.log", "2026.log", "20261301.log", "20260230.log",
                           "20260800.log", "00000101.log", "2026-8-1.log", "2026082x.log"}) {
    EXPECT_EQ(LogFileDate(name), std::nullopt) << name;
  }
}

TEST(PurgeOldLogs, DeletesLogFilesOlderThan100Days) {
  test_support::TempFolder folder;
  // The upper-case extension still counts as a log file. Names without a date, other extensions
  // and a directory do not.
  for (const char* name : {"20260828.log", "19991231.log", "20250101.LOG", "20260829.log",
                           "20261207.log", "notes.log", "20200101.txt", "short.log"}) {
    folder.Write(name, "x");
  }
  std::filesystem::create_directory(folder.Path() / "20200101.log");

  // Only the date of the time counts, so one second past midnight changes nothing.
  PurgeOldLogs(folder.Folder(), {2026, 12, 7, 0, 0, 1});

  for (const char* gone : {"20260828.log", "19991231.log", "20250101.LOG"}) {
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / gone)) << gone;
  }
  for (const char* kept :
       {"20260829.log", "20261207.log", "notes.log", "20200101.txt", "short.log", "20200101.log"}) {
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / kept)) << kept;
  }
}

TEST(PurgeOldLogs, CountsCalendarDaysAcrossYearsAndLeapDays) {
  test_support::TempFolder folder;
  // 100 days before 2024-03-01 is 2023-11-22 (2024 is a leap year).
  for (const char* name : {"20231121.log", "20231122.log"}) folder.Write(name, "x");
  // The file exactly 100 days back stays and the one 101 days back goes, with the count running
  // across the year end and the leap day.
  PurgeOldLogs(folder.Folder(), {2024, 3, 1, 12, 0, 0});
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "20231121.log"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "20231122.log"));
}

}  // namespace
}  // namespace devado
