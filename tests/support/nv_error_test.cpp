/*
 * Tests RaiseNvError, which throws the named error class with a message built from the error-text
 * file. Without texts, the message is the class name followed by the code. The texts are read at
 * the first raise and kept until ForgetErrorTexts. A name outside the class tree raises ENvError.
 */
#include "support/nv_error.h"

#include <gtest/gtest.h>

#include "support/error_text_home.h"
#include "support/fields.h"

namespace devado {
namespace {

class RaiseNvErrorTest : public test_support::ErrorTextHome {
 protected:
  template <class E>
  std::string MessageOf(int32_t code) {
    try {
      // If nothing is thrown, control falls off the end of this non-void function, so every use
      // here relies on a throw.
      RaiseNvError<E>(code);
    } catch (const E& e) {
      return e.Message();
    }
  }
};

TEST_F(RaiseNvErrorTest, WithoutTextsTheMessageIsTheClassNameAndCode) {
  // Code 0 adds nothing, and other codes are padded to two digits with their sign kept: 7 gives
  // "07" and -5 gives "-05".
  EXPECT_EQ(MessageOf<ENvNotAlpha>(0), "ENvNotAlpha");
  EXPECT_EQ(MessageOf<ENvNotAlpha>(7), "ENvNotAlpha 07");
  EXPECT_EQ(MessageOf<ENvNotNumerical>(123), "ENvNotNumerical 123");
  EXPECT_EQ(MessageOf<ENvFatalError>(-5), "ENvFatalError -05");
}

TEST_F(RaiseNvErrorTest, TakesTheTextFromTheFileReadAtTheFirstRaise) {
  home_.Write("err_txt.se", "ENVNOTALPHA=Tecknet \xE4r inte utskrivbart\n");
  try {
    CheckPrintable(9);
    FAIL() << "no error";
  } catch (const ENvNotAlpha& e) {
    EXPECT_EQ(e.Message(), "Tecknet \xE4r inte utskrivbart");
    // what() carries the same text, and the 0xE4 byte passes through unchanged.
    EXPECT_STREQ(e.what(), "Tecknet \xE4r inte utskrivbart");
  }
  // The texts are kept: a later change of the file has no effect.
  home_.Write("err_txt.se", "ENvNotAlpha=changed\n");
  EXPECT_EQ(MessageOf<ENvNotAlpha>(2), "Tecknet \xE4r inte utskrivbart 02");
  ForgetErrorTexts();
  // Only after ForgetErrorTexts is the file read again, and the code is then appended to the
  // file's text.
  EXPECT_EQ(MessageOf<ENvNotAlpha>(2), "changed 02");
}

TEST_F(RaiseNvErrorTest, AClassOutsideTheTreeRaisesENvErrorWithItsName) {
  try {
    RaiseNvError("EAVeryLongExceptionClassNameFromElsewhere", 3);
    FAIL() << "no error";
  } catch (const ENvFatalError&) {
    FAIL() << "raised a descendant";
  } catch (const ENvError& e) {
    // The name is cut to its first 32 characters, here ending at "From".
    EXPECT_EQ(e.Message(), "EAVeryLongExceptionClassNameFrom 03");
  }
}

// The nv_error and fields namespaces each have an ENvFormatError, and they sit in different places
// in the tree.
TEST_F(RaiseNvErrorTest, HandlersFollowTheClassTree) {
  EXPECT_THROW(RaiseNvError<ENvNotNumerical>(0), nv_error::ENvFormatError);
  EXPECT_THROW(RaiseNvError<ENvNotAlpha>(0), ENvFatalError);
  EXPECT_THROW(RaiseNvError<fields::ENvFormatError>(0), ENvError);
  // The inner handler does not catch fields::ENvFormatError, so that class derives from ENvError
  // but not from ENvFatalError.
  EXPECT_THROW(
      try { RaiseNvError<fields::ENvFormatError>(0); } catch (const ENvFatalError&){},
      fields::ENvFormatError);
}

}  // namespace
}  // namespace devado
