// The test aid that writes message boxes to a file instead of showing them.
#include "library/message_box_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"
#include "testing/environment.h"
#include "testing/temp_folder.h"

namespace devado::test_support {
namespace {

// TearDown removes any hook and clears the setting, so later tests in the program show boxes as
// before.
class MessageBoxLog : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    SetEnvironment("DEVADO_MESSAGE_BOX_LOG", "");
  }
  TempFolder folder_;
};

// Each box becomes one line, the caption, then "|", then the text; an empty caption leaves the
// line starting with "|".
TEST_F(MessageBoxLog, EachBoxIsOneLineOfTheFile) {
  SetEnvironment("DEVADO_MESSAGE_BOX_LOG", folder_.File("boxes.txt").c_str());
  InstallMessageBoxLog();
  platform::ShowMessageBox("Some bad pointers", "");
  platform::ShowMessageBox("InitQuorvalentClient hasn't been called successfully.",
                           "QuorvalentClient");
  EXPECT_EQ(folder_.Read("boxes.txt"),
            "|Some bad pointers\n"
            "QuorvalentClient|InitQuorvalentClient hasn't been called successfully.\n");
}

// With the setting empty, installing leaves the hook that was set earlier in place.
TEST_F(MessageBoxLog, WithoutTheSettingBoxesGoWhereTheyWent) {
  std::string seen;
  platform::SetMessageBoxHook(
      [&](const std::string& text, const std::string& caption) { seen = caption + "/" + text; });
  SetEnvironment("DEVADO_MESSAGE_BOX_LOG", "");
  InstallMessageBoxLog();
  platform::ShowMessageBox("text", "caption");
  EXPECT_EQ(seen, "caption/text");
}

}  // namespace
}  // namespace devado::test_support
