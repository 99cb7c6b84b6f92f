/*
 * Checks TCryptIniFile on a file in a temporary folder; its crypt values are stored enciphered
 * between two 'I' characters. The fixture reads and writes the raw stored text with ReadString and
 * WriteString, and the deciphered text with ReadCryptString, so each test can compare the two. The
 * expected bytes show how a value is stored: padded with spaces to five bytes, enciphered over
 * 32..254 with CryptPasses passes (which adds one byte), then wrapped in 'I'. Reading strips
 * trailing spaces.
 */
#include "protect/crypt_ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "protect/cipher.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

class CryptIniFile : public ::testing::Test {
 protected:
  // 21 passes, so the stored bytes can match the cipher test's 21-pass vector.
  CryptIniFile() : ini_(folder_.File("Devado.ini")) { ini_.CryptPasses = 21; }

  std::string Stored(const char* key) { return ini_.ReadString("Install", key, "(missing)"); }
  void Store(const char* key, const std::string& text) { ini_.WriteString("Install", key, text); }
  std::string Read(const char* key) { return ini_.ReadCryptString("Install", key, "(default)"); }

  test_support::TempFolder folder_;
  TCryptIniFile ini_;
};

TEST_F(CryptIniFile, StoresAbcAsTheKnownBytes) {
  SetCarriedIvByte(0);
  ini_.WriteCryptString("Install", "Value", "abc");
  // The six bytes between the markers are the cipher test's abc21config ciphertext: "abc" padded
  // to five bytes, range 32..254, 21 passes, carried byte 0.
  EXPECT_EQ(folder_.Read("Devado.ini"), "[Install]\nValue=I\xAF\x40\xCF\x78\xC0\xBEI\n");
  EXPECT_EQ(Read("Value"), "abc");
}

TEST_F(CryptIniFile, ValuesComeBackWithoutTheirTrailingSpaces) {
  struct Case {
    std::string written;
    std::string read;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"exactly5", "exactly5"},
      {"  lead and  middle  ", "  lead and  middle"},
      {"     ", ""},
      {"Sm\xF6rg\xE5sbord \xFE", "Sm\xF6rg\xE5sbord \xFE"},
      {std::string(252, 'x'), std::string(252, 'x')},
  };
  for (int32_t passes : {21, 2, 1}) {
    ini_.CryptPasses = passes;
    for (const Case& c : cases) {
      ini_.WriteCryptString("Install", "Value", c.written);
      const std::string stored = Stored("Value");
      // Stored size is the value padded to at least five bytes, plus the cipher's extra byte and
      // the two markers: "abc" gives 5 + 3 = 8, and 252 x's give 255.
      EXPECT_EQ(stored.size(), std::max<size_t>(c.written.size(), 5) + 3) << c.written;
      EXPECT_EQ(stored.front(), 'I');
      EXPECT_EQ(stored.back(), 'I');
      EXPECT_EQ(Read("Value"), c.read) << c.written << " with " << passes << " passes";
    }
  }
}

TEST_F(CryptIniFile, TheSameValueTwiceMayBeStoredTwoWaysAndReadsTheSame) {
  SetCarriedIvByte(0);
  ini_.WriteCryptString("Install", "A", "abc");
  ini_.WriteCryptString("Install", "B", "abc");
  EXPECT_NE(Stored("A"), Stored("B"));
  EXPECT_EQ(Read("A"), "abc");
  EXPECT_EQ(Read("B"), "abc");
}

TEST_F(CryptIniFile, WhatCannotBeDecipheredReadsAsTheDefault) {
  Store("Empty", "");
  Store("Short1", "I");
  // Three bytes between the markers are fewer than the four that decryption needs.
  Store("Short5", "IabcI");
  // 0xFF lies above 254, the top of the range used.
  Store("OutOfRange", "I\xFF\xFF\xFF\xFF\xFF\xFFI");
  EXPECT_EQ(Read("Missing"), "(default)");
  EXPECT_EQ(Read("Empty"), "(default)");
  EXPECT_EQ(Read("Short1"), "(default)");
  EXPECT_EQ(Read("Short5"), "(default)");
  EXPECT_EQ(Read("OutOfRange"), "(default)");
  // Typed in by hand: deciphered like any other text, into something else.
  Store("Typed", "hello world");
  EXPECT_NE(Read("Typed"), "(default)");
  // The result is not the text between the first and last characters, so those two characters are
  // not simply dropped as markers.
  EXPECT_NE(Read("Typed"), "ello worl");
}

TEST_F(CryptIniFile, AnUnreadableOrMalformedFileGivesTheDefaults) {
  std::filesystem::create_directory(folder_.Path() / "Devado.ini");
  EXPECT_EQ(Read("Value"), "(default)");
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "InstalledBy", -1), -1);

  const TCryptIniFile garbage(folder_.File("garbage.ini"));
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and E
  // and F would join it; the explicit length 34 keeps the embedded NUL bytes.
  folder_.Write("garbage.ini", std::string("\x7f"
                                           "ELF\0\0[Install\n=\n==I\xff\n\0InstalledBy",
                                           34));
  EXPECT_EQ(garbage.ReadCryptString("Install", "InstalledBy", "(default)"), "(default)");
  EXPECT_EQ(garbage.ReadCryptInteger("Install", "InstalledBy", -1), -1);
}

TEST_F(CryptIniFile, AValueTheCipherRefusesIsStoredInPlainAndReadsAsTheDefault) {
  ini_.WriteCryptString("Install", "Value", "tab\there");
  // The tab lies below 32, so the cipher refuses and the copy of the source is stored: no padding
  // and no extra byte, just the markers around the text.
  EXPECT_EQ(Stored("Value"), "Itab\thereI");
  EXPECT_EQ(Read("Value"), "(default)");
}

TEST_F(CryptIniFile, RefusesValuesThatWouldDamageTheFile) {
  ini_.WriteCryptString("Install", "Value", "kept");
  const std::string before = folder_.Read("Devado.ini");
  // 253 bytes is one past the 252 that fit; below, a value holding newlines is refused as well.
  EXPECT_THROW(ini_.WriteCryptString("Install", "Value", std::string(253, 'x')),
               platform::EIniFileException);
  EXPECT_THROW(ini_.WriteCryptString("Install", "Value", "line\n[Forged]\nKey=I"),
               platform::EIniFileException);
  // Refused writes leave the file byte for byte as it was.
  EXPECT_EQ(folder_.Read("Devado.ini"), before);
  EXPECT_EQ(Read("Value"), "kept");

  TCryptIniFile nowhere(folder_.File("no/such/Devado.ini"));
  try {
    nowhere.WriteCryptString("Install", "Value", "x");
    FAIL() << "no error";
  } catch (const platform::EIniFileException& e) {
    // The error message contains the file's path.
    EXPECT_NE(e.Message().find(folder_.File("no/such/Devado.ini")), std::string::npos)
        << e.Message();
  }
}

TEST_F(CryptIniFile, WithoutPassesValuesArePlainText) {
  ini_.CryptPasses = 0;
  ini_.WriteCryptString("Install", "Value", "abc");
  EXPECT_EQ(Stored("Value"), "abc");
  EXPECT_EQ(Read("Value"), "abc");
  // With zero passes a missing key reads as empty rather than the given default, while
  // ReadCryptInteger still returns its default.
  EXPECT_EQ(Read("Missing"), "");
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "Missing", -1), -1);
  ini_.WriteCryptInteger("Install", "Number", 42);
  EXPECT_EQ(Stored("Number"), "42");
}

TEST_F(CryptIniFile, IntegersGiveTheDefaultForAnythingElse) {
  ini_.WriteCryptInteger("Install", "InstalledBy", 42);
  ini_.WriteCryptInteger("Install", "Negative", -7);
  ini_.WriteCryptString("Install", "Text", "one");
  ini_.WriteCryptString("Install", "Hex", "$1F");
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "InstalledBy", -1), 42);
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "Negative", -1), -7);
  // A leading $ marks hexadecimal, so $1F reads as 31.
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "Hex", -1), 31);
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "Text", -1), -1);
  EXPECT_EQ(ini_.ReadCryptInteger("Install", "Missing", -1), -1);
  EXPECT_EQ(ini_.ReadCryptInteger("Other", "InstalledBy", 5), 5);
}

TEST_F(CryptIniFile, ANewObjectHasTwoPasses) {
  const TCryptIniFile fresh(folder_.File("x.ini"));
  EXPECT_EQ(fresh.CryptPasses, 2);
  EXPECT_EQ(fresh.FileName(), folder_.File("x.ini"));
}

}  // namespace
}  // namespace devado
