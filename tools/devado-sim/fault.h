// The ways the simulated server can misbehave, as a real server does, and
// their names on the command line: KIND[:STEP][:COUNT], e.g. "close:answer",
// "nak:trans:3", "short-answer".
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace devado::sim {

// The points at which the server sends something.
enum class Step : uint8_t {
  kReady,   // "READY" on a new connection
  kLogon,   // the reply to the LOGON
  kTrans,   // the reply to the transaction
  kAnswer,  // the answer, after the transaction's "ACK"
  kEot,     // "EOT" after the answer's "ACK" (below "020117": closing)
};

enum class FaultKind : uint8_t {
  kSilent,       // sends nothing more from the step on, "ENQ" included
  kClose,        // closes the connection instead of sending
  kNak,          // "NAK" instead of "ACK" (LOGON, transaction)
  kError,        // "ERROR" instead of the message
  kEnq,          // "ENQ" instead of the message: the client is to repeat its reply
  kShortAnswer,  // an answer of 30 bytes: the header alone
  kLongAnswer,   // an answer of more than 1024 bytes
  kDamage,       // the frame damaged on the wire, so that its CRC fails
  kBadSeal,      // "12a4" in the seal number field
  kTwoFrames,    // the transaction's "ACK" and the answer in one write
  kSplit,        // the frame written in two pieces, a pause apart
};

struct Fault {
  FaultKind kind = FaultKind::kSilent;
  Step step = Step::kReady;
  // How many times the step misbehaves on a connection before it behaves;
  // silence and closing are for good.
  uint32_t count = 1;
};

// Parses a fault name; on failure nothing, with the reason in `error`.
std::optional<Fault> ParseFault(const std::string& text, std::string& error);

std::string FaultName(const Fault& fault);
const char* StepName(Step step);

// Every fault that a connection may get at random.
std::vector<Fault> AllFaults();

// One fault of the pool, or none (percent_faulty out of 100 connections get
// one), drawn with the given generator.
std::optional<Fault> DrawFault(std::mt19937& random, const std::vector<Fault>& pool,
                               uint32_t percent_faulty);

// The text of the fault table for --help.
std::string FaultHelp();

}  // namespace devado::sim
