#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/module.h"

namespace devado::platform {
namespace {

std::mutex hook_lock;
std::function<void(const std::string&, const std::string&)> hook;

// One line, whatever the text holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption) {
  std::function<void(const std::string&, const std::string&)> current;
  {
    std::lock_guard<std::mutex> guard(hook_lock);
    current = hook;
  }
  if (current) {
    current(text, caption);
    return;
  }
  const std::string line = OneLine(caption.empty() ? text : caption + ": " + text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetMessageBoxHook(std::function<void(const std::string& text, const std::string& caption)> h) {
  std::lock_guard<std::mutex> guard(hook_lock);
  hook = std::move(h);
}

}  // namespace devado::platform
