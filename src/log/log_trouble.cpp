/*
 * Keeps one process-wide record of a spell of failed log writes, shared by all threads under
 * Spell::lock. NoteLogFailure opens the spell, counts lost records and reports it unless a
 * TLogTroubleQuiet lives on the thread. TakeLostRecordsNote closes the spell after a successful
 * write and yields the note for the writer. Atomic flags mirror the state so that healthy writes
 * and the event-log check skip the lock. ReportLogTrouble tells the operator at once and keeps the
 * text for TakeLogTroubleForEventLog.
 */
#include "log/log_trouble.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/file_errors.h"
#include "platform/module.h"

namespace devado {
namespace {

// The spell of failures under way, if any.
struct Spell {
  std::mutex lock;
  bool failing = false;  // guarded by lock, as the rest
  bool unreported = false;
  size_t lost = 0;
  TLogTrouble trouble;
  std::string event_log_text;
};
Spell spell;

// Quick looks without the lock, for the writes that find nothing wrong.
std::atomic<bool> failing{false};
std::atomic<bool> event_log_waiting{false};

// The number of TLogTroubleQuiet objects alive on this thread; any above zero leaves reporting to
// the surrounding code.
thread_local int t_quiet = 0;

}  // namespace

std::string TLogTrouble::Describe() const {
  return "DevAdo32: cannot write the log file " + path + " (" + platform::DescribeFileError(error) +
         "); log records are lost until it can be written";
}

bool TLogTrouble::Lasting() const {
  switch (error) {
    case platform::kAccessDenied:
    case platform::kWriteProtect:
    case platform::kPathNotFound:
    case platform::kFileNotFound:
    case platform::kNotADirectory:
    case platform::kCantResolveFilename:
      return true;
    default:
      return false;
  }
}

void NoteLogFailure(const std::string& path, int error, size_t records) {
  Spell& s = spell;
  std::optional<TLogTrouble> report;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.lost += records;
    // Only a spell's first failure records its error and path and is reported; later ones only add
    // to the lost count.
    if (s.failing) return;
    s.failing = true;
    failing.store(true, std::memory_order_release);
    s.trouble = {error, path};
    if (t_quiet > 0) {
      s.unreported = true;
    } else {
      report = s.trouble;
    }
  }
  // Reported after the guard is released, since ReportLogTrouble locks the same non-recursive
  // mutex.
  if (report) ReportLogTrouble(*report);
}

std::string TakeLostRecordsNote() {
  if (!failing.load(std::memory_order_acquire)) return {};
  Spell& s = spell;
  std::lock_guard<std::mutex> guard(s.lock);
  // Checked again under the lock: another thread may have closed the spell after the atomic look.
  if (!s.failing) return {};
  std::string note = "Log records lost: " + std::to_string(s.lost) + " could not be written to " +
                     s.trouble.path + " (" + platform::DescribeFileError(s.trouble.error) + ")";
  s.failing = false;
  s.unreported = false;
  s.lost = 0;
  failing.store(false, std::memory_order_release);
  return note;
}

TLogTroubleQuiet::TLogTroubleQuiet() { ++t_quiet; }
TLogTroubleQuiet::~TLogTroubleQuiet() { --t_quiet; }

std::optional<TLogTrouble> TakeUnreportedLogTrouble() {
  if (!failing.load(std::memory_order_acquire)) return std::nullopt;
  Spell& s = spell;
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.failing || !s.unreported) return std::nullopt;
  s.unreported = false;
  return s.trouble;
}

void ReportLogTrouble(const TLogTrouble& trouble) {
  const std::string text = trouble.Describe();
  platform::ReportToOperator(text, platform::OperatorReport::kNow);
  Spell& s = spell;
  std::lock_guard<std::mutex> guard(s.lock);
  s.event_log_text = text;
  event_log_waiting.store(true, std::memory_order_release);
}

bool TakeLogTroubleForEventLog(std::string& text) {
  if (!event_log_waiting.load(std::memory_order_acquire)) return false;
  Spell& s = spell;
  std::lock_guard<std::mutex> guard(s.lock);
  // The exchange under the lock lets exactly one caller take the stored text.
  if (!event_log_waiting.exchange(false, std::memory_order_acq_rel)) return false;
  text = std::move(s.event_log_text);
  return true;
}

}  // namespace devado
