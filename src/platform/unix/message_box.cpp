#include <cstdio>
#include <string>

#include "platform/common/backend.h"

namespace devado::platform::detail {
namespace {

// One line, whatever the text holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

// No message box here: the text goes to standard error.
void ShowSystemMessageBox(const std::string& text, const std::string& caption) {
  const std::string line = OneLine(caption.empty() ? text : caption + ": " + text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace devado::platform::detail
