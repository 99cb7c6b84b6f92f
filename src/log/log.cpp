#include "log/log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "log/card_mask.h"
#include "log/log_writer.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace devado {
namespace {

std::mutex folder_lock;
std::string log_folder;  // guarded by folder_lock
std::atomic<bool> mask_card_numbers{false};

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

void SetCardNumberMasking(bool on) { mask_card_numbers.store(on, std::memory_order_relaxed); }

bool CardNumberMasking() { return mask_card_numbers.load(std::memory_order_relaxed); }

std::string LogFolder() {
  std::lock_guard<std::mutex> guard(folder_lock);
  return log_folder;
}

void LogText(std::string_view text) noexcept {
  // A longer text is cut rather than left to the 16-bit length's wrap.
  const size_t n = std::min<size_t>(text.size(), UINT16_MAX);
  WriteToLog("DEVADO", text.data(), static_cast<int32_t>(n));
}

namespace {

int32_t WriteChecked(const char* name, const void* data, int32_t length) {
  if (name == nullptr || (data == nullptr && length != 0)) return kLogNotWritten;
  if (length < 0) {
    // A negative count is no length at all; its low 16 bits would read far
    // beyond the caller's buffer.
    LogText("WriteToLog refused: negative length " + std::to_string(length));
    return kLogNotWritten;
  }
  std::string folder = LogFolder();
  // A write before start-up prepared the folder prepares it itself.
  if (folder.empty()) {
    if (!PrepareLogFolder()) return kLogNotWritten;
    folder = LogFolder();
  }
  const auto n = static_cast<uint16_t>(length & 0xFFFF);
  // Every record the library, its sessions and the host log comes through
  // here, so this is the one place where card numbers are masked. The
  // caller's bytes stay untouched.
  if (CardNumberMasking() && n >= kCardMinDigits) {
    std::string masked(static_cast<const char*>(data), n);
    MaskCardNumbers(masked.data(), masked.size());
    return WriteLogRecord(folder, platform::LocalNow(), name, masked.data(), n, kLogFileWaitMs);
  }
  return WriteLogRecord(folder, platform::LocalNow(), name, data, n, kLogFileWaitMs);
}

}  // namespace

int32_t WriteToLog(const char* name, const void* data, int32_t length) noexcept {
  try {
    return WriteChecked(name, data, length);
  } catch (...) {
    // Out of memory, most likely: the record is lost, the caller goes on.
    return kLogNotWritten;
  }
}

}  // namespace devado
