/*
 * Tests how TNvLanguage finds a key=text file in the home folder and looks texts up in it. The
 * file named in the constructor is tried first, then the Swedish, Norwegian and English files, and
 * the first one that can be read is used. Keys match without regard to case, and a key with no
 * text gives back the key itself. The fixture points the home folder at a fresh temporary folder
 * for each test.
 */
#include "support/language.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/nv_error.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

class Language : public ::testing::Test {
 protected:
  // Tests that construct TNvLanguage later read their files from this empty folder until they
  // write some.
  void SetUp() override { platform::SetHomeFolder(home_.Folder()); }
  // Clears the setting so that no later test reads from a folder that is removed along with home_.
  void TearDown() override { platform::SetHomeFolder(""); }
  test_support::TempFolder home_;
};

TEST_F(Language, WithoutAFileEveryKeyIsItsOwnText) {
  const TNvLanguage texts("err_txt.se");
  EXPECT_EQ(texts.Text("ENvNotAlpha"), "ENvNotAlpha");
  // An empty key follows the same rule and comes back empty.
  EXPECT_EQ(texts.Text(""), "");
}

// The cases show the order: the named file first, then se, no, en. A named file that is absent is
// skipped, as "err_txt.en" with only se and no present gives "se".
TEST_F(Language, TriesTheNamedFileThenSwedishNorwegianEnglish) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    const char* requested;
    const char* expected;
  };
  const Case cases[] = {
      {"named file first", {"se", "no", "en"}, "err_txt.se", "se"},
      {"only English", {"en"}, "err_txt.se", "en"},
      {"Norwegian before English", {"no", "en"}, "err_txt.se", "no"},
      {"Swedish before the others", {"se", "en"}, "err_txt.en", "en"},
      {"named English, none there", {"se", "no"}, "err_txt.en", "se"},
      {"named German, falls back", {"no"}, "err_txt.de", "no"},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so files written for an earlier case cannot decide a
    // later one.
    test_support::TempFolder home;
    platform::SetHomeFolder(home.Folder());
    for (const char* code : c.present) {
      home.Write(std::string("err_txt.") + code, std::string("Key=") + code + "\n");
    }
    // Each file's only text is its own code, so the text that comes back names the file that was
    // used.
    EXPECT_EQ(TNvLanguage(c.requested).Text("Key"), c.expected) << c.name;
  }
}

TEST_F(Language, AnUnreadableFileIsSkipped) {
  // A folder of that name cannot be read as a file.
  std::filesystem::create_directory(home_.Path() / "err_txt.se");
  home_.Write("err_txt.en", "Key=english\n");
  EXPECT_EQ(TNvLanguage("err_txt.se").Text("Key"), "english");
}

// Lines are split at the first '=' only, and the CRLF endings are not part of the texts.
TEST_F(Language, LooksUpKeysWithoutRegardToCase) {
  home_.Write("err_txt.se",
              "# comment without equals sign\r\n"
              "\r\n"
              "ENVNOTALPHA=shouted\r\n"
              "Empty=\r\n"
              "WithEquals=a=b\r\n"
              "Spaced = not the key\r\n"
              "NoNewlineAtEnd=last");
  const TNvLanguage texts("err_txt.se");
  EXPECT_EQ(texts.Text("ENvNotAlpha"), "shouted");
  EXPECT_EQ(texts.Text("envnotalpha"), "shouted");
  // An empty text counts as no text, so the key comes back.
  EXPECT_EQ(texts.Text("Empty"), "Empty");
  EXPECT_EQ(texts.Text("WithEquals"), "a=b");
  // The key on that line is "Spaced " with its space, so "Spaced" finds nothing.
  EXPECT_EQ(texts.Text("Spaced"), "Spaced");
  EXPECT_EQ(texts.Text("NoNewlineAtEnd"), "last");
  EXPECT_EQ(texts.Text("# comment without equals sign"), "# comment without equals sign");
}

TEST_F(Language, OfTwoLinesForAKeyTheFirstInSortedOrderWins) {
  home_.Write("err_txt.se", "key=zebra\nKEY=apple\nKey=mango\n");
  // "zebra" comes first in the file, yet "apple" wins, so file order does not decide.
  EXPECT_EQ(TNvLanguage("err_txt.se").Text("key"), "apple");
}

TEST(ShippedErrorTexts, HaveATextForEveryClass) {
  const std::filesystem::path data = DEVADO_DATA_DIR;
  ASSERT_TRUE(std::filesystem::exists(data / "err_txt.en"));
  platform::SetHomeFolder(data.string());
  // The home folder is cleared straight after construction, so the check below passes only if the
  // texts were read in the constructor.
  const TNvLanguage texts("err_txt.en");
  platform::SetHomeFolder("");
  for (const char* name :
       {"ENvError", "ENvFatalError", "ENvFormatError", "ENvNotNumerical", "ENvNotAlpha"}) {
    const std::string text = texts.Text(name);
    EXPECT_NE(text, name);
    // A text that differs from the name and is longer than ten bytes counts as a real message.
    EXPECT_GT(text.size(), 10u) << name;
  }
}

}  // namespace
}  // namespace devado
