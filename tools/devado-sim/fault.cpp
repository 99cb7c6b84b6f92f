#include "fault.h"

#include <array>
#include <sstream>

namespace devado::sim {
namespace {

constexpr uint8_t Bit(Step s) { return static_cast<uint8_t>(1u << static_cast<unsigned>(s)); }
constexpr uint8_t kAllSteps = 0x1F;

struct KindInfo {
  FaultKind kind;
  const char* name;
  Step default_step;
  uint8_t steps;  // the steps it may be given
  bool counted;   // takes a COUNT
  const char* help;
};

constexpr std::array<KindInfo, 11> kKinds{{
    {FaultKind::kSilent, "silent", Step::kReady, kAllSteps, false,
     "sends nothing more from STEP on, not even a reply to \"ENQ\""},
    {FaultKind::kClose, "close", Step::kAnswer, kAllSteps, false,
     "closes the connection instead of sending at STEP"},
    {FaultKind::kNak, "nak", Step::kTrans, Bit(Step::kLogon) | Bit(Step::kTrans), true,
     "\"NAK\" instead of \"ACK\" to the LOGON or the transaction, COUNT times"},
    {FaultKind::kError, "error", Step::kAnswer,
     Bit(Step::kLogon) | Bit(Step::kTrans) | Bit(Step::kAnswer), true,
     "\"ERROR\" instead of the message at STEP, COUNT times"},
    {FaultKind::kEnq, "enq", Step::kTrans,
     Bit(Step::kLogon) | Bit(Step::kTrans) | Bit(Step::kAnswer), true,
     "\"ENQ\" instead of the message at STEP (the client repeats its last reply), COUNT times"},
    {FaultKind::kShortAnswer, "short-answer", Step::kAnswer, Bit(Step::kAnswer), true,
     "an answer of 30 bytes (the header alone), COUNT times"},
    {FaultKind::kLongAnswer, "long-answer", Step::kAnswer, Bit(Step::kAnswer), true,
     "an answer of 1100 bytes, COUNT times"},
    {FaultKind::kDamage, "damage", Step::kAnswer, kAllSteps, true,
     "the frame at STEP damaged on the wire (its CRC fails), COUNT times"},
    {FaultKind::kBadSeal, "bad-seal", Step::kAnswer, kAllSteps, true,
     "\"12a4\" in the seal number field of the frame at STEP, COUNT times"},
    {FaultKind::kTwoFrames, "two-frames", Step::kTrans, Bit(Step::kTrans), false,
     "the transaction's \"ACK\" and the answer in one write"},
    {FaultKind::kSplit, "split", Step::kAnswer, kAllSteps, true,
     "the frame at STEP written in two pieces, --split-ms apart, COUNT times"},
}};

constexpr std::array<const char*, 5> kStepNames{"ready", "logon", "trans", "answer", "eot"};

const KindInfo& InfoOf(FaultKind kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds[0];
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ':')) parts.push_back(part);
  if (!text.empty() && text.back() == ':') parts.emplace_back();
  return parts;
}

std::optional<uint32_t> ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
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
    if (text == kStepNames[i]) return static_cast<Step>(i);
  }
  return std::nullopt;
}

}  // namespace

const char* StepName(Step step) { return kStepNames[static_cast<size_t>(step)]; }

std::optional<Fault> ParseFault(const std::string& text, std::string& error) {
  std::vector<std::string> parts = Split(text);
  if (parts.empty()) {
    error = "empty fault";
    return std::nullopt;
  }
  if (parts[0] == "no-ready") {
    if (parts.size() > 1) {
      error = "\"no-ready\" takes nothing after it";
      return std::nullopt;
    }
    return Fault{FaultKind::kSilent, Step::kReady, 1};
  }
  const KindInfo* info = nullptr;
  for (const KindInfo& k : kKinds) {
    if (parts[0] == k.name) info = &k;
  }
  if (info == nullptr) {
    error = "unknown fault \"" + parts[0] + "\"";
    return std::nullopt;
  }
  Fault fault{info->kind, info->default_step, 1};
  size_t next = 1;
  if (next < parts.size() && !ParseCount(parts[next])) {
    const std::optional<Step> step = ParseStep(parts[next]);
    if (!step || (info->steps & Bit(*step)) == 0) {
      error = "\"" + parts[next] + "\" is no step for \"" + info->name + "\"";
      return std::nullopt;
    }
    fault.step = *step;
    ++next;
  }
  if (next < parts.size()) {
    const std::optional<uint32_t> count = ParseCount(parts[next]);
    if (!info->counted || !count) {
      error = "\"" + parts[next] + "\" is no count for \"" + info->name + "\"";
      return std::nullopt;
    }
    fault.count = *count;
    ++next;
  }
  if (next < parts.size()) {
    error = "too many parts in \"" + text + "\"";
    return std::nullopt;
  }
  return fault;
}

std::string FaultName(const Fault& fault) {
  const KindInfo& info = InfoOf(fault.kind);
  std::string name = info.name;
  if (info.steps != Bit(info.default_step)) name += std::string(":") + StepName(fault.step);
  if (info.counted && fault.count != 1) name += ":" + std::to_string(fault.count);
  return name;
}

std::vector<Fault> AllFaults() {
  std::vector<Fault> pool;
  for (const KindInfo& k : kKinds) {
    for (size_t s = 0; s < kStepNames.size(); ++s) {
      const Step step = static_cast<Step>(s);
      if ((k.steps & Bit(step)) == 0) continue;
      pool.push_back({k.kind, step, 1});
      // Enough refusals for the client to give up.
      if (k.kind == FaultKind::kNak) pool.push_back({k.kind, step, 4});
    }
  }
  return pool;
}

std::optional<Fault> DrawFault(std::mt19937& random, const std::vector<Fault>& pool,
                               uint32_t percent_faulty) {
  if (pool.empty()) return std::nullopt;
  if (std::uniform_int_distribution<uint32_t>(0, 99)(random) >= percent_faulty) {
    return std::nullopt;
  }
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
}

std::string FaultHelp() {
  std::string text =
      "Faults (--fault, repeatable): KIND[:STEP][:COUNT]; STEP is one of ready, logon, trans,\n"
      "answer, eot; COUNT (default 1) is per connection.\n";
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
