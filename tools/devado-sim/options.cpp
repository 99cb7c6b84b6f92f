/*
 * Turns the command line into SimOptions in three stages run in order. First CLI11 parses the
 * arguments, storing some values straight into SimOptions and the rest into RawOptions.
 * CheckOptions then validates and converts what the parser cannot, throwing CLI::ValidationError,
 * which the same catch as any parse error handles. ApplyOptions derives the remaining settings and
 * runs only after both stages succeeded. Before parsing, Arguments rewrites the old --version
 * spelling of the protocol version.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>

#include "command_line.h"
#include "form.h"

namespace devado::sim {
namespace {

// Seconds as milliseconds, at least 1 for any time above 0.
uint32_t Milliseconds(double seconds) {
  // Zero or less means off. Seconds are capped at 4,000,000, so the 4,000,000,000 ms product fits
  // uint32_t. Rounding is to the nearest millisecond with a floor of 1, so 0.0004 s gives 1 ms
  // rather than 0, and 120 s gives 120000.
  if (seconds <= 0) return 0;
  return static_cast<uint32_t>(std::max(1LL, std::llround(std::min(seconds, 4.0e6) * 1000.0)));
}

// The protocol version was once given as --version; that spelling still
// works when a value follows it (checked as a protocol version). Alone,
// --version asks for the program's version.
std::vector<std::string> Arguments(int argc, char** argv) {
  // argv[0], the program path, is left out.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    // Any following value that is not empty and has no leading dash makes --version the protocol
    // option. CheckOptions later refuses that value unless it is six digits. "--version 020118"
    // becomes "--protocol-version 020118".
    if (args[i] == "--version" && i + 1 < args.size() && !args[i + 1].empty() &&
        args[i + 1][0] != '-') {
      args[i] = "--protocol-version";
    } else if (args[i].rfind("--version=", 0) == 0 && IsVersion(args[i].substr(10))) {
      args[i] = "--protocol-version=" + args[i].substr(10);
    }
  }
  std::reverse(args.begin(), args.end());  // as CLI11 takes them
  return args;
}

// What the command line gives that is checked or turned into settings once
// it has been parsed.
struct RawOptions {
  std::vector<std::string> faults;
  std::vector<std::string> pool;
  std::string version;
  std::string logon;
  double idle_exit = 0;
  // In seconds; the default 120 becomes 120000 ms of idle time per connection.
  double conn_timeout = 120;
  bool verbose = false;
  bool quiet = false;
  bool watch_input = false;
  bool ignore_input = false;
  // Absent unless --random-faults is given, and then its value is the seed.
  std::optional<uint32_t> random_faults;
};

// How the server speaks: its port, version, cipher and pauses.
void AddServerOptions(CLI::App& app, SimOptions& o, RawOptions& r) {
  app.add_option("--port", o.port, "TCP port on 127.0.0.1; 0 picks a free one")
      ->check(tool::PortCheck(0))
      ->capture_default_str();
  app.add_option("--protocol-version", r.version,
                 "protocol version announced in \"READY\" (6 digits, e.g. 020118); "
                 "without it \"READY\" alone, and the client speaks the oldest form "
                 "(once spelt --version VVVVVV, which still works)");
  app.add_option("--passes", o.connection.passes, "cipher passes of every frame")
      ->check(CLI::IsMember({7, 10}))
      ->capture_default_str();
  app.add_option("--gap-ms", o.connection.gap_ms,
                 "pause before a frame that follows one of ours with no client frame between")
      ->capture_default_str();
  app.add_option("--split-ms", o.connection.split_ms,
                 "pause between the two pieces of a frame that the \"split\" fault cuts")
      ->capture_default_str();
  app.add_option("--answer-delay-ms", o.connection.exchange.answer_delay_ms,
                 "time between the transaction's \"ACK\" and the answer")
      ->capture_default_str();
  app.add_option("--noise-ms", o.connection.exchange.noise_ms,
                 "pause between the noise and the message of \"noise-before\"")
      ->capture_default_str();
  app.add_option("--flood-ms", o.connection.exchange.flood_ms,
                 "pause between two \"ENQ\" of \"enq-flood\"")
      ->capture_default_str();
  // Checked to be above zero, unlike the other pauses, which may be 0.
  app.add_option("--keepalive-ms", o.connection.exchange.keepalive_ms,
                 "period of the \"ENQ\" of \"enq-keepalive\"")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--late-enq-ms", o.connection.exchange.late_enq_ms,
                 R"(time from reading the client's frame to the "ENQ" of "late-enq")")
      ->capture_default_str();
  app.add_option("--read-delay-ms", o.connection.read_delay_ms,
                 "read this long after data arrived, as a busy server does: client frames that "
                 "come within it meet in one read")
      ->capture_default_str();
  app.add_option("--tls-cert", o.tls.cert_file,
                 "speak TLS on every connection, with this certificate (PEM, its chain after it)");
  app.add_option("--tls-key", o.tls.key_file, "the certificate's private key (PEM)");
  app.add_option("--tls-client-ca", o.tls.client_ca_file,
                 "demand a client certificate issued by a CA of this file (PEM)");
  app.add_option("--tls-min", o.tls.min_version, "the oldest TLS version taken")
      ->check(CLI::IsMember({"1.2", "1.3"}))
      ->capture_default_str();
  // No default: an empty value means not given, which CheckOptions relies on.
  app.add_option("--tls-max", o.tls.max_version,
                 "the newest TLS version spoken (older than 1.2 only to try a client's refusal)")
      ->check(CLI::IsMember({"1.0", "1.1", "1.2", "1.3"}));
  app.add_flag("--lenient", o.connection.lenient,
               "take the client frames of one read apart, instead of taking one read as one "
               "frame and counting every other read as a protocol error");
}

// What goes wrong, and how long the server runs and how much it says.
void AddRunOptions(CLI::App& app, SimOptions& o, RawOptions& r) {
  // Kept as text here; CheckOptions parses each entry with ParseFault.
  app.add_option("--fault", r.faults, "a fault for every connection (repeatable; see below)");
  app.add_option("--random-faults", r.random_faults,
                 "give each connection a fault drawn at random with this seed");
  app.add_option("--fault-percent", o.fault_percent,
                 "with --random-faults: the share of connections that get a fault")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  app.add_option("--fault-pool", r.pool,
                 "with --random-faults: the faults to draw from (default: all)");
  app.add_option("--seed", o.seed, "seed of the seal numbers and sequence characters")
      ->capture_default_str();
  app.add_option("--logon", r.logon,
                 "TEXT1,TEXT2: the only logon texts accepted; others get \"ERROR\"");
  app.add_option("--max-connections", o.max_connections,
                 "stop accepting after N connections and end when they are done");
  app.add_option("--idle-exit", r.idle_exit, "end after SECONDS without any connection open")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--conn-timeout", r.conn_timeout,
                 "close a connection after SECONDS without a frame from the client; 0: never")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_flag("--watch-stdin", r.watch_input,
               "end when standard input closes (the default when it is a pipe)");
  app.add_flag("--ignore-stdin", r.ignore_input, "never end because standard input closed");
  app.add_flag("-v,--verbose", r.verbose, "log sent frames and connection events too");
  app.add_flag("-q,--quiet", r.quiet, "log nothing but errors");
}

// Checks what the parser could not; a ValidationError says what is wrong.
void CheckOptions(const RawOptions& r, SimOptions& o) {
  // An empty version is allowed, and then "READY" goes out alone. Any other value must be six
  // digits, which also catches a non-version value that Arguments moved over from --version.
  if (!r.version.empty() && !IsVersion(r.version)) {
    throw CLI::ValidationError("--protocol-version", "a version is six digits, e.g. 020118");
  }
  std::string error;
  // Faults are parsed in the order given, and the first bad one stops everything with ParseFault's
  // reason.
  for (const std::string& text : r.faults) {
    const std::optional<Fault> f = ParseFault(text, error);
    if (!f) throw CLI::ValidationError("--fault", error);
    o.faults.push_back(*f);
  }
  for (const std::string& text : r.pool) {
    const std::optional<Fault> f = ParseFault(text, error);
    if (!f) throw CLI::ValidationError("--fault-pool", error);
    o.fault_pool.push_back(*f);
  }
  if (!r.logon.empty()) {
    // Split at the first comma only: "a,b,c" gives logon1 "a" and logon2 "b,c", and "a," gives an
    // empty second text.
    const size_t comma = r.logon.find(',');
    if (comma == std::string::npos) {
      throw CLI::ValidationError("--logon", "give both texts: TEXT1,TEXT2");
    }
    o.connection.exchange.check_logon = true;
    o.connection.exchange.logon1 = r.logon.substr(0, comma);
    o.connection.exchange.logon2 = r.logon.substr(comma + 1);
  }
  if (o.tls.cert_file.empty() != o.tls.key_file.empty()) {
    throw CLI::ValidationError("--tls-cert", "and --tls-key go together");
  }
  if (o.tls.cert_file.empty() && (!o.tls.client_ca_file.empty() || !o.tls.max_version.empty())) {
    throw CLI::ValidationError("--tls-client-ca", "and --tls-max need --tls-cert and --tls-key");
  }
  // A max below min is refused only while max is 1.2 or newer. So min 1.3 with max 1.2 fails, but
  // max 1.0 or 1.1 under min 1.2 is accepted, as the --tls-max help describes for trying a
  // client's refusal.
  if (!o.tls.max_version.empty() &&
      TlsVersionNumber(o.tls.max_version) < TlsVersionNumber(o.tls.min_version) &&
      TlsVersionNumber(o.tls.max_version) >= TlsVersionNumber("1.2")) {
    throw CLI::ValidationError("--tls-max", "is older than --tls-min");
  }
  if (r.watch_input && r.ignore_input) {
    throw CLI::ValidationError("--watch-stdin", "and --ignore-stdin exclude each other");
  }
}

void ApplyOptions(const RawOptions& r, SimOptions& o) {
  // Entries given with --fault-pool replace the default pool entirely; only without them does
  // every drawn kind go in.
  if (o.fault_pool.empty()) o.fault_pool = AllFaults();
  o.random_faults = r.random_faults;
  o.connection.exchange.version = r.version;
  // --quiet wins over --verbose: giving both yields 0.
  o.connection.verbosity = r.quiet ? 0 : r.verbose ? 2 : 1;
  // A timeout of 0 stays 0, which the help of --conn-timeout calls never.
  o.connection.idle_close_ms = Milliseconds(r.conn_timeout);
  o.idle_exit_ms = Milliseconds(r.idle_exit);
  // CheckOptions has already refused both flags together, so at most one of the first two branches
  // can apply.
  o.input = r.watch_input    ? InputWatch::kWatch
            : r.ignore_input ? InputWatch::kIgnore
                             : InputWatch::kAuto;
}

}  // namespace

std::optional<SimOptions> ParseOptions(int argc, char** argv, int& exit_code) {
  SimOptions o;
  CLI::App app{
      "devado-sim: a transaction server for tests and trials. It listens on 127.0.0.1,\n"
      "speaks the server's side of the exchange in the form its --protocol-version\n"
      "selects, and misbehaves as it is told to.",
      "devado-sim"};
  // The bare --version flag. CLI11 signals it through a ParseError, so it ends in the catch below
  // like any error.
  app.set_version_flag("--version", "devado-sim " DEVADO_VERSION);
  app.footer(FaultHelp());
  RawOptions r;
  AddServerOptions(app, o, r);
  AddRunOptions(app, o, r);
  try {
    std::vector<std::string> args = Arguments(argc, argv);
    app.parse(args);
    // Runs inside the try because CLI::ValidationError derives from CLI::ParseError.
    CheckOptions(r, o);
  } catch (const CLI::ParseError& e) {
    exit_code = tool::ReportParseError(app, e);
    return std::nullopt;
  }
  // Reached only when parsing and checks passed, so derived settings never come from rejected
  // input.
  ApplyOptions(r, o);
  return o;
}

}  // namespace devado::sim
