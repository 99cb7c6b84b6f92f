// What devado log does with a damaged log file: the reader splits arbitrary
// bytes into records, fed in arbitrary pieces, and the tool's filter looks
// at each. Checks that every byte is accounted for exactly once, that the
// pieces make no difference, and that whole records among the bytes come
// back as they were written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "devado/log_filter.h"
#include "log/card_mask.h"
#include "log/log_reader.h"
#include "log/log_record.h"

namespace {

using devado::LogEntry;
using devado::LogReader;

// A broken rule: says which, for the report of the finding.
void Fail(int line) {
  std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
  std::abort();
}
#define CHECK(ok) ((ok) ? static_cast<void>(0) : Fail(__LINE__))

bool Same(const LogEntry& a, const LogEntry& b) {
  return a.kind == b.kind && a.offset == b.offset && a.size == b.size &&
         a.timestamp == b.timestamp && a.name == b.name && a.data == b.data;
}

std::vector<LogEntry> ReadAll(std::string_view file) {
  std::vector<LogEntry> out;
  LogReader reader;
  reader.Feed(file, out);
  reader.Finish(out);
  return out;
}

// Fed in pieces whose sizes come from the input, as devado log --follow
// reads a growing file.
std::vector<LogEntry> ReadInPieces(std::string_view file, std::string_view sizes) {
  std::vector<LogEntry> out;
  LogReader reader;
  size_t at = 0;
  for (size_t i = 0; at < file.size(); ++i) {
    const size_t n = i < sizes.size() ? static_cast<uint8_t>(sizes[i]) + 1 : file.size() - at;
    reader.Feed(file.substr(at, n), out);
    at += std::min(n, file.size() - at);
  }
  reader.Finish(out);
  return out;
}

void CheckCoverage(const std::vector<LogEntry>& entries, size_t total) {
  uint64_t next = 0;
  for (const LogEntry& e : entries) {
    CHECK(e.offset == next);
    CHECK(e.size > 0);
    next += e.size;
  }
  CHECK(next == total);
}

}  // namespace

// Input: one byte n, then n bytes of piece sizes, then the file's bytes.
// Every third input also gets three real records around its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t n_sizes = std::min<size_t>(static_cast<uint8_t>(input[0]), size - 1);
  const std::string_view sizes = input.substr(1, n_sizes);
  std::string file(input.substr(1 + n_sizes));

  // Records whose data hold no 0x00 or 0x01 are always enciphered, and so
  // must come back whole whatever bytes lie around them.
  const bool with_records = input[0] % 3 == 0;
  const std::string clean = "2PAN 4111111111111111 ANSWER";
  const devado::platform::LocalTime time{2026, 12, 7, 23, 59, 58};
  const std::vector<uint8_t> record =
      devado::MakeLogRecord(time, "VEKSRV", clean.data(), static_cast<uint16_t>(clean.size()));
  const std::string stored(record.begin(), record.end());
  if (with_records) file = stored + file + stored + stored;

  const std::vector<LogEntry> whole = ReadAll(file);
  CheckCoverage(whole, file.size());
  const std::vector<LogEntry> pieces = ReadInPieces(file, sizes);
  CHECK(pieces.size() == whole.size());
  for (size_t i = 0; i < whole.size() && i < pieces.size(); ++i) CHECK(Same(whole[i], pieces[i]));

  if (with_records) {
    const LogEntry& first = whole.front();
    CHECK(first.kind == LogEntry::Kind::kEnciphered && first.data == clean &&
          first.name == "VEKSRV" && first.timestamp == "2026/12/07 23:59:58");
    const LogEntry& last = whole.back();
    CHECK(last.kind == LogEntry::Kind::kEnciphered && last.data == clean);
  }

  // What the tool does with each record it prints.
  devado::tool::LogFilter filter;
  filter.since = devado::tool::TimeBound(input.substr(0, 10)).value_or("");
  filter.sources = {"VEKSRV", std::string(input.substr(0, 6))};
  filter.grep = std::string(input.substr(0, 2));
  for (const LogEntry& e : whole) {
    std::string shown = e.data;
    devado::MaskCardNumbers(shown.data(), shown.size());
    CHECK(shown.size() == e.data.size());
    filter.Accepts(e, shown);
  }
  return 0;
}
