// Reading a whole log file back into its entries.
#pragma once

#include <string>
#include <vector>

#include "log/log_reader.h"
#include "testing/temp_folder.h"

namespace devado::test_support {

// Feeds all the bytes at once and then calls Finish, so a plain last record and an unfinished tail
// are both reported.
inline std::vector<LogEntry> ReadLogEntries(const std::string& bytes) {
  std::vector<LogEntry> entries;
  LogReader reader;
  reader.Feed(bytes, entries);
  reader.Finish(entries);
  return entries;
}

// Reads the whole file in binary. A file that cannot be opened reads as empty and so gives no
// entries.
inline std::vector<LogEntry> ReadLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ReadLogEntries(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace devado::test_support
