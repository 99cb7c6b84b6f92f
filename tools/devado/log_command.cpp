// devado log: deciphers log files and prints one record a line.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "escapes.h"
#include "log/card_mask.h"
#include "log/log_reader.h"
#include "log_filter.h"
#include "support/printable.h"
#include "time_range_options.h"

namespace devado::tool {
namespace {

// The parsed command line of devado log, filled by CLI11 and read by RunLog and Printer.
struct LogOptions {
  std::vector<std::string> files;
  bool hex = false;
  bool follow = false;
  bool mask = false;
  bool json = false;
  std::string since;
  std::string until;
  std::vector<std::string> sources;
  std::string grep;

  LogFilter Filter() const {
    LogFilter filter;
    // A date TimeBound cannot read yields an empty bound, which LogFilter takes as no bound at
    // all.
    filter.since = since.empty() ? "" : TimeBound(since).value_or("");
    filter.until = until.empty() ? "" : TimeBound(until).value_or("");
    filter.sources = sources;
    // Unescaped here, so --grep can search for any byte written as \xNN.
    filter.grep = Unescape(grep);
    return filter;
  }
};

std::string Hex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    char pair[4];
    // pair holds a space, two digits and the terminating zero: bytes 0x0A and 0xFF give "0A FF".
    std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X",
                  static_cast<unsigned char>(c));
    text += pair;
  }
  return text;
}

// "YYYY/MM/DD hh:nn:ss" as "YYYY-MM-DDThh:nn:ss".
std::string IsoTime(const std::string& timestamp) {
  std::string time = timestamp;
  // Only a timestamp of exactly 19 characters is rewritten; any other length passes through
  // unchanged.
  if (time.size() == 19) {
    time[4] = time[7] = '-';
    time[10] = 'T';
    time[13] = time[16] = ':';
  }
  return time;
}

// One log file, read as it grows.
class LogSource {
 public:
  // offset_ counts the bytes already fed to reader_, which keeps any unfinished record between
  // calls.
  explicit LogSource(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  LogReader& Reader() { return reader_; }

  // An empty text, or why the file cannot be read.
  std::string Open() {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) return "no such file";
    // The error_code overloads report a failure as false instead of throwing.
    if (std::filesystem::is_directory(path_, error)) return "is a folder, not a log file";
    in_.open(path_, std::ios::binary);
    return in_ ? "" : "cannot be opened for reading";
  }

  // Feeds what was added since the last call; false when nothing was.
  bool ReadMore(std::vector<LogEntry>& out) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    // A size below what was already read means the file was cut or replaced; a fresh reader drops
    // any half record from the old contents.
    if (!error && size < offset_) {
      std::cerr << "devado: " << path_
                << ": the file got shorter; reading it again from the start\n";
      in_.close();
      in_.open(path_, std::ios::binary);
      offset_ = 0;
      reader_ = LogReader();
    }
    // The previous loop stopped at end of file with eof and fail set; without clear no later read
    // would return the bytes added since.
    in_.clear();
    bool got = false;
    char chunk[65536];
    // A short last chunk makes read fail, but gcount still tells how many bytes arrived, so they
    // are fed too.
    while (in_.read(chunk, sizeof chunk) || in_.gcount() > 0) {
      const auto n = static_cast<size_t>(in_.gcount());
      reader_.Feed(std::string_view(chunk, n), out);
      offset_ += n;
      got = true;
    }
    return got;
  }

 private:
  std::string path_;
  std::ifstream in_;
  uint64_t offset_ = 0;
  LogReader reader_;
};

class Printer {
 public:
  // options_ is a reference, so a Printer must not outlive the LogOptions it was given.
  explicit Printer(const LogOptions& options) : options_(options), filter_(options.Filter()) {}

  bool HadProblems() const { return problems_; }

  void Problem(const std::string& path, const std::string& what) {
    // Flushed first so an error line lands after the records printed before it when both streams
    // share a terminal.
    std::cout.flush();
    std::cerr << "devado: " << path << ": " << what << "\n";
    problems_ = true;
  }

  // With several files, each one's records come under a header line.
  void Header(const std::string& path) {
    // header_ is the last file shown, so while following a header is printed again only when the
    // output moves to another file.
    if (options_.json || options_.files.size() < 2 || path == header_) return;
    std::cout << (header_.empty() ? "" : "\n") << "==> " << path << " <==\n";
    header_ = path;
  }

  void Print(const std::string& path, const std::vector<LogEntry>& entries) {
    for (const LogEntry& e : entries) {
      switch (e.kind) {
        case LogEntry::Kind::kEnciphered:
        case LogEntry::Kind::kPlain:
          Record(path, e);
          break;
        case LogEntry::Kind::kDamaged:
          // Reported through Problem, so each damaged or unfinished record makes the exit status
          // 1.
          Problem(path, "damaged record at byte " + std::to_string(e.offset) + " (" +
                            std::to_string(e.size) + " bytes) cannot be deciphered; skipped");
          break;
        case LogEntry::Kind::kTruncated:
          Problem(path, "unfinished record at byte " + std::to_string(e.offset) + " (" +
                            std::to_string(e.size) +
                            " bytes without an end mark): the file is cut short or is not a log "
                            "file");
          break;
      }
    }
  }

 private:
  void Record(const std::string& path, const LogEntry& e) {
    std::string masked;
    std::string_view data = e.data;
    // Masked before filtering, so --grep sees the masked data and cannot match a full card number
    // under --mask; masked holds the bytes data points into.
    if (options_.mask) data = masked = MaskedCardNumbers(e.data);
    if (!filter_.Accepts(e, data)) return;
    const bool plain = e.kind == LogEntry::Kind::kPlain;
    if (options_.json) {
      std::cout << "{\"time\":\"" << IsoTime(e.timestamp) << "\",\"source\":" << JsonBytes(e.name)
                << ",\"data\":" << JsonBytes(data) << ",\"plain\":" << (plain ? "true" : "false")
                << ",\"file\":" << JsonBytes(path) << "}\n";
      return;
    }
    Header(path);
    std::cout << e.timestamp << "  " << PrintableBytes(e.name) << "  " << (plain ? "[plain] " : "")
              << (options_.hex ? Hex(data) : PrintableBytes(data)) << "\n";
  }

  const LogOptions& options_;
  const LogFilter filter_;
  std::string header_;
  bool problems_ = false;
};

int RunLog(const LogOptions& options) {
  const LogFilter filter = options.Filter();
  // Both bounds are checked against each other here, before any file is opened.
  if (!filter.since.empty() && !filter.until.empty() && !BoundsMeet(filter.since, filter.until)) {
    throw UsageError("--since " + options.since + " is after --until " + options.until +
                     ": no record could be printed");
  }
  Printer printer(options);
  std::vector<std::unique_ptr<LogSource>> sources;
  for (const std::string& path : options.files) {
    auto source = std::make_unique<LogSource>(path);
    const std::string error = source->Open();
    if (!error.empty()) {
      printer.Problem(path, error);
      continue;
    }
    printer.Header(path);
    std::vector<LogEntry> entries;
    source->ReadMore(entries);
    // Finish is called only when the file will not be read again; a followed file keeps its
    // unfinished tail in the reader for later reads.
    if (!options.follow) source->Reader().Finish(entries);
    printer.Print(path, entries);
    // Only files that opened are kept for following.
    if (options.follow) sources.push_back(std::move(source));
  }
  std::cout.flush();
  // Without --follow, or when no file opened, the run ends here: 1 if any problem was reported,
  // else 0.
  if (!options.follow || sources.empty()) return printer.HadProblems() ? 1 : 0;

  for (;;) {
    bool grown = false;
    for (auto& source : sources) {
      std::vector<LogEntry> entries;
      // ReadMore stands before the ||, so every source is read each round even after one has
      // grown.
      grown = source->ReadMore(entries) || grown;
      printer.Print(source->Path(), entries);
    }
    // Settle is used only after a round in which no file grew at all.
    if (!grown) {
      // Nothing new: a plain record at the end of a file is complete.
      for (auto& source : sources) {
        std::vector<LogEntry> entries;
        source->Reader().Settle(entries);
        printer.Print(source->Path(), entries);
      }
    }
    std::cout.flush();
    // Polls every 200 ms; the loop never returns and ends only when the process is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

void AddLogCommand(CLI::App& app, Run& run) {
  // Shared with the callbacks so the options outlive this function; the callback only stores run,
  // which is executed after parsing.
  auto options = std::make_shared<LogOptions>();
  CLI::App* log = app.add_subcommand(
      "log", "Decipher log files (VekLogs/YYYYMMDD.log) and print one record a line");
  log->footer(
      "Each line: timestamp, source name, the logged bytes (bytes other than printable ASCII "
      "as \\xNN, \\t, \\r, \\n; records stored in plain marked [plain]). DATE is local: "
      "YYYY-MM-DD, YYYY-MM-DD hh:mm or YYYY-MM-DD hh:mm:ss; a bound counts to its precision, so "
      "--until 2026-12-07 takes in that whole day.");
  log->add_option("FILE", options->files, "Log files to read")->required();
  log->add_flag("--hex", options->hex, "Print the logged bytes in hexadecimal");
  log->add_flag("-f,--follow", options->follow,
                "Keep reading the files as they grow, as tail -f does (stop with Ctrl-C)");
  AddTimeRangeOptions(*log, options->since, options->until);
  log->add_option("--source", options->sources,
                  "Only records of this source name (DEVADO, VEKSRV or a host's); repeatable")
      ->allow_extra_args(false);
  log->add_option("--grep", options->grep,
                  "Only records whose data hold TEXT (\\xNN for any byte, \\\\ for a backslash)");
  log->add_flag("--mask", options->mask,
                "Mask card numbers (13-19 digits that pass the Luhn check) in the data");
  log->add_flag("--json", options->json, "One JSON object a line: time, source, data, plain, file")
      ->excludes("--hex");
  log->callback([options, &run] { run = [options] { return RunLog(*options); }; });
}

}  // namespace devado::tool
