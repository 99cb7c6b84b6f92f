#include "library/message_box_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/module.h"

namespace devado {

void InstallMessageBoxLog() {
  const char* file = std::getenv("DEVADO_MESSAGE_BOX_LOG");
  if (file == nullptr || *file == 0) return;
  platform::SetMessageBoxHook(
      [path = std::string(file)](const std::string& text, const std::string& caption) {
        std::FILE* out = std::fopen(path.c_str(), "ab");
        if (out == nullptr) return;
        const std::string line = caption + "|" + text + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
      });
}

}  // namespace devado
