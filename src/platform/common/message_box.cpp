/*
 * Shows a message through a hook the program installs or, when there is none, through the system's
 * message box.
 */
#include <mutex>
#include <string>
#include <utility>

#include "platform/common/backend.h"
#include "platform/module.h"

namespace devado::platform {
namespace {

std::mutex hook_lock;
std::function<void(const std::string&, const std::string&)> hook;

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption) {
  std::function<void(const std::string&, const std::string&)> current;
  {
    std::lock_guard<std::mutex> guard(hook_lock);
    // The hook is copied under the lock and called outside it, so it can run long or call
    // SetMessageBoxHook itself without holding hook_lock.
    current = hook;
  }
  if (current) {
    current(text, caption);
    return;
  }
  detail::ShowSystemMessageBox(text, caption);
}

void SetMessageBoxHook(std::function<void(const std::string& text, const std::string& caption)> h) {
  std::lock_guard<std::mutex> guard(hook_lock);
  hook = std::move(h);
}

}  // namespace devado::platform
