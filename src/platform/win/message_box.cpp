/*
 * Shows a text and caption in a system message box with a single OK button.
 */
#include <string>

#include "platform/common/backend.h"
#include "platform/win/system.h"

namespace devado::platform::detail {

void ShowSystemMessageBox(const std::string& text, const std::string& caption) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

}  // namespace devado::platform::detail
