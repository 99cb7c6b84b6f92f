/*
 * When DEVADO_MESSAGE_BOX_LOG is set and not empty, installs a hook that opens that file for
 * appending on each message box, writes one line and closes it; a file that cannot be opened loses
 * that message.
 */
#include "library/message_box_log.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/module.h"

namespace devado {

void InstallMessageBoxLog() {
  const std::optional<std::string> file = platform::GetEnv("DEVADO_MESSAGE_BOX_LOG");
  if (!file || file->empty()) return;
  platform::SetMessageBoxHook([path = *file](const std::string& text, const std::string& caption) {
    std::FILE* out = std::fopen(path.c_str(), "ab");
    if (out == nullptr) return;
    const std::string line = caption + "|" + text + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  });
}

}  // namespace devado
