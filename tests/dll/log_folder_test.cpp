// A log folder that exists but whose day's file cannot be written, and a
// symbolic link in the place of the day's file: the library says so where
// the operator looks, follows no link, and refuses every send to a server as
// it does without a log folder; requests it answers itself still work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dll/loaded_library.h"
#include "library/host.h"
#include "log/log_record.h"
#include "platform/local_time.h"

namespace devado::test_support {
namespace {

struct UnwritableLog {
  const char* name;
  // Spoils the log folder; false when this system cannot (a root user
  // writes in any folder).
  std::function<bool(const TempFolder&, const std::string& day_file)> spoil;
  const char* error;  // the system error named
};

class UnwritableLogAtLoad : public ::testing::TestWithParam<UnwritableLog> {};

TEST_P(UnwritableLogAtLoad, IsToldAndRefusesSends) {
  const UnwritableLog& c = GetParam();
  TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "VekLogs");
  const std::string day_file = folder.File("VekLogs") + "/" + LogFileName(platform::LocalNow());
  if (!c.spoil(folder, day_file)) GTEST_SKIP() << "this user writes anywhere";
  ::testing::internal::CaptureStderr();
  LoadedLibrary lib(folder);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "DevAdo32: cannot write the log file " + day_file + " (" + c.error +
                      "); every send to a server is refused, requests answered locally still "
                      "work\n");

  Blocks blocks("127.0.0.1", 9);
  const std::string message = Message();
  EXPECT_EQ(lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                          static_cast<uint16_t>(message.size())),
            0);
  std::string data(64, '9');
  data[53] = '0';
  data.replace(58, 6, "732862");
  const std::string local = Message("a40", data);
  const int32_t handle = lib.SendTrans(blocks.connection, blocks.logon, local.data(),
                                       static_cast<uint16_t>(local.size()));
  ASSERT_GE(handle, 32);
  char answer[1024];
  uint16_t len = sizeof answer;
  EXPECT_EQ(lib.ReceiveTrans(handle, answer, &len), 1);
}

const UnwritableLog kUnwritable[] = {
    {"DayFileIsAFolder",
     [](const TempFolder&, const std::string& day_file) {
       return std::filesystem::create_directory(day_file);
     },
     "system error 5: Access denied"},
    {"FolderWithoutTheRightToWrite",
     [](const TempFolder& folder, const std::string&) {
       const std::string logs = folder.File("VekLogs");
       ::chmod(logs.c_str(), 0500);
       // A user who writes all the same cannot show it.
       const std::string probe = logs + "/probe";
       if (::mkdir(probe.c_str(), 0700) == 0) {
         ::rmdir(probe.c_str());
         return false;
       }
       return true;
     },
     "system error 5: Access denied"},
    {"DayFileIsALink",
     [](const TempFolder& folder, const std::string& day_file) {
       folder.Write("elsewhere.log", "not the log");
       std::filesystem::create_symlink(folder.File("elsewhere.log"), day_file);
       return true;
     },
     "system error 1921: Too many levels of symbolic links"},
};

INSTANTIATE_TEST_SUITE_P(, UnwritableLogAtLoad, ::testing::ValuesIn(kUnwritable),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The link is not followed: the file it leads to is as it was.
TEST(LinkedLogFile, FileElsewhereStaysAsItWas) {
  TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "VekLogs");
  folder.Write("elsewhere.log", "not the log");
  std::filesystem::create_symlink(folder.File("elsewhere.log"),
                                  folder.File("VekLogs") + "/" + LogFileName(platform::LocalNow()));
  ::testing::internal::CaptureStderr();
  {
    LoadedLibrary lib(folder);
    EXPECT_EQ(lib.Get<decltype(::WriteToLog)>("WriteToLog")("TESTER", "record", 6), 1);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(folder.Read("elsewhere.log"), "not the log");
}

}  // namespace
}  // namespace devado::test_support
