#include "log/log_reader.h"

#include "log/log_record.h"
#include "protect/cipher.h"

namespace devado {
namespace {

constexpr char kEnd = static_cast<char>(kLogEndMark);
// The shortest stored line before its end mark: an empty record's.
constexpr size_t kMinStored = kLogLineHeader + 1;

void SplitLine(std::string_view line, LogEntry& entry) {
  entry.timestamp = std::string(line.substr(0, 19));
  entry.name = std::string(line.substr(20, kLogNameSize));
  entry.data = std::string(line.substr(kLogLineHeader));
}

// Deciphers the bytes before an end mark into `entry` when they are an
// enciphered record.
bool Decipher(std::string_view stored, LogEntry& entry) {
  if (stored.size() < kMinStored || stored.size() > UINT16_MAX) return false;
  std::string line(stored);
  if (!DecryptData(line.data(), line.data(), static_cast<uint16_t>(line.size()), kLogCipherLow,
                   kLogCipherHigh, kLogCipherPasses)) {
    return false;
  }
  line.pop_back();
  if (!HasLogLineHeader(line)) return false;
  SplitLine(line, entry);
  return true;
}

}  // namespace

void LogReader::Feed(std::string_view bytes, std::vector<LogEntry>& out) {
  buffer_.append(bytes);
  TakeAll(Input::kMore, out);
}

void LogReader::Settle(std::vector<LogEntry>& out) { TakeAll(Input::kSettled, out); }

void LogReader::Finish(std::vector<LogEntry>& out) { TakeAll(Input::kEnded, out); }

void LogReader::TakeAll(Input input, std::vector<LogEntry>& out) {
  while (TakeOne(input, out)) {
  }
  buffer_.erase(0, start_);
  start_ = 0;
}

void LogReader::Consume(size_t n) {
  start_ += n;
  offset_ += n;
}

bool LogReader::TakeOne(Input input, std::vector<LogEntry>& out) {
  const std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.empty()) return false;
  LogEntry entry;
  entry.offset = offset_;

  size_t end = rest.find(kEnd);
  if (end == std::string_view::npos) {
    if (input != Input::kEnded) return false;
    entry.kind = LogEntry::Kind::kTruncated;
    entry.size = rest.size();
    out.push_back(std::move(entry));
    Consume(rest.size());
    return true;
  }

  if (Decipher(rest.substr(0, end), entry)) {
    entry.kind = LogEntry::Kind::kEnciphered;
  } else if (input == Input::kMore && rest.size() < kLogLineHeader) {
    // Too short yet to tell a plain record's header (whose name may hold
    // an end mark) from damaged bytes: the next bytes decide, as they would
    // had they come in the same read.
    return false;
  } else if (HasLogLineHeader(rest)) {
    // A plain record ends at the first end mark after which another record
    // starts, or at the end of the bytes.
    for (;;) {
      const std::string_view after = rest.substr(end + 1);
      if (end >= kMinStored) {
        if (after.empty() && input != Input::kMore) break;
        // Whether a header follows can be told only from all its bytes.
        if (input == Input::kMore && after.size() < kLogLineHeader) return false;
        if (HasLogLineHeader(after)) break;
      }
      const size_t next = after.find(kEnd);
      if (next == std::string_view::npos) {
        if (input != Input::kEnded) return false;
        break;
      }
      LogEntry following;
      if (end >= kMinStored && Decipher(after.substr(0, next), following)) break;
      end += next + 1;
    }
    if (end >= kMinStored) {
      entry.kind = LogEntry::Kind::kPlain;
      SplitLine(rest.substr(0, end - 1), entry);
    }
  }
  entry.size = end + 1;
  out.push_back(std::move(entry));
  Consume(end + 1);
  return true;
}

}  // namespace devado
