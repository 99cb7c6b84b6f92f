// A fixture for tests of the error messages: the home folder points at an
// empty folder of its own, and the error texts are read afresh, so that a
// class name is its own message unless a test writes a text file.
#pragma once

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/nv_error.h"
#include "testing/temp_folder.h"

namespace devado::test_support {

class ErrorTextHome : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHomeFolder(home_.Folder());
    ForgetErrorTexts();
  }
  void TearDown() override {
    platform::SetHomeFolder("");
    ForgetErrorTexts();
  }
  TempFolder home_;
};

}  // namespace devado::test_support
