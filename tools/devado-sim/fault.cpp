/*
 * Holds the table of fault kinds that drives parsing, naming, the help text and the random pool.
 * ParseFault splits KIND[:STEP][:NUMBER] at colons and looks the kind up in the table. It checks
 * the step against the kind's step mask and the number against its Number category. FaultName
 * writes a fault back in that spelling, leaving out parts that equal the kind's defaults.
 * AllFaults expands the kinds marked as drawn into one fault per allowed step, and DrawFault picks
 * from such a pool. kStepNames must stay in the order of the Step enumerators, since names and
 * steps convert by index.
 */
#include "fault.h"

#include <array>
#include <sstream>

namespace devado::sim {
namespace {

// One bit per step, with the Step value as the bit position: kReady is 0x01 and kEot 0x10, so
// kAllSteps (0x1F) covers all five, and a kind's mask is tested with a single AND.
constexpr uint8_t Bit(Step s) { return static_cast<uint8_t>(1u << static_cast<unsigned>(s)); }
constexpr uint8_t kAllSteps = 0x1F;

// What the number after the step means.
enum class Number : uint8_t {
  kNone,   // takes none
  kCount,  // how many times the step misbehaves
  kBytes,  // bytes of noise, or the size of the pieces
  kEnqs,   // how many "ENQ"
};

struct KindInfo {
  FaultKind kind;
  const char* name;
  Step default_step;
  uint8_t steps;  // the steps it may be given
  Number number;
  uint32_t default_number;
  bool drawn;  // in the default pool of --random-faults
  const char* help;
};

constexpr uint8_t kRequestSteps = Bit(Step::kLogon) | Bit(Step::kTrans) | Bit(Step::kAnswer);
constexpr uint8_t kEnqSteps = kRequestSteps | Bit(Step::kEot);

// The rows are not in FaultKind's order (late-enq and repeat-ack come last here), so a kind is
// found by searching, never by indexing; the row order is the order of the help text and of the
// random pool.
constexpr std::array<KindInfo, 23> kKinds{{
    {FaultKind::kSilent, "silent", Step::kReady, kAllSteps, Number::kNone, 0, true,
     "sends nothing more from STEP on, not even a reply to \"ENQ\""},
    {FaultKind::kClose, "close", Step::kAnswer, kAllSteps, Number::kNone, 0, true,
     "closes the connection instead of sending at STEP"},
    {FaultKind::kNak, "nak", Step::kTrans, Bit(Step::kLogon) | Bit(Step::kTrans), Number::kCount, 1,
     true, "\"NAK\" instead of \"ACK\" to the LOGON or the transaction, COUNT times"},
    {FaultKind::kError, "error", Step::kAnswer, kRequestSteps, Number::kCount, 1, true,
     "\"ERROR\" instead of the message at STEP, COUNT times"},
    {FaultKind::kEnq, "enq", Step::kTrans, kRequestSteps, Number::kCount, 1, true,
     "\"ENQ\" instead of the message at STEP (the client repeats its last reply), COUNT times"},
    {FaultKind::kShortAnswer, "short-answer", Step::kAnswer, Bit(Step::kAnswer), Number::kCount, 1,
     true, "an answer of 30 bytes (the header alone), COUNT times"},
    {FaultKind::kLongAnswer, "long-answer", Step::kAnswer, Bit(Step::kAnswer), Number::kCount, 1,
     true, "an answer of 1100 bytes, COUNT times"},
    {FaultKind::kDamage, "damage", Step::kAnswer, kAllSteps, Number::kCount, 1, true,
     "the frame at STEP damaged on the wire (its CRC fails), COUNT times"},
    {FaultKind::kBadSeal, "bad-seal", Step::kAnswer, kAllSteps, Number::kCount, 1, true,
     "\"12a4\" in the seal number field of the frame at STEP, COUNT times"},
    {FaultKind::kTwoFrames, "two-frames", Step::kTrans, Bit(Step::kTrans), Number::kNone, 0, true,
     "the transaction's \"ACK\" and the answer in one write"},
    {FaultKind::kSplit, "split", Step::kAnswer, kAllSteps, Number::kCount, 1, true,
     "the frame at STEP written in two pieces, --split-ms apart, COUNT times"},
    {FaultKind::kPieces, "pieces", Step::kAnswer, kAllSteps, Number::kBytes, 100, false,
     "the write at STEP (noise included) cut into pieces of BYTES (default 100), --split-ms apart"},
    {FaultKind::kNoise, "noise", Step::kAnswer, kAllSteps, Number::kBytes, 60, false,
     "BYTES (default 60) of noise instead of the message at STEP; a \"NAK\" gets the message"},
    {FaultKind::kNoiseBefore, "noise-before", Step::kAnswer, kAllSteps, Number::kBytes, 60, false,
     "BYTES of noise, a pause of --noise-ms, then the message at STEP"},
    {FaultKind::kNoiseJoined, "noise-joined", Step::kAnswer, kAllSteps, Number::kBytes, 60, false,
     "BYTES of noise and the message at STEP in one write"},
    {FaultKind::kReset, "reset", Step::kAnswer, kAllSteps, Number::kNone, 0, false,
     "resets the connection (abortive close) instead of sending at STEP"},
    {FaultKind::kResetAfter, "reset-after", Step::kAnswer, kAllSteps, Number::kNone, 0, false,
     "sends the message at STEP, then resets the connection at once"},
    {FaultKind::kEnqFlood, "enq-flood", Step::kAnswer, kEnqSteps, Number::kEnqs, 50, false,
     "COUNT (default 50) \"ENQ\", --flood-ms apart, then the message at STEP; from then on "
     "the client's \"ENQ\" and \"NAK\" get nothing"},
    {FaultKind::kEnqKeepAlive, "enq-keepalive", Step::kAnswer, kEnqSteps, Number::kNone, 0, false,
     "\"ENQ\" every --keepalive-ms instead of the message at STEP, for good; the client's "
     "\"ENQ\" and \"NAK\" get nothing"},
    {FaultKind::kLongestAnswer, "longest-answer", Step::kAnswer, Bit(Step::kAnswer), Number::kCount,
     1, false, "an answer of 1024 bytes, the most a client takes, COUNT times"},
    {FaultKind::kLongestMerged, "longest-merged", Step::kTrans, Bit(Step::kTrans), Number::kNone, 0,
     false,
     "the transaction's \"ACK\", an answer of 1024 bytes and the first 10 bytes of \"EOT\" in "
     "one write, the rest of \"EOT\" --split-ms later"},
    {FaultKind::kLateEnq, "late-enq", Step::kTrans, kRequestSteps, Number::kCount, 1, false,
     "\"ENQ\" instead of the message at STEP, --late-enq-ms after the client's frame was read "
     "(just before the client's own countdown would ask), COUNT times"},
    {FaultKind::kRepeatAck, "repeat-ack", Step::kLogon, Bit(Step::kLogon) | Bit(Step::kTrans),
     Number::kCount, 1, false,
     "the \"ACK\" of the LOGON or the transaction twice in one write, COUNT times"},
}};

constexpr std::array<const char*, 5> kStepNames{"ready", "logon", "trans", "answer", "eot"};

// A linear search by kind; the fallback to the first row (silent) is reached only for a value that
// has no row.
const KindInfo& InfoOf(FaultKind kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds[0];
}

// Splits at every colon and keeps empty parts: "nak::3" gives nak, an empty part and 3.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ':')) parts.push_back(part);
  // getline yields no part after a final colon, so one is added here: "nak:" becomes nak and an
  // empty part, which later fails as a step instead of passing as plain "nak".
  if (!text.empty() && text.back() == ':') parts.emplace_back();
  return parts;
}

// A number from 1 to 99,999,999.
std::optional<uint32_t> ParseNumber(const std::string& text) {
  // Eight digits at most keep the value below 100,000,000, so the sum cannot overflow uint32_t;
  // zero, "00" included, is refused.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<Step> ParseStep(const std::string& text) {
  for (size_t i = 0; i < kStepNames.size(); ++i) {
    // The index into kStepNames is the Step value, so "answer" at index 3 gives Step::kAnswer.
    if (text == kStepNames[i]) return static_cast<Step>(i);
  }
  return std::nullopt;
}

}  // namespace

// Indexes without a check, so the step must be one of the five enumerators.
const char* StepName(Step step) { return kStepNames[static_cast<size_t>(step)]; }

std::optional<Fault> ParseFault(const std::string& text, std::string& error) {
  std::vector<std::string> parts = Split(text);
  if (parts.empty()) {
    error = "empty fault";
    return std::nullopt;
  }
  // The alias is tested before the table search because no row carries its name; it equals silent
  // at ready and takes nothing after it.
  if (parts[0] == "no-ready") {
    if (parts.size() > 1) {
      error = "\"no-ready\" takes nothing after it";
      return std::nullopt;
    }
    return Fault{FaultKind::kSilent, Step::kReady, 1, 0};
  }
  const KindInfo* info = nullptr;
  for (const KindInfo& k : kKinds) {
    if (parts[0] == k.name) info = &k;
  }
  if (info == nullptr) {
    error = "unknown fault \"" + parts[0] + "\"";
    return std::nullopt;
  }
  // Parts left out keep the row's defaults: plain "nak" is nak at trans with count 1.
  Fault fault{info->kind, info->default_step, 1, info->default_number};
  size_t next = 1;
  // A second part that reads as a number skips the step, so "nak:3" is nak at the default step
  // trans with count 3. Anything else must name a step in the kind's mask, so "nak:answer" is
  // refused.
  if (next < parts.size() && !ParseNumber(parts[next])) {
    const std::optional<Step> step = ParseStep(parts[next]);
    if (!step || (info->steps & Bit(*step)) == 0) {
      error = "\"" + parts[next] + "\" is no step for \"" + info->name + "\"";
      return std::nullopt;
    }
    fault.step = *step;
    ++next;
  }
  if (next < parts.size()) {
    const std::optional<uint32_t> number = ParseNumber(parts[next]);
    // Refused when the kind takes no number ("silent:answer:2"), when the text is no number from 1
    // up, or when a count exceeds 999,999; bytes and ENQ counts may go up to 99,999,999.
    if (info->number == Number::kNone || !number ||
        (info->number == Number::kCount && *number > 999999)) {
      error = "\"" + parts[next] + "\" is no number for \"" + info->name + "\"";
      return std::nullopt;
    }
    (info->number == Number::kCount ? fault.count : fault.number) = *number;
    ++next;
  }
  // Anything after the number, as in "nak:trans:3:x", is refused.
  if (next < parts.size()) {
    error = "too many parts in \"" + text + "\"";
    return std::nullopt;
  }
  return fault;
}

std::string FaultName(const Fault& fault) {
  const KindInfo& info = InfoOf(fault.kind);
  std::string name = info.name;
  // The step is written only for kinds that can take a step other than their default, so
  // short-answer stays bare while close:answer keeps its step even though answer is its default.
  if (info.steps != Bit(info.default_step)) name += std::string(":") + StepName(fault.step);
  // Only the field that the kind's Number category uses is compared with its default: the pool
  // entry nak at logon with count 4 becomes "nak:logon:4".
  if (info.number == Number::kCount && fault.count != 1) {
    name += ":" + std::to_string(fault.count);
  } else if (info.number != Number::kCount && fault.number != info.default_number) {
    name += ":" + std::to_string(fault.number);
  }
  return name;
}

// kResetAfter is not among these: it sends the step's message before the reset.
bool IsLasting(FaultKind kind) {
  return kind == FaultKind::kSilent || kind == FaultKind::kClose || kind == FaultKind::kReset ||
         kind == FaultKind::kEnqKeepAlive;
}

// Only rows marked drawn contribute, each giving one fault per step in its mask with count 1 and
// the row's default number; with the extra nak entries the pool holds 38 faults.
std::vector<Fault> AllFaults() {
  std::vector<Fault> pool;
  for (const KindInfo& k : kKinds) {
    if (!k.drawn) continue;
    for (size_t s = 0; s < kStepNames.size(); ++s) {
      const Step step = static_cast<Step>(s);
      if ((k.steps & Bit(step)) == 0) continue;
      pool.push_back({k.kind, step, 1, k.default_number});
      // Enough refusals for the client to give up.
      if (k.kind == FaultKind::kNak) pool.push_back({k.kind, step, 4, 0});
    }
  }
  return pool;
}

std::optional<Fault> DrawFault(std::mt19937& random, const std::vector<Fault>& pool,
                               uint32_t percent_faulty) {
  // An empty pool returns before any draw, leaving the generator's state untouched.
  if (pool.empty()) return std::nullopt;
  // A draw from 0 to 99 below percent_faulty gives a fault: 0 never does, 100 always does, and 30
  // does for draws 0 to 29. A connection with a fault takes two values from the generator, one
  // without a fault takes one.
  if (std::uniform_int_distribution<uint32_t>(0, 99)(random) >= percent_faulty) {
    return std::nullopt;
  }
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
}

// A kind's steps are listed only when it has more than its default step, in the order of
// kStepNames, e.g. "nak (STEP logon trans; default trans)".
std::string FaultHelp() {
  std::string text =
      "Faults (--fault, repeatable; several at one step combine, and of those that put\n"
      "another message in the step's place the last given wins): KIND[:STEP][:COUNT];\n"
      "STEP is one of ready, logon, trans, answer, eot; COUNT (default 1) is per connection,\n"
      "BYTES or the number of \"ENQ\" where the fault says so.\n";
  for (const KindInfo& k : kKinds) {
    text += "  " + std::string(k.name);
    if (k.steps != Bit(k.default_step)) {
      text += " (STEP";
      for (size_t s = 0; s < kStepNames.size(); ++s) {
        if ((k.steps & Bit(static_cast<Step>(s))) != 0) text += std::string(" ") + kStepNames[s];
      }
      text += std::string("; default ") + StepName(k.default_step) + ")";
    }
    text += ": " + std::string(k.help) + "\n";
  }
  text += "  no-ready: the same as silent:ready\n";
  return text;
}

}  // namespace devado::sim
