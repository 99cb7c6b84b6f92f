#include "log/log_writer.h"

#include <mutex>
#include <utility>
#include <vector>

#include "log/log.h"
#include "log/log_record.h"
#include "log/log_trouble.h"
#include "log/purge.h"
#include "platform/files.h"

namespace devado {
namespace {

// Held from the look for the day's file to the end of the append, so that
// no writer of this process finds the file taken by another.
std::mutex write_lock;

// The day's file stays open between appends (guarded by write_lock); each
// append takes it for exclusive use, so that other processes still share
// the folder. A new date, or a file moved, removed or replaced meanwhile,
// opens the file the path names now. Never destroyed, so that a record
// logged while the process ends still finds it; shutdown closes the file.
struct DayFile {
  platform::AppendFile file;
  std::string path;
};
union UndestroyedDayFile {
  UndestroyedDayFile() : value() {}
  // Left empty on purpose: "= default" would destroy nothing either, but is
  // deleted for a union whose member has a destructor.
  ~UndestroyedDayFile() {}  // NOLINT(modernize-use-equals-default)
  DayFile value;
};
UndestroyedDayFile undestroyed_day_file;
DayFile& day_file = undestroyed_day_file.value;

using PendingRecords = TLogBatch::Records;

// A plain pointer: the records live in the thread's outermost batch.
thread_local PendingRecords* t_pending = nullptr;

int32_t Lost(const std::string& path, const platform::AppendFile& file, size_t records) {
  NoteLogFailure(path, file.Error(), records);
  return kLogNotWritten;
}

// After records reached the file: when earlier ones were lost, a record
// that says so follows them.
void Written(platform::AppendFile& file, const platform::LocalTime& time) {
  const std::string note = TakeLostRecordsNote();
  if (note.empty()) return;
  const std::vector<uint8_t> record =
      MakeLogRecord(time, "DEVADO", note.data(), static_cast<uint16_t>(note.size()));
  file.Append(record.data(), record.size());
}

// Takes the file at `path` for exclusive use: the one kept open when it is
// still there, else the file the path names now, made after the purge of
// old ones when missing. Needs write_lock.
bool TakeDayFile(const std::string& folder, const std::string& path,
                 const platform::LocalTime& time, uint32_t wait_ms) {
  platform::AppendFile& file = day_file.file;
  if (day_file.path == path && file.IsOpen()) {
    if (!file.Lock(wait_ms)) return false;
    // Looked at under the lock: no writer of ours moves it meanwhile.
    if (file.StillAt(path)) return true;
  }
  file.Close();
  day_file.path.clear();
  // The day's first record makes the file, after the purge of old ones.
  if (!file.Open(path, wait_ms, false)) {
    if (!file.Missing()) return false;
    PurgeOldLogs(folder, time);
    if (!file.Open(path, wait_ms)) return false;
  }
  day_file.path = path;
  return true;
}

// Appends the records (bytes, each ending at one of `ends`) to the file at
// `path`, making it after the purge when it is missing. When the records
// together do not fit (a full disk, a size limit), as many as fit are
// written one by one, as separate writes would have.
int32_t AppendRecords(const std::string& folder, const std::string& path,
                      const platform::LocalTime& time, const uint8_t* bytes, const size_t* ends,
                      size_t count, uint32_t wait_ms) {
  std::lock_guard<std::mutex> guard(write_lock);
  platform::AppendFile& file = day_file.file;
  if (!TakeDayFile(folder, path, time, wait_ms)) return Lost(path, file, count);
  // Other processes get their turn; the file stays open for the next time.
  struct Release {
    platform::AppendFile& file;
    ~Release() { file.Unlock(); }
  } release{file};
  if (file.Append(bytes, ends[count - 1])) {
    Written(file, time);
    return kLogWritten;
  }
  if (count == 1) return Lost(path, file, 1);
  int32_t result = kLogWritten;
  size_t start = 0;
  size_t lost = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!file.Append(bytes + start, ends[i] - start)) {
      result = kLogNotWritten;
      ++lost;
    }
    start = ends[i];
  }
  if (lost > 0) NoteLogFailure(path, file.Error(), lost);
  return result;
}

void Flush(PendingRecords& p) {
  if (p.ends.empty()) return;
  AppendRecords(p.folder, p.path, p.time, p.bytes.data(), p.ends.data(), p.ends.size(), p.wait_ms);
  p.bytes.clear();
  p.ends.clear();
}

}  // namespace

int32_t WriteLogRecord(const std::string& folder, const platform::LocalTime& time, const char* name,
                       const void* data, uint16_t n, uint32_t wait_ms) {
  const std::vector<uint8_t> record = MakeLogRecord(time, name, data, n);
  // The record and its file take their date from the same reading of the
  // clock, so a record never lands in the file of the next day.
  std::string path = folder + LogFileName(time);
  if (t_pending == nullptr) {
    const size_t end = record.size();
    return AppendRecords(folder, path, time, record.data(), &end, 1, wait_ms);
  }
  PendingRecords& p = *t_pending;
  if (!p.ends.empty() && (p.path != path || p.folder != folder)) Flush(p);
  if (p.ends.empty()) {
    p.folder = folder;
    p.path = std::move(path);
    p.time = time;
    p.wait_ms = wait_ms;
  }
  p.bytes.insert(p.bytes.end(), record.begin(), record.end());
  p.ends.push_back(p.bytes.size());
  return kLogWritten;
}

void CloseLogFile() noexcept {
  std::lock_guard<std::mutex> guard(write_lock);
  day_file.file.Close();
  // Its memory too: an unloaded library leaves nothing behind.
  std::string().swap(day_file.path);
}

TLogBatch::TLogBatch() noexcept : outermost_(t_pending == nullptr) {
  if (outermost_) t_pending = &records_;
}

TLogBatch::~TLogBatch() {
  if (!outermost_) return;
  FlushLogBatch();
  t_pending = nullptr;
}

void FlushLogBatch() noexcept {
  if (t_pending == nullptr) return;
  try {
    Flush(*t_pending);
  } catch (...) {
    // Out of memory while writing: the records are lost, the caller goes on.
    t_pending->bytes.clear();
    t_pending->ends.clear();
  }
}

}  // namespace devado
