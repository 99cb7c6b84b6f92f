// Reading log files back: splits the stored bytes into records at their end
// marks and deciphers them. Records stored in plain are recognised by their
// line header; as their data may hold 0x01 bytes, a plain record runs on to
// the end mark that precedes another record or ends the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devado {

struct LogEntry {
  enum class Kind {
    kEnciphered,  // a record as the library writes it
    kPlain,       // a line the cipher refused, stored in plain
    kDamaged,     // bytes up to an end mark that are no record
    kTruncated,   // bytes at the end of the file without an end mark
  };
  Kind kind = Kind::kDamaged;
  uint64_t offset = 0;  // of the first stored byte in the file
  uint64_t size = 0;    // stored bytes, end mark included
  // The line's parts, for enciphered and plain records.
  std::string timestamp;
  std::string name;
  std::string data;
};

class LogReader {
 public:
  // Takes the next bytes of the file and adds the records that are complete
  // now to `out`.
  void Feed(std::string_view bytes, std::vector<LogEntry>& out);

  // The file has stopped growing for now: a plain record that ends at the
  // last end mark comes out without waiting for the record after it.
  void Settle(std::vector<LogEntry>& out);

  // At the end of the file: adds what is left, an unfinished record as
  // kTruncated.
  void Finish(std::vector<LogEntry>& out);

 private:
  enum class Input { kMore, kSettled, kEnded };

  // Takes one entry off the front; false when more bytes are needed first.
  bool TakeOne(Input input, std::vector<LogEntry>& out);
  void TakeAll(Input input, std::vector<LogEntry>& out);
  void Consume(size_t n);

  std::string buffer_;
  size_t start_ = 0;     // first byte of buffer_ not yet taken
  uint64_t offset_ = 0;  // file offset of buffer_[start_]
};

}  // namespace devado
