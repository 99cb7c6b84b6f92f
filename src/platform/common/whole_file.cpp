// Reading a whole file of bounded size, on the backend's open, read and close.
#include <string>

#include "platform/common/backend.h"

namespace devado::platform::detail {

FileRead ReadRegularFile(const std::string& path, size_t max_bytes, std::string& text,
                         int* system_error) {
  text.clear();
  OpenedFile file = OpenForWholeRead(path);
  int error = file.error;
  FileRead result = file.status;
  if (result == FileRead::kRead) {
    if (file.size > max_bytes) {
      result = FileRead::kTooLarge;
    } else {
      // One byte more than the limit tells a file that grew meanwhile.
      std::string content(max_bytes + 1, '\0');
      size_t done = 0;
      while (done < content.size()) {
        const int64_t n =
            ReadFromFile(file.handle, content.data() + done, content.size() - done, &error);
        if (n < 0) {
          result = FileRead::kFailed;
          break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
      }
      if (result == FileRead::kRead && done > max_bytes) result = FileRead::kTooLarge;
      if (result == FileRead::kRead) {
        content.resize(done);
        text = std::move(content);
      }
    }
    CloseReadFile(file.handle);
  }
  if (system_error != nullptr) *system_error = error;
  return result;
}

}  // namespace devado::platform::detail
