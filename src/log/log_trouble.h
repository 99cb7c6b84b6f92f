// Log writes that fail. The records are lost, but never silently: when a
// spell of failures begins the operator is told (standard error on Linux;
// the debugger output and, from the next export call, the event log on
// Windows), and once the log can be written again its first record is
// followed by one that says how many were lost and why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace devado {

struct TLogTrouble {
  int error = 0;     // of platform/file_errors.h
  std::string path;  // the day's file
  // What the operator is told.
  std::string Describe() const;
  // A failure that does not pass by itself: no right to write, a symbolic
  // link in the file's place, no folder. A full disk or a file held by
  // another process may pass.
  bool Lasting() const;
};

// The writer's side, under its lock: `records` could not be written to
// `path`; and, after a write that succeeded, the words of a record about the
// records lost before it (empty when none were).
void NoteLogFailure(const std::string& path, int error, size_t records);
std::string TakeLostRecordsNote();

// While one lives on a thread, a spell of failures that begins there is not
// reported by the log: the code around it reports it (start-up, which
// refuses every send when the log cannot be written at all).
class TLogTroubleQuiet {
 public:
  TLogTroubleQuiet();
  ~TLogTroubleQuiet();
  TLogTroubleQuiet(const TLogTroubleQuiet&) = delete;
  TLogTroubleQuiet& operator=(const TLogTroubleQuiet&) = delete;
};

// The spell of failures that began under a TLogTroubleQuiet and was not
// reported yet; taking it marks it reported.
std::optional<TLogTrouble> TakeUnreportedLogTrouble();

// Reports a spell as the log does: at once, and to the event log later.
void ReportLogTrouble(const TLogTrouble& trouble);

// The report of a spell that still waits for the event log, once; false
// when none waits. Cheap when none does.
bool TakeLogTroubleForEventLog(std::string& text);

}  // namespace devado
