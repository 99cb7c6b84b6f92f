// The ways the simulated server can misbehave, as a real server or a hostile
// network does, and their names on the command line: KIND[:STEP][:COUNT],
// e.g. "close:answer", "nak:trans:3", "short-answer"; for the noise and the
// pieces the number is a count of bytes ("noise:answer:3000").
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
  kSilent,         // sends nothing more from the step on, "ENQ" included
  kClose,          // closes the connection instead of sending
  kNak,            // "NAK" instead of "ACK" (LOGON, transaction)
  kError,          // "ERROR" instead of the message
  kEnq,            // "ENQ" instead of the message: the client is to repeat its reply
  kLateEnq,        // "ENQ" instead of the message, just before the client's countdown ends
  kRepeatAck,      // the "ACK" twice in one write
  kShortAnswer,    // an answer of 30 bytes: the header alone
  kLongAnswer,     // an answer of more than 1024 bytes
  kDamage,         // the frame damaged on the wire, so that its CRC fails
  kBadSeal,        // "12a4" in the seal number field
  kTwoFrames,      // the transaction's "ACK" and the answer in one write
  kSplit,          // the frame written in two pieces, a pause apart
  kPieces,         // the write cut into pieces of `number` bytes, a pause apart
  kNoise,          // `number` bytes of noise instead of the message
  kNoiseBefore,    // noise, a pause, then the message
  kNoiseJoined,    // noise and the message in one write
  kReset,          // a reset (abortive close) instead of the message
  kResetAfter,     // the message, then a reset at once
  kEnqFlood,       // `number` "ENQ" a short pause apart, then the message
  kEnqKeepAlive,   // "ENQ" every --keepalive-ms instead of the message, for good
  kLongestAnswer,  // the longest answer a client takes: 1024 bytes
  kLongestMerged,  // "ACK", the longest answer and 10 bytes of "EOT" in one write
};

struct Fault {
  FaultKind kind = FaultKind::kSilent;
  Step step = Step::kReady;
  // How many times the step misbehaves on a connection before it behaves;
  // silence, closing and resets are for good.
  uint32_t count = 1;
  // Bytes of noise, the size of the pieces, or the number of "ENQ".
  uint32_t number = 0;
};

// Parses a fault name; on failure nothing, with the reason in `error`.
std::optional<Fault> ParseFault(const std::string& text, std::string& error);

std::string FaultName(const Fault& fault);
const char* StepName(Step step);

// Whether a fault ends the step's sending for good when it is taken.
bool IsLasting(FaultKind kind);

// The faults that a connection may get at random unless told otherwise:
// those a sound client recovers from or reports, each at every step it
// applies to.
std::vector<Fault> AllFaults();

// One fault of the pool, or none (percent_faulty out of 100 connections get
// one), drawn with the given generator.
std::optional<Fault> DrawFault(std::mt19937& random, const std::vector<Fault>& pool,
                               uint32_t percent_faulty);

// The text of the fault table for --help.
std::string FaultHelp();

}  // namespace devado::sim
