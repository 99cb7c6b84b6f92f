#include "log/log.h"

#include <algorithm>
#include <mutex>

#include "log/log_writer.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace devado {
namespace {

std::mutex folder_lock;
std::string log_folder;  // guarded by folder_lock

}  // namespace

bool PrepareLogFolder(int* system_error) {
  const std::string folder = platform::HostExecutableFolder() + "VekLogs";
  const int error = platform::MakeFolder(folder);
  if (system_error != nullptr) *system_error = error;
  if (error != 0) return false;
  std::lock_guard<std::mutex> guard(folder_lock);
  log_folder = folder + "/";
  return true;
}

std::string LogFolder() {
  std::lock_guard<std::mutex> guard(folder_lock);
  return log_folder;
}

void LogText(std::string_view text) {
  // A longer text is cut rather than left to the 16-bit length's wrap.
  const size_t n = std::min<size_t>(text.size(), UINT16_MAX);
  WriteToLog("DEVADO", text.data(), static_cast<int32_t>(n));
}

int32_t WriteToLog(const char* name, const void* data, int32_t length) {
  if (name == nullptr || (data == nullptr && length != 0)) return 1;
  std::string folder = LogFolder();
  // A write before start-up prepared the folder prepares it itself.
  if (folder.empty()) {
    if (!PrepareLogFolder()) return 1;
    folder = LogFolder();
  }
  return WriteLogRecord(folder, platform::LocalNow(), name, data,
                        static_cast<uint16_t>(length & 0xFFFF), kLogFileWaitMs);
}

}  // namespace devado
