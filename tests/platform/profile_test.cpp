/*
 * Tests reading and writing ini-style profile values: lookup by section and key without regard to
 * case, values cut to the caller's buffer, a size limit on loaded files, rewrites that keep the
 * rest of the file, refusal of text that could not be read back, and writers on several threads.
 * The fixture wraps both calls around test.ini in its own TempFolder and reads with '(default)' as
 * the default.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "testing/temp_folder.h"

namespace devado::platform {
namespace {

class Profile : public ::testing::Test {
 protected:
  // The buffer is one byte larger than `size` and filled with '#'. A read must put '\0' at the
  // returned length and leave the extra byte alone. The returned string leaves out the terminator.
  std::string Get(const char* section, const char* key, const char* file = "test.ini",
                  uint32_t size = 2048) {
    std::vector<char> buffer(size + 1, '#');
    const uint32_t n =
        ReadProfileValue(section, key, "(default)", buffer.data(), size, folder_.File(file));
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[size], '#');  // nothing written beyond the buffer
    return std::string(buffer.data(), n);
  }
  bool Set(const char* section, const char* key, std::string_view value) {
    return WriteProfileValue(section, key, value, folder_.File("test.ini"));
  }
  std::string Content() { return folder_.Read("test.ini"); }

  test_support::TempFolder folder_;
};

TEST_F(Profile, ReadsValuesBySectionAndKeyWithoutRegardToCase) {
  folder_.Write("test.ini",
                "; a comment=with equals\r\n"
                "top=outside any section\r\n"
                "[Install]\r\n"
                "  InstalledBy =  1  \r\n"
                ";ServerAddress=commented out\r\n"
                "ServerAddress=\r\n"
                "Twice=first\r\n"
                "twice=second\r\n"
                "\r\n"
                "[ Other ]\r\n"
                "InstalledBy=2\r\n"
                "Equals=a=b\r\n"
                "Last=no line break");
  // Spaces around keys and values are dropped. A line starting with ';' is skipped, so the later
  // empty ServerAddress is found instead of the default.
  EXPECT_EQ(Get("install", "INSTALLEDBY"), "1");
  EXPECT_EQ(Get("Install", "ServerAddress"), "");
  // When a key appears twice in a section, the first one wins.
  EXPECT_EQ(Get("Install", "Twice"), "first");
  EXPECT_EQ(Get("Other", "InstalledBy"), "2");
  // Only the first '=' splits the key from the value, and spaces inside '[ Other ]' are dropped.
  EXPECT_EQ(Get("other", "equals"), "a=b");
  EXPECT_EQ(Get("Other", "Last"), "no line break");
  EXPECT_EQ(Get("Install", "Equals"), "(default)");
  // A key above every section belongs to none of them.
  EXPECT_EQ(Get("Install", "top"), "(default)");
  EXPECT_EQ(Get("Missing", "InstalledBy"), "(default)");
  EXPECT_EQ(Get("Install", "InstalledBy", "missing.ini"), "(default)");
}

// Read once, looked up many times; a file over the limit or a folder reads
// as an empty profile, and says why.
TEST_F(Profile, LoadedOnceWithinTheSizeLimit) {
  const std::string head = "[S]\nK=v\n";
  // limit.ini is exactly kMaxProfileBytes long and over.ini is one byte longer, so a file of
  // exactly the limit is still read.
  folder_.Write("limit.ini", head + std::string(kMaxProfileBytes - head.size(), ';'));
  folder_.Write("over.ini", head + std::string(kMaxProfileBytes - head.size() + 1, ';'));
  std::filesystem::create_directory(folder_.Path() / "folder.ini");
  const struct {
    const char* file;
    ProfileStatus status;
    std::optional<std::string_view> value;
  } cases[] = {
      {"limit.ini", ProfileStatus::kRead, "v"},
      {"over.ini", ProfileStatus::kTooLarge, std::nullopt},
      {"folder.ini", ProfileStatus::kNotRegular, std::nullopt},
      {"missing.ini", ProfileStatus::kMissing, std::nullopt},
  };
  for (const auto& c : cases) {
    const LoadedProfile profile = LoadedProfile::Load(folder_.File(c.file));
    EXPECT_EQ(profile.Status(), c.status) << c.file;
    EXPECT_EQ(profile.Value("s", "k"), c.value) << c.file;
  }
  EXPECT_EQ(Get("S", "K", "over.ini"), "(default)");
  // A file too large to read is not rewritten either.
  EXPECT_FALSE(WriteProfileValue("S", "K", "w", folder_.File("over.ini")));
  // A LoadedProfile can also be built from text; here the value ' 1 ' is trimmed to '1'.
  const LoadedProfile text("[A]\nx = 1 \n[B]\nx=2\n");
  EXPECT_EQ(text.Value("A", "X"), "1");
  EXPECT_EQ(text.Value("b", "x"), "2");
  EXPECT_EQ(text.Value("C", "x"), std::nullopt);
}

// A file whose last line ends in '\r' without '\n': the new key goes on a
// line of its own, where it is read back.
TEST_F(Profile, AddsAKeyAfterALastLineEndingInCarriageReturn) {
  folder_.Write("test.ini", "[S]\r");
  ASSERT_TRUE(Set("S", "K", "v"));
  EXPECT_EQ(Get("S", "K"), "v");
}

TEST_F(Profile, CutsValuesToTheBuffer) {
  folder_.Write("test.ini", "[S]\nK=" + std::string(3000, 'v') + "\n");
  // A 2048-byte buffer holds 2047 characters plus the terminator; a size of 8 holds 7.
  EXPECT_EQ(Get("S", "K"), std::string(2047, 'v'));
  EXPECT_EQ(Get("S", "K", "test.ini", 8), "vvvvvvv");
  // The default is cut the same way: four bytes hold '(de' and the '\0'.
  EXPECT_EQ(Get("S", "missing", "test.ini", 4), "(de");
}

TEST_F(Profile, ABareFileNameIsInTheHomeFolder) {
  SetHomeFolder(folder_.Folder());
  EXPECT_TRUE(WriteProfileValue("S", "K", "home", "bare.ini"));
  char buffer[16];
  EXPECT_EQ(ReadProfileValue("S", "K", "", buffer, sizeof buffer, "bare.ini"), 4u);
  // Reset straight after use, so that later tests do not resolve bare names into this TempFolder.
  SetHomeFolder("");
  EXPECT_STREQ(buffer, "home");
  EXPECT_EQ(folder_.Read("bare.ini"), "[S]\nK=home\n");
}

TEST_F(Profile, WritingChangesOnlyTheOneValue) {
  const std::string before =
      "; settings\r\n[Install]\r\nInstalledBy=1\r\nServerAddress = 10.0.0.1 \r\n\r\n"
      "[Other]\r\nKey=x\r\n";
  folder_.Write("test.ini", before);

  ASSERT_TRUE(Set("INSTALL", "serveraddress", "10.0.0.2"));
  // Only the matched line is rewritten. It uses the key as the caller spelled it and drops the
  // spaces around '='; the section header keeps its own case.
  EXPECT_EQ(Content(),
            "; settings\r\n[Install]\r\nInstalledBy=1\r\nserveraddress=10.0.0.2\r\n\r\n"
            "[Other]\r\nKey=x\r\n");

  // A new key goes after the last line of its section, a new section at
  // the end, with the file's own line breaks.
  ASSERT_TRUE(Set("Install", "LocalSiteNumber00", "17"));
  ASSERT_TRUE(Set("New", "Key", "v"));
  EXPECT_EQ(Content(),
            "; settings\r\n[Install]\r\nInstalledBy=1\r\nserveraddress=10.0.0.2\r\n"
            "LocalSiteNumber00=17\r\n\r\n[Other]\r\nKey=x\r\n\r\n[New]\r\nKey=v\r\n");
  EXPECT_EQ(Get("Install", "LocalSiteNumber00"), "17");
  EXPECT_EQ(Get("Other", "Key"), "x");
}

TEST_F(Profile, MakesAMissingFileAndEndsAnUnfinishedLastLine) {
  ASSERT_TRUE(Set("S", "A", "1"));
  EXPECT_EQ(Content(), "[S]\nA=1\n");
  folder_.Write("test.ini", "[S]\nA=1");
  ASSERT_TRUE(Set("S", "B", "2"));
  EXPECT_EQ(Content(), "[S]\nA=1\nB=2\n");
}

TEST_F(Profile, RefusesWhatCouldNotBeReadBackAndLeavesTheFile) {
  folder_.Write("test.ini", "[S]\nA=1\n");
  // Each of these is refused: values with a line break or a zero byte, keys that are empty or
  // contain '=' or start with ';' or '[', and sections that are empty or contain ']'. The file
  // stays byte for byte as it was.
  EXPECT_FALSE(Set("S", "A", "two\nlines"));
  EXPECT_FALSE(Set("S", "A", "carriage\rreturn"));
  EXPECT_FALSE(Set("S", "A", std::string("zero\0byte", 9)));
  EXPECT_FALSE(Set("S", "A=B", "1"));
  EXPECT_FALSE(Set("S", "", "1"));
  EXPECT_FALSE(Set("S", ";A", "1"));
  EXPECT_FALSE(Set("S", "[A", "1"));
  EXPECT_FALSE(Set("S]", "A", "1"));
  EXPECT_FALSE(Set("", "A", "1"));
  EXPECT_EQ(Content(), "[S]\nA=1\n");
  EXPECT_FALSE(WriteProfileValue("S", "A", "1", folder_.File("no/such/folder.ini")));
}

// Four threads add twenty keys each to one file. Every key is then read back, so a write lost
// between reading and rewriting the file would show.
TEST_F(Profile, WritersInSeveralThreadsLoseNoValue) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_TRUE(Set("S", key.c_str(), std::to_string(i)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(Get("S", key.c_str()), std::to_string(i)) << key;
    }
  }
}

}  // namespace
}  // namespace devado::platform
