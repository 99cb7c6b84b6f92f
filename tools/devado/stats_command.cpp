// devado stats: what a log folder says about the transactions of a span of
// time: outcomes, servers, times from connecting to the answer, damaged
// frames, reconnections and errors; as a table, JSON or the Prometheus text
// format.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "log/log_reader.h"
#include "log_filter.h"
#include "protocol/state_codes.h"
#include "stats_sessions.h"
#include "support/printable.h"
#include "time_range_options.h"

namespace devado::tool {
namespace {

// Filled by the command line and read by RunStats; since and until stay raw texts until TimeBound
// turns them into bounds when the command runs.
struct StatsOptions {
  std::vector<std::string> paths;
  std::string since;
  std::string until;
  // --json and --prometheus exclude each other; with neither, the table is printed.
  bool json = false;
  bool prometheus = false;
};

// The outcomes in the order they are shown, with their names.
struct OutcomeName {
  std::string key;  // "1".."7", or why there is none
  const char* text;
};
// This order is used for the table, the JSON by_outcome object and the Prometheus totals. A key
// that is not listed here is still counted by Summarise, but it appears only in the JSON and
// Prometheus per-server lines.
const OutcomeName kOutcomes[] = {
    {"1", StateCodeText(DV_ANSWER_READY)},
    {"3", StateCodeText(DV_FAILED)},
    {"4", StateCodeText(DV_CONNECTION_LOST)},
    {"6", StateCodeText(DV_NO_CONNECTION)},
    {"7", StateCodeText(DV_SERVER_ERROR)},
    {"aborted", "aborted by the host"},
    {"unfinished", "still under way where the log ends"},
};

// A session with a nonzero code is keyed by that code's digits, so code 4 gives "4"; a session
// without a code is keyed by its end text, such as "aborted".
std::string KeyOf(const SessionOutcome& s) { return s.code ? std::to_string(s.code) : s.end; }

// by_server maps each server's text to a count for each outcome key.
struct Summary {
  std::map<std::string, uint64_t> by_outcome;
  std::map<std::string, std::map<std::string, uint64_t>> by_server;
  std::vector<int64_t> answer_seconds;  // sorted
  uint64_t reconnects = 0;
};

// One pass over the sessions: each is counted once in by_outcome and once under its server. Only
// answered sessions (code 1) that have an answer time add a duration, the answer time minus the
// connect time in seconds. The final sort is what Percentile needs.
Summary Summarise(const LogStats& stats) {
  Summary s;
  for (const SessionOutcome& o : stats.sessions) {
    ++s.by_outcome[KeyOf(o)];
    ++s.by_server[o.server][KeyOf(o)];
    s.reconnects += static_cast<uint64_t>(o.reconnects);
    if (o.code == 1 && o.answer_time) s.answer_seconds.push_back(*o.answer_time - o.connect_time);
  }
  std::sort(s.answer_seconds.begin(), s.answer_seconds.end());
  return s;
}

// The nearest-rank percentile of sorted values.
int64_t Percentile(const std::vector<int64_t>& sorted, double p) {
  // The rank is ceil(p·n), at least 1. With 10 values, p=0.95 gives rank 10 (the largest) and
  // p=0.5 gives rank 5 (the fifth smallest). The vector must not be empty, and every caller checks
  // this first.
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::max<size_t>(rank, 1) - 1];
}

// Gives a whole quoted JSON string, so callers put no quotes of their own around it.
std::string JsonText(const std::string& text) { return JsonBytes(text); }

// Escapes a Prometheus label value: a backslash or double quote gets a backslash in front, and a
// newline becomes the two characters \n. For example, a"b becomes a\"b.
std::string LabelText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Builds the whole report in a stream and writes it to stdout in one go at the end.
void PrintTable(const LogStats& stats, const Summary& s) {
  std::ostringstream out;
  out << "Log records: " << stats.records;
  // The time span is shown only when the log supplied a first time.
  if (!stats.first_time.empty()) out << ", " << stats.first_time << " to " << stats.last_time;
  out << "\nTransactions: " << stats.sessions.size() << "\n";
  for (const OutcomeName& o : kOutcomes) {
    const auto it = s.by_outcome.find(o.key);
    if (it != s.by_outcome.end())
      out << "  " << o.key << "  " << it->second << "  " << o.text << "\n";
  }
  out << "By server:\n";
  // Servers come in the map's sorted order; a server's total and list include only the keys found
  // in kOutcomes.
  for (const auto& [server, outcomes] : s.by_server) {
    uint64_t total = 0;
    std::string parts;
    for (const OutcomeName& o : kOutcomes) {
      const auto it = outcomes.find(o.key);
      if (it == outcomes.end()) continue;
      total += it->second;
      parts += (parts.empty() ? "" : ", ") + o.key + ": " + std::to_string(it->second);
    }
    out << "  " << PrintableBytes(server) << "  " << total << "  (" << parts << ")\n";
  }
  out << "Connect to answer, seconds (the log's clock counts whole seconds): ";
  if (s.answer_seconds.empty()) {
    out << "no answers\n";
  } else {
    out << "median " << Percentile(s.answer_seconds, 0.5) << ", p95 "
        << Percentile(s.answer_seconds, 0.95) << ", p99 " << Percentile(s.answer_seconds, 0.99)
        << ", max " << s.answer_seconds.back() << " (" << s.answer_seconds.size() << " answers)\n";
  }
  out << "Damaged frames received: " << stats.damaged_frames << "\n"
      << "Frames joined from several reads: " << stats.split_frames
      << ", taken from a longer block: " << stats.merged_frames << "\n"
      << "Reconnections: " << s.reconnects << "\n"
      << "Errors by kind:" << (stats.errors.empty() ? " none" : "") << "\n";
  for (const auto& [kind, count] : stats.errors)
    out << "  " << count << "  " << PrintableBytes(kind) << "\n";
  // Shown only when some protocol records could not be given to any session.
  if (stats.unattributed) {
    out << "Protocol records no session could take: " << stats.unattributed << "\n";
  }
  std::cout << out.str();
}

// Writes the JSON by hand with its fields in a fixed order: outcome keys are put between quotes as
// they stand, while server and error texts go through JsonText.
void PrintJson(const LogStats& stats, const Summary& s) {
  std::ostringstream out;
  out << "{\"records\":" << stats.records << ",\"first\":" << JsonText(stats.first_time)
      << ",\"last\":" << JsonText(stats.last_time) << ",\"transactions\":" << stats.sessions.size()
      << ",\"by_outcome\":{";
  // first records whether a comma is needed before the next member; it is reset at the start of
  // each object.
  bool first = true;
  for (const OutcomeName& o : kOutcomes) {
    const auto it = s.by_outcome.find(o.key);
    if (it == s.by_outcome.end()) continue;
    out << (first ? "" : ",") << "\"" << o.key << "\":" << it->second;
    first = false;
  }
  out << "},\"by_server\":{";
  first = true;
  for (const auto& [server, outcomes] : s.by_server) {
    out << (first ? "" : ",") << JsonText(server) << ":{";
    bool inner = true;
    for (const auto& [key, count] : outcomes) {
      out << (inner ? "" : ",") << "\"" << key << "\":" << count;
      inner = false;
    }
    out << "}";
    first = false;
  }
  out << "},\"connect_to_answer_seconds\":";
  // With no answers the field is null rather than an object of zeros; resolution 1 states that the
  // times are whole seconds.
  if (s.answer_seconds.empty()) {
    out << "null";
  } else {
    out << "{\"resolution\":1,\"count\":" << s.answer_seconds.size()
        << ",\"median\":" << Percentile(s.answer_seconds, 0.5)
        << ",\"p95\":" << Percentile(s.answer_seconds, 0.95)
        << ",\"p99\":" << Percentile(s.answer_seconds, 0.99)
        << ",\"max\":" << s.answer_seconds.back() << "}";
  }
  out << ",\"damaged_frames\":" << stats.damaged_frames
      << ",\"split_frames\":" << stats.split_frames << ",\"merged_frames\":" << stats.merged_frames
      << ",\"reconnects\":" << s.reconnects << ",\"unattributed\":" << stats.unattributed
      << ",\"errors\":{";
  first = true;
  for (const auto& [kind, count] : stats.errors) {
    out << (first ? "" : ",") << JsonText(kind) << ":" << count;
    first = false;
  }
  out << "}}\n";
  std::cout << out.str();
}

// Each outcome in kOutcomes gets a total line, zeros included, while per-server lines appear only
// for server and outcome pairs that were seen.
void PrintPrometheus(const LogStats& stats, const Summary& s) {
  std::ostringstream out;
  out << "# HELP devado_transactions_total Transactions in the log by final outcome.\n"
         "# TYPE devado_transactions_total counter\n";
  for (const OutcomeName& o : kOutcomes) {
    const auto it = s.by_outcome.find(o.key);
    out << "devado_transactions_total{outcome=\"" << o.key << "\"} "
        << (it == s.by_outcome.end() ? 0 : it->second) << "\n";
  }
  out << "# HELP devado_server_transactions_total Transactions by server and final outcome.\n"
         "# TYPE devado_server_transactions_total counter\n";
  for (const auto& [server, outcomes] : s.by_server) {
    for (const auto& [key, count] : outcomes) {
      out << "devado_server_transactions_total{server=\"" << LabelText(server) << "\",outcome=\""
          << key << "\"} " << count << "\n";
    }
  }
  out << "# HELP devado_connect_to_answer_seconds Time from connecting to the answer (whole "
         "seconds: the log's clock).\n"
         "# TYPE devado_connect_to_answer_seconds summary\n";
  // The sum and count lines are written even with no answers (both 0), but the quantile lines need
  // at least one answer.
  int64_t sum = 0;
  for (const int64_t v : s.answer_seconds) sum += v;
  if (!s.answer_seconds.empty()) {
    for (const double q : {0.5, 0.95, 0.99}) {
      out << "devado_connect_to_answer_seconds{quantile=\"" << q << "\"} "
          << Percentile(s.answer_seconds, q) << "\n";
    }
  }
  out << "devado_connect_to_answer_seconds_sum " << sum << "\n"
      << "devado_connect_to_answer_seconds_count " << s.answer_seconds.size() << "\n"
      << "# HELP devado_connect_to_answer_max_seconds The longest time from connecting to the "
         "answer.\n"
         "# TYPE devado_connect_to_answer_max_seconds gauge\n"
      << "devado_connect_to_answer_max_seconds "
      << (s.answer_seconds.empty() ? 0 : s.answer_seconds.back()) << "\n"
      << "# HELP devado_damaged_frames_total Received frames whose CRC or seal failed.\n"
         "# TYPE devado_damaged_frames_total counter\n"
      << "devado_damaged_frames_total " << stats.damaged_frames << "\n"
      << "# HELP devado_reconnects_total Connections made again after no READY came.\n"
         "# TYPE devado_reconnects_total counter\n"
      << "devado_reconnects_total " << s.reconnects << "\n"
      << "# HELP devado_errors_total Errors the log notes, by kind.\n"
         "# TYPE devado_errors_total counter\n";
  for (const auto& [kind, count] : stats.errors) {
    // Error kinds are made printable before label escaping, giving the same text the table shows.
    out << "devado_errors_total{kind=\"" << LabelText(PrintableBytes(kind)) << "\"} " << count
        << "\n";
  }
  std::cout << out.str();
}

// The log files to read: those given, and the *.log files of the folders
// given, in the order of their names (the day's date).
std::vector<std::string> LogFiles(const std::vector<std::string>& paths, bool& problems) {
  // Each folder is read one level deep, taking only its .log entries sorted by name. Files named
  // directly keep their command-line order and need no .log ending.
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    std::error_code error;
    if (std::filesystem::is_directory(p, error)) {
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::directory_iterator(p, error)) {
        if (entry.path().extension() == ".log") found.push_back(entry.path().string());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (std::filesystem::exists(p, error)) {
      files.push_back(p);
    } else {
      // A missing path is reported and the run carries on with the remaining paths; the exit
      // status becomes 1.
      std::cerr << "devado: " << p << ": no such file or folder\n";
      problems = true;
    }
  }
  return files;
}

int RunStats(const StatsOptions& options) {
  bool problems = false;
  LogFilter filter;
  // An unset option leaves its bound empty, and the order check below applies only when both
  // bounds are set.
  filter.since = options.since.empty() ? "" : TimeBound(options.since).value_or("");
  filter.until = options.until.empty() ? "" : TimeBound(options.until).value_or("");
  // BoundsMeet decides whether the two bounds form a span; a reversed span throws UsageError,
  // which main reports together with the usage.
  if (!filter.since.empty() && !filter.until.empty() && !BoundsMeet(filter.since, filter.until)) {
    throw UsageError("--since " + options.since + " is after --until " + options.until);
  }
  const std::vector<std::string> files = LogFiles(options.paths, problems);
  // Nothing to read: the reason alone, not a report of nothing.
  if (files.empty() && problems) return 1;
  // One tracker takes the records of every file in turn, so its sessions carry over from one file
  // to the next in the order LogFiles gives.
  SessionTracker tracker;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "devado: " << path << ": cannot be opened for reading\n";
      problems = true;
      continue;
    }
    LogReader reader;
    std::vector<LogEntry> entries;
    char chunk[65536];
    // The loop also runs for the last short read: read fails at end of file, but gcount still
    // holds the bytes it got. For example, a 70000-byte file is fed as 65536 bytes and then 4464
    // bytes.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      reader.Feed(std::string_view(chunk, static_cast<size_t>(in.gcount())), entries);
    }
    // Finish hands over any entries the reader still holds after the last chunk.
    reader.Finish(entries);
    for (const LogEntry& e : entries) {
      // Only enciphered and plain records are counted; any other kind is reported by its offset
      // and size, skipped, and makes the exit status 1.
      if (e.kind != LogEntry::Kind::kEnciphered && e.kind != LogEntry::Kind::kPlain) {
        std::cerr << "devado: " << path << ": unreadable bytes at " << e.offset << " (" << e.size
                  << " bytes) left out\n";
        problems = true;
        continue;
      }
      if (!filter.Accepts(e, e.data)) continue;
      // The name is cut at its first NUL; with no NUL, find returns npos and the whole name is
      // kept.
      tracker.Take(e.timestamp, e.name.substr(0, e.name.find('\0')), e.data);
    }
  }
  // Called once, after the last file, to produce the counts that all three output formats share.
  const LogStats stats = tracker.Finish();
  const Summary summary = Summarise(stats);
  if (options.json) {
    PrintJson(stats, summary);
  } else if (options.prometheus) {
    PrintPrometheus(stats, summary);
  } else {
    PrintTable(stats, summary);
  }
  // The report is printed even when some paths or records were left out; in that case the status
  // is 1.
  return problems ? 1 : 0;
}

}  // namespace

void AddStatsCommand(CLI::App& app, Run& run) {
  auto options = std::make_shared<StatsOptions>();
  CLI::App* stats = app.add_subcommand(
      "stats", "Count the transactions of a log folder by outcome, server, time and error");
  stats->footer(
      "The log carries no session handle: records of sessions that ran at the same time are "
      "given to the oldest session they can continue. Times come from the log's clock, which "
      "counts whole seconds. DATE as for devado log.");
  // One or more paths, where folders and files may be mixed.
  stats->add_option("PATH", options->paths, "Log folder (VekLogs) or log files")->required();
  AddTimeRangeOptions(*stats, options->since, options->until);
  auto* json = stats->add_flag("--json", options->json, "One JSON object");
  stats->add_flag("--prometheus", options->prometheus, "The Prometheus text format")
      ->excludes(json);
  // Parsing only stores the run; main calls it after the whole line is parsed, so every option in
  // the shared StatsOptions is already filled.
  stats->callback([options, &run] { run = [options] { return RunStats(*options); }; });
}

}  // namespace devado::tool
